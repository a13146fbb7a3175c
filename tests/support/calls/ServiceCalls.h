#pragma once

#include "rezuraviziz/model/AppDataServerBridge.h"
#include "rezuraviziz/model/AppUser.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>

// One call of the app's own client against the service the settings name, waited for (at most a minute of real
// time); the decoded reply, or an empty object and a test failure when the call failed or got no answer.
//
//     const auto ada = signUpOnService("ada@example.com", "Ada");
//     callService([&](AppDataServerBridge& b) { return b.userFollowUser(bo, ada); });
QJsonObject callService(const std::function<AppDataServerBridge::Request(AppDataServerBridge&)>& send);

// A new e-mail account on the service, signed in (with its token) as the sign-up form leaves it.
std::shared_ptr<AppUser> signUpOnService(const QString& email, const QString& name);
