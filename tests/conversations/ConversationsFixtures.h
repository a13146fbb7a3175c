#pragma once

#include "platform/kit/Alert.h"
#include "platform/kit/AlertPresenter.h"
#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/model/AppDataSharePipeline.h"
#include "rezuraviziz/model/Comment.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "rezuraviziz/appstate/InterfaceState.h"
#include "tests/support/AppTest.h"
#include "tests/support/FakeService.h"
#include "tests/support/RecordingAlertPresenter.h"
#include "tests/support/ServiceProcess.h"

#include <QVariantMap>

#include <memory>
#include <optional>
#include <string>
#include <vector>

std::shared_ptr<AppUser> makeUser(const QString& id, const QString& name);

namespace kit {
class View;
}

// The texts of the one-line notes (help labels) lying on a view, joined by "|": "" when none shows.
std::string helpLabelTexts(const kit::View& view);

// The share path: keeps what it is handed; the test answers for the service.
struct FakeSharePipeline final : AppDataSharePipeline {
    struct Share {
        std::shared_ptr<Rezuraviziz> cine;
        std::shared_ptr<Comment> comment;
    };
    std::weak_ptr<AppDataShareManagerDelegate> delegate;
    std::vector<Share> shares;

    void setDelegate(std::weak_ptr<AppDataShareManagerDelegate> d) override { delegate = std::move(d); }
    using AppDataSharePipeline::shareRezuraviziz;
    void shareRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine, const std::shared_ptr<Comment>& comment, const QStringList&,
                          const QString&) override
    {
        shares.push_back({cine, comment});
    }
    bool isCurrentlySharing() const override { return false; }
    void cancelAll() override {}
    // The service's answer to share i: the cine comes back with these comments.
    void answer(size_t i, bool ok, std::vector<std::shared_ptr<Comment>> comments = {})
    {
        auto cine = shares.at(i).cine;
        cine->setComments(std::move(comments));
        if (ok)
            delegate.lock()->didShareRezuravizizOnKelmora(cine, *this);
        else
            delegate.lock()->failedToShareRezuravizizOnKelmora(cine, *this);
    }
};

// Where a test writes the pictures it renders.
QString renderPath(const QString& name);

// A signed-in user "Me" (id 99, token "tok") with an AppData and an interface state, against the fake service.
class ConversationsTest : public AppTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The share path AppData is made with: the fake one, kept in `pipeline`, unless a test asks for another.
    virtual std::shared_ptr<AppDataSharePipeline> makeSharePipeline() { return pipeline = std::make_shared<FakeSharePipeline>(); }

    // A cine of another user, synced and with its page, as the feeds give it.
    std::shared_ptr<Rezuraviziz> serverCine(const QString& id, const std::shared_ptr<AppUser>& creator = nullptr);
    bool waitForRequests(const QString& callId, int count);
    // A cine of the signed-in user with this caption (and caption markup, the caption's own when none is given),
    // synced to the service the settings name (a real one, `realService`); private and sent to `recipients` when any
    // are given.
    std::shared_ptr<Rezuraviziz> publishOnService(const ServiceProcess& realService, const QString& caption,
                                                  std::vector<std::shared_ptr<AppUser>> recipients = {},
                                                  const QString& markup = {});

    FakeService service;
    std::optional<ScopedSetting> serviceUrl;
    std::shared_ptr<AppData> appData;
    std::shared_ptr<InterfaceState> interfaceState;
    std::shared_ptr<AppUser> me;
    std::shared_ptr<FakeSharePipeline> pipeline;
    std::shared_ptr<RecordingAlertPresenter> alerts = std::make_shared<RecordingAlertPresenter>();
    struct Event {
        QString name;
        QVariantMap properties;
    };
    std::vector<Event> trackedEvents;
};
