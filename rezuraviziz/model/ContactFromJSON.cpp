/*
 * Picks a contact's name, e-mail and phone fields out of the service's JSON, unwrapping a
 * "contact" dictionary when there is one. contactsFromJSON runs this on each array element and
 * drops the ones it rejects.
 */
#include "rezuraviziz/model/ContactFromJSON.h"

#include "rezuraviziz/AppUtils/MivoJSON.h"

std::optional<QJsonObject> ContactFromJSON::contactFromJSON(const QJsonValue& json)
{
    if (!json.isObject())
        return std::nullopt;
    QJsonObject dictionary = json.toObject();
    const QJsonValue wrapped = MivoGetJSONValue(dictionary, QStringLiteral("contact"));
    // A "contact" key that holds anything other than a dictionary rejects the whole value.
    if (wrapped.isObject())
        dictionary = wrapped.toObject();
    else if (!wrapped.isUndefined())
        return std::nullopt;

    QJsonObject contact;
    for (const char* key : {"firstName", "lastName", "emails", "phoneNumbers"}) {
        const QString name = QString::fromLatin1(key);
        const QJsonValue value = MivoGetJSONValue(dictionary, name);
        if (!value.isUndefined())
            contact.insert(name, value);
    }
    // A dictionary with none of the four keys still gives an empty object, not nothing.
    return contact;
}

std::vector<QJsonObject> ContactFromJSON::contactsFromJSON(const QJsonArray& list)
{
    std::vector<QJsonObject> contacts;
    for (const QJsonValue& entry : list) {
        if (auto contact = contactFromJSON(entry))
            contacts.push_back(std::move(*contact));
    }
    return contacts;
}
