#pragma once

#include "rezuraviziz/model/InterfaceStateRecords.h"
#include "tests/support/AppTest.h"

#include <QStringList>

#include <functional>
#include <memory>

class SoundFilterController;
namespace kit {
class Button;
}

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

// The effects editor's tab of a tool (its effects tab bar's button).
kit::Button& toolTab(const SoundFilterController& editor, int tool);
// Chooses a tool as a user does: FX first while the effects panel is closed, then the tool's tab; advance lets each
// slide end.
void chooseTool(const SoundFilterController& editor, int tool, const std::function<void(double)>& advance);
