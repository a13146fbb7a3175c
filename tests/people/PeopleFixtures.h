#pragma once

#include "platform/kit/Button.h"
#include "platform/services/AddressBook.h"
#include "rezuraviziz/model/FriendsCache.h"
#include "rezuraviziz/people/FollowButton.h"
#include "tests/conversations/ConversationsFixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// An address book entry.
inline services::ContactRecord person(const QString& first, const QString& last,
                                      std::vector<services::ContactPhone> phones, QStringList emails = {},
                                      QByteArray picture = {})
{
    services::ContactRecord record;
    record.firstName = first;
    record.lastName = last;
    record.phones = std::move(phones);
    record.emails = std::move(emails);
    record.pictureData = std::move(picture);
    return record;
}

// A JSON list of n users with ids from first on, named "User <id>".
inline QByteArray usersJson(const QString& key, int n, int first = 1)
{
    QJsonArray list;
    for (int i = 0; i < n; ++i)
        list.append(QJsonObject{{"id", QString::number(first + i)}, {"name", QStringLiteral("User %1").arg(first + i)}});
    return QJsonDocument(QJsonObject{{key, list}}).toJson(QJsonDocument::Compact);
}

// A JSON list of users with these names, ids from 1 on.
inline QByteArray namedUsersJson(const QString& key, const QStringList& names)
{
    QJsonArray list;
    for (int i = 0; i < names.size(); ++i)
        list.append(QJsonObject{{"id", QString::number(i + 1)}, {"name", names[i]}});
    return QJsonDocument(QJsonObject{{key, list}}).toJson(QJsonDocument::Compact);
}

// The follow button's images carry its title, so each must be drawn at the size of the button that shows it: a
// stretched one squeezes or widens the letters.
inline void expectFollowImagesUnstretched(const FollowButton& follow)
{
    const kit::Button* button = follow.button();
    ASSERT_TRUE(button);
    for (const auto state : {kit::ControlState::Normal, kit::ControlState::Highlighted}) {
        const kit::Image image = button->backgroundImageForState(state);
        ASSERT_FALSE(image.isNull());
        EXPECT_NEAR(image.size().width(), button->bounds().width(), 0.5) << "state " << int(state);
        EXPECT_NEAR(image.size().height(), button->bounds().height(), 0.5) << "state " << int(state);
    }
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
