#pragma once

#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "rezuraviziz/shell/InterfaceState.h"
#include "tests/support/AppTest.h"
#include "tests/support/FakeService.h"

#include <QVariantMap>

#include <memory>
#include <optional>
#include <vector>

std::shared_ptr<AppUser> makeUser(const QString& id, const QString& name);

// A signed-in user "Me" (id 99, token "tok") with an AppData and an interface state, against the fake service.
class ConversationsTest : public AppTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A cine of another user, synced and with its page, as the feeds give it.
    std::shared_ptr<Rezuraviziz> serverCine(const QString& id, const std::shared_ptr<AppUser>& creator = nullptr);
    bool waitForRequests(const QString& callId, int count);

    FakeService service;
    std::optional<ScopedSetting> serviceUrl;
    std::shared_ptr<AppData> appData;
    std::shared_ptr<InterfaceState> interfaceState;
    std::shared_ptr<AppUser> me;
    struct Event {
        QString name;
        QVariantMap properties;
    };
    std::vector<Event> trackedEvents;
};
