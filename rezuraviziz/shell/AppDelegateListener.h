#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>

#include <optional>

class AppData;
class AppDelegate;

// The optional interface of the objects on the application delegate's listener list. An event goes to every
// listener in the order they joined; a listener that does not override an operation does not answer it.
class AppDelegateListener {
public:
    virtual ~AppDelegateListener() = default;

    // Another app opened url, given as its absolute text: the app's own links are not always URLs that a strict
    // parser accepts ("ruvareduzov://cine_id=5"). The answers are OR-ed and every answering listener is asked.
    virtual std::optional<bool> didOpenURL(const QString& /*url*/, const QString& /*sourceApplication*/,
                                           const QVariant& /*annotation*/)
    {
        return std::nullopt;
    }
    virtual void applicationWillResignActive() {}
    virtual void applicationWillBecomeActive() {}
    virtual void applicationDidBecomeActive() {}
    virtual void applicationDidEnterBackground() {}
    // May the rating prompt show? AND-ed, asked in order until the first NO.
    virtual std::optional<bool> canTriggerRating() { return std::nullopt; }
    virtual void didLoadAppData(const std::shared_ptr<AppData>& /*appData*/) {}
    virtual void headphonesWerePlugged() {}
    virtual void headphonesWereUnplugged() {}
    virtual void audioCategoryChanged() {}
    virtual void audioRouteOverrided() {}
};
