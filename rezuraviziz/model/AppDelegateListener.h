#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>

#include <optional>

class AppData;

// App-wide events of the application delegate, sent on the main thread to each object on its listener list.
// Every operation is optional: a listener overrides the ones it answers. The two questions answer
// std::nullopt when the listener does not answer; the application delegate ORs the URL answers and ANDs the
// rating answers of those that do. The model's objects join the list through MivoAddAppDelegateListener.
class AppDelegateListener {
public:
    virtual ~AppDelegateListener() = default;

    // The URL comes as its absolute text: the app's own links are not always URLs a strict parser accepts
    // ("ruvareduzov://cine_id=5").
    virtual std::optional<bool> didOpenURL(const QString& /*url*/, const QString& /*sourceApplication*/,
                                           const QVariant& /*annotation*/)
    {
        return std::nullopt;
    }
    virtual void applicationWillResignActive() {}
    virtual void applicationWillBecomeActive() {}
    virtual void applicationDidBecomeActive() {}
    virtual void applicationDidEnterBackground() {}
    virtual std::optional<bool> canTriggerRating() { return std::nullopt; }
    virtual void didLoadAppData(AppData& /*appData*/) {}
    virtual void headphonesWerePlugged() {}
    virtual void headphonesWereUnplugged() {}
    virtual void audioCategoryChanged() {}
    virtual void audioRouteOverrided() {}
};
