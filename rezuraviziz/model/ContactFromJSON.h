#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <optional>
#include <vector>

// Contact entries of the service: "firstName", "lastName", "emails" and "phoneNumbers" of a contact
// dictionary (unwrapped from "contact" when it holds one), each kept only when present and not null.
class ContactFromJSON {
public:
    // Nothing for a value that is not a dictionary.
    static std::optional<QJsonObject> contactFromJSON(const QJsonValue& json);
    static std::vector<QJsonObject> contactsFromJSON(const QJsonArray& list);
};
