#pragma once

#include <QString>

// What a server call needs of the user it acts for: the service token and the device id. The user model
// implements it; the bridge sends each as "kmr_token" and "phoneId" when it is not empty. Neither is ever logged.
class AppUserCredentials {
public:
    virtual ~AppUserCredentials() = default;

    virtual QString authId() const = 0;
    virtual QString phoneId() const = 0;
};
