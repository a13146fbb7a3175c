#pragma once

#include <QJsonArray>
#include <QJsonValue>

#include <optional>
#include <vector>

// Numbers and flags of the service's JSON, which sends them as JSON numbers, booleans or texts alike.

// A 32-bit integer: a number truncated and clamped, a boolean as 0 or 1, a text by its leading integer
// (0 when it has none); nothing for any other value.
std::optional<int> MivoGetIntValue(const QJsonValue& value);

// A truth value: a boolean, a number other than 0, or a text that starts (after blanks, a sign and zeros)
// with Y, T or a digit 1 to 9, in either case; nothing for arrays, objects and absent values.
std::optional<bool> MivoGetBoolValue(const QJsonValue& value);

// The objects make gives for the elements of an array, in order, leaving out the elements it gives nothing
// for; empty for a value that is not an array.
template<class Make>
auto MivoObjectsFromJSONArray(const QJsonValue& list, Make make)
{
    std::vector<decltype(make(QJsonValue()))> objects;
    for (const QJsonValue& element : list.toArray()) {
        if (auto object = make(element))
            objects.push_back(std::move(object));
    }
    return objects;
}
