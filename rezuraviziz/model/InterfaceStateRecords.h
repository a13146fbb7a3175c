#pragma once

#include <QJsonObject>
#include <QSet>
#include <QString>

#include <memory>

class ABExperimentsManager;

// What the model reads and writes of the persisted interface state, which the shell owns and archives. The
// shell's interface state implements it and installs it with MivoModelHooks::interfaceState. Main thread only.
//
// likedCines and followedUsers map a cine or user id to JSON null while its Facebook action waits to be
// published, or to the published action's reply (an object whose "id" is the action's id).
class InterfaceStateRecords {
public:
    virtual ~InterfaceStateRecords() = default;

    // Cines queued as Facebook likes from this device, and cines reposted from it.
    virtual QSet<QString> likedRezuravizizIds() const = 0;
    virtual void setLikedRezuravizizIds(QSet<QString> ids) = 0;
    virtual QSet<QString> repostedRezuravizizIds() const = 0;
    virtual void setRepostedRezuravizizIds(QSet<QString> ids) = 0;
    virtual QJsonObject likedCines() const = 0;
    virtual void setLikedCines(QJsonObject cines) = 0;
    virtual QJsonObject followedUsers() const = 0;
    virtual void setFollowedUsers(QJsonObject users) = 0;

    // Publish likes and follows as Facebook actions; pass a first repost on to Twitter and Tumblr.
    virtual bool sendingLikesToTimeline() const = 0;
    virtual bool sendingFollowsToTimeline() const = 0;
    virtual bool linkWithTwitter() const = 0;
    virtual bool linkWithTumblr() const = 0;
    // Set by the Facebook login (on) and by a Facebook session that ends (off); the interface state stores them.
    virtual void setSocialModeActive(bool /*on*/) {}
    virtual void setSendingLikesToTimeline(bool /*on*/) {}
    virtual void setSendingFollowsToTimeline(bool /*on*/) {}
    // A comment the user writes is also published as a Facebook action.
    virtual bool sendingCommentsToTimeline() const { return true; }

    // The address book was uploaded for the current application version.
    virtual bool didAddFriends() const = 0;
    virtual void setDidAddFriends(bool did) = 0;
    // The version of the last run (written when the application enters the background) and of this one.
    virtual QString lastAppVersionUsed() const = 0;
    virtual QString currentAppVersion() const = 0;

    // The first-run tutorial's flags: the whole tutorial is done; the drawing hint of the effects editor was shown.
    virtual bool hasCompletedTutorial() const { return true; }
    virtual bool hasShownEffectsTutorial() const { return true; }
    virtual void setHasShownEffectsTutorial(bool shown) { (void)shown; }

    // Archived with the interface state; null until the shell makes it.
    virtual std::shared_ptr<ABExperimentsManager> experimentsManager() const = 0;

    // Writes the interface state to its file in the background.
    virtual void save() = 0;
};
