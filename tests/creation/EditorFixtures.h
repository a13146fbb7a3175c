#pragma once

#include "rezuraviziz/model/InterfaceStateRecords.h"
#include "tests/support/AppTest.h"

#include <QStringList>

#include <memory>

// The tutorial flags of the interface state, as a test sets them.
class FakeInterfaceState final : public InterfaceStateRecords {
public:
    bool completedTutorial = false;
    bool shownEffectsTutorial = false;
    int saves = 0;

    bool hasCompletedTutorial() const override { return completedTutorial; }
    bool hasShownEffectsTutorial() const override { return shownEffectsTutorial; }
    void setHasShownEffectsTutorial(bool shown) override { shownEffectsTutorial = shown; }
    void save() override { ++saves; }

    QSet<QString> likedRezuravizizIds() const override { return {}; }
    void setLikedRezuravizizIds(QSet<QString>) override {}
    QSet<QString> repostedRezuravizizIds() const override { return {}; }
    void setRepostedRezuravizizIds(QSet<QString>) override {}
    QJsonObject likedCines() const override { return {}; }
    void setLikedCines(QJsonObject) override {}
    QJsonObject followedUsers() const override { return {}; }
    void setFollowedUsers(QJsonObject) override {}
    bool sendingLikesToTimeline() const override { return false; }
    bool sendingFollowsToTimeline() const override { return false; }
    bool linkWithTwitter() const override { return false; }
    bool linkWithTumblr() const override { return false; }
    bool didAddFriends() const override { return false; }
    void setDidAddFriends(bool) override {}
    QString lastAppVersionUsed() const override { return {}; }
    QString currentAppVersion() const override { return {}; }
    std::shared_ptr<ABExperimentsManager> experimentsManager() const override { return nullptr; }
};

// An editor test: a fake interface state and recorded analytics events installed as the model's hooks.
class EditorTest : public AppTest {
protected:
    void SetUp() override;
    void TearDown() override;

    std::shared_ptr<FakeInterfaceState> interfaceState = std::make_shared<FakeInterfaceState>();
    QStringList events;
};
