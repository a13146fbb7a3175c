#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

class AppUser;
class Rezuraviziz;

namespace kit {
class View;
class ViewController;
}

// The creation workflow as the root screen drives it. The creation area implements it and reports completion and
// cancellation to the root through RootNavigation (AppHost.h).
class CaptureScreen {
public:
    virtual ~CaptureScreen() = default;
    virtual std::shared_ptr<kit::ViewController> viewController() = 0;
    // Imports a movie file; exactly one of the callbacks runs, on the main thread.
    virtual void importMovie(const QUrl& movie, const QVariantMap& metaData, std::function<void()> success,
                             std::function<void()> failure) = 0;
    // Drops the creation in progress (its cine and files) before the workflow is closed from outside.
    virtual void cancelCreation() {}
    // Closing the workflow now would lose what the user made: a recording, a clip, a cine not shared yet.
    virtual bool hasCreationInProgress() const { return false; }
};

// The screens of the other areas that the root shows. An unset factory gives a plain placeholder screen until
// the area connects its own. Each tab screen is wrapped in a navigation controller by the root.
struct RootScreens {
    using Factory = std::function<std::shared_ptr<kit::ViewController>()>;
    using UserFactory = std::function<std::shared_ptr<kit::ViewController>(const std::shared_ptr<AppUser>& user)>;
    using Action = std::function<void(kit::ViewController& screen)>;

    UserFactory friends;                 // the friends feed of the user (feed type 5)
    Factory explore;
    Factory activity;
    UserFactory you;                     // the user's own creations with the profile header (feed type 6)
    Factory settings;
    Factory intro;
    std::function<std::shared_ptr<CaptureScreen>()> capture;
    // Shows the closing tutorial of a first creation over the window at once; the root keeps what it answers
    // alive. Unset: there is no such tutorial.
    std::function<std::shared_ptr<void>(std::shared_ptr<kit::View> contentView)> feedTutorial;

    // What the root asks of the screens it made; unset means the screen has nothing to do.
    Action refreshActivity;              // the activity list reloads
    Action refreshYou;                   // the own feed reloads
    Action forceReloadFriends;           // the friends feed reloads from its first page
    std::function<int(const kit::ViewController& screen)> feedType;   // -1 for a screen that is not a feed
    std::function<void()> cancelMovieDownloads;
    // Reads a photo-library movie named by another app's link; exactly one callback runs. found has no bytes when
    // the library has no asset at that address. Unset: there is no photo library, and the read fails.
    std::function<void(const QString& assetUrl, std::function<void(const QByteArray& movie)> found,
                       std::function<void()> failed)>
        photoLibraryMovie;
    // A feed of one cine, or of a person's public creations with the profile header (feed type 9), each with a
    // Done button that runs done; for links and pushes.
    std::function<std::shared_ptr<kit::ViewController>(const std::shared_ptr<Rezuraviziz>& cine, std::function<void()> done)>
        cineFeed;
    std::function<std::shared_ptr<kit::ViewController>(const std::shared_ptr<AppUser>& user, std::function<void()> done)>
        personFeed;
};
