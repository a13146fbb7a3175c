#pragma once

#include "platform/services/AddressBook.h"
#include "rezuraviziz/model/FriendsCache.h"
#include "tests/conversations/ConversationsFixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// A JSON list of n users with ids from first on, named "User <id>".
inline QByteArray usersJson(const QString& key, int n, int first = 1)
{
    QJsonArray list;
    for (int i = 0; i < n; ++i)
        list.append(QJsonObject{{"id", QString::number(first + i)}, {"name", QStringLiteral("User %1").arg(first + i)}});
    return QJsonDocument(QJsonObject{{key, list}}).toJson(QJsonDocument::Compact);
}

// The conversation fixture's signed-in user "Me" (id 99) with a friends cache loaded from the service's
// "allFriends" answer, and a fake address book.
class PeopleTest : public ConversationsTest {
protected:
    void SetUp() override
    {
        ConversationsTest::SetUp();
        services::AddressBook::setShared(book);
    }
    void TearDown() override
    {
        services::AddressBook::setShared(nullptr);
        ConversationsTest::TearDown();
    }
    void loadFriends(const QByteArray& body)
    {
        service.route("allFriends", {200, body});
        auto cache = FriendsCache::defaultCache();
        cache->asyncLoadFriends();
        ASSERT_TRUE(runUntil([&] { return cache->isLoaded(); }));
    }
    int eventCount(const QString& name) const
    {
        return int(std::count_if(trackedEvents.begin(), trackedEvents.end(), [&](const Event& e) { return e.name == name; }));
    }

    std::shared_ptr<services::FakeAddressBook> book = std::make_shared<services::FakeAddressBook>();
};
