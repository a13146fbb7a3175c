/*
 * Keeps one shared exchange with the service about the current user's push switches, reached
 * through shared(). The bridge answers on four callbacks, and each one ends in finish(). finish()
 * sets the state back to idle and hands the settings to the success or failure callback. After a
 * successful read it first copies the service's switch values into those settings and then saves
 * the app data. Each exchange starts by moving from idle to syncing or updating. While it runs,
 * the state, the request, the settings and both callbacks belong to that exchange alone.
 */
#include "rezuraviziz/onboarding/PushSettingsSync.h"

#include "platform/base/Dispatch.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/model/AppUser.h"

#include <QJsonObject>
#include <QJsonValue>

namespace {

// The one instance lives in this function-local static. shared() creates it on first use, and
// resetSharedForTesting() empties it, so the next shared() builds a fresh one.
std::shared_ptr<PushSettingsSync>& sharedSync()
{
    static std::shared_ptr<PushSettingsSync> sync;
    return sync;
}

// The switches' server keys with their setters.
struct SwitchKey {
    const char* key;
    void (PushSettings::*set)(bool);
};
// finish() walks these five pairs over a sync reply. A key that is missing or unreadable leaves
// its switch as it was.
constexpr SwitchKey kSwitchKeys[] = {
    {"fb_creations_enabled", &PushSettings::setFbCreationsEnabled},
    {"likes_enabled", &PushSettings::setLikesEnabled},
    {"reposts_enabled", &PushSettings::setRepostsEnabled},
    {"comments_enabled", &PushSettings::setCommentsEnabled},
    {"follows_enabled", &PushSettings::setFollowsEnabled},
};

// A value the service sends as a boolean: a JSON boolean, a number or a string ("1", "0", "true", "false").
std::optional<bool> booleanReading(const QJsonValue& value)
{
    // Examples: true gives true; 2 gives true; " Yes " trims and lowercases to "yes", giving true;
    // "0.0" parses to 0, giving false; "abc" gives nullopt.
    if (value.isBool())
        return value.toBool();
    if (value.isDouble())
        return value.toDouble() != 0;
    if (value.isString()) {
        const QString text = value.toString().trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("yes"))
            return true;
        if (text == QLatin1String("false") || text == QLatin1String("no"))
            return false;
        bool ok = false;
        const double number = text.toDouble(&ok);
        if (ok)
            return number != 0;
    }
    return std::nullopt;
}

}

PushSettingsSync& PushSettingsSync::shared()
{
    auto& sync = sharedSync();
    if (!sync) {
        // start() runs only after make_shared has finished, because shared_from_this() needs an
        // owning shared_ptr to exist. Called from the constructor, it would throw bad_weak_ptr.
        sync = std::make_shared<PushSettingsSync>();
        sync->start();
    }
    return *sync;
}

void PushSettingsSync::resetSharedForTesting()
{
    if (auto& sync = sharedSync()) {
        // The exchange is cancelled first so that its callbacks are dropped. Releasing the pointer
        // then runs the destructor, which detaches from the bridge.
        sync->cancelCurrentRequest();
        sync.reset();
    }
}

PushSettingsSync::PushSettingsSync()
{
    // The first flag passed to finish() is success. The second is true for a read (show) and false
    // for a write (update).
    answer(ServerCallback::showPushSettingsDidSucceedForUserData, [this](const QVariantMap& d) { finish(true, true, d); });
    answer(ServerCallback::showPushSettingsDidFailForUserData, [this](const QVariantMap& d) { finish(false, true, d); });
    answer(ServerCallback::updatePushSettingsDidSucceedForUserData, [this](const QVariantMap& d) { finish(true, false, d); });
    answer(ServerCallback::updatePushSettingsDidFailForUserData, [this](const QVariantMap& d) { finish(false, false, d); });
}

PushSettingsSync::~PushSettingsSync()
{
    // The delegate is cleared before cancelling, so the bridge has no delegate left to call while
    // its requests are cancelled.
    if (m_bridge) {
        m_bridge->setDelegate({});
        m_bridge->cancellAll();
    }
}

void PushSettingsSync::start()
{
    m_bridge = AppDataServerBridge::bridge();
    m_bridge->setDelegate(std::static_pointer_cast<AppDataServerBridgeDelegate>(shared_from_this()));
}

void PushSettingsSync::syncWithServer(Callback success, Callback failure)
{
    // A sync asked for while any exchange runs is dropped, and neither of its callbacks is ever
    // called.
    if (m_updateState != PushSettingsUpdateStateIdle)
        return;
    auto user = MivoGetCurrentUser();
    m_settings = user ? user->pushSettings() : nullptr;
    m_currentSuccessBlock = std::move(success);
    m_currentFailureBlock = std::move(failure);
    m_updateState = PushSettingsUpdateStateSyncing;
    m_currentRequest = m_bridge->showPushSettings();
    // When no request goes out, the failure is posted to the main loop, so the caller gets it
    // after this call returns. The check drops the post if another exchange has replaced this one
    // by then.
    if (!m_currentRequest)
        base::dispatchMain([weak = weak_from_this()] {
            if (auto self = weak.lock(); self && self->m_updateState == PushSettingsUpdateStateSyncing && !self->m_currentRequest)
                self->finish(false, true, {});
        });
}

void PushSettingsSync::updateServer(Callback success, Callback failure)
{
    // An update cancels whatever is running, and the cancelled exchange's callbacks are discarded
    // without being called.
    if (m_updateState != PushSettingsUpdateStateIdle)
        cancelCurrentRequest();
    auto user = MivoGetCurrentUser();
    m_settings = user ? user->pushSettings() : nullptr;
    m_currentSuccessBlock = std::move(success);
    m_currentFailureBlock = std::move(failure);
    m_updateState = PushSettingsUpdateStateUpdating;
    m_currentRequest = m_settings ? m_bridge->updatePushSettings(*m_settings) : nullptr;
    if (!m_currentRequest)
        finish(false, false, {});   // nobody signed in: nothing was sent and no reply will come
}

void PushSettingsSync::updateServerPushNotificationsEnabled()
{
    if (m_updateState != PushSettingsUpdateStateIdle)
        cancelCurrentRequest();
    m_updateState = PushSettingsUpdateStateUpdating;
    m_currentRequest = m_bridge->updatePushSettingsNotificationsEnabled();
    if (!m_currentRequest)
        finish(false, false, {});
}

void PushSettingsSync::cancelCurrentRequest()
{
    // When idle there is nothing to cancel. Otherwise the request, state and callbacks are all
    // cleared, so no callback runs for the dropped exchange.
    if (m_updateState == PushSettingsUpdateStateIdle)
        return;
    if (m_currentRequest)
        m_bridge->cancelRequest(m_currentRequest);
    m_currentRequest.reset();
    m_updateState = PushSettingsUpdateStateIdle;
    m_currentSuccessBlock = {};
    m_currentFailureBlock = {};
}

void PushSettingsSync::finish(bool success, bool sync, const QVariantMap& userData)
{
    // The callback and settings are taken out before the state goes back to idle. The callback can
    // therefore start a new exchange without this one's leftovers getting in its way.
    Callback callback = success ? std::move(m_currentSuccessBlock) : std::move(m_currentFailureBlock);
    auto settings = m_settings;
    m_currentRequest.reset();
    m_currentSuccessBlock = {};
    m_currentFailureBlock = {};
    m_updateState = PushSettingsUpdateStateIdle;
    // Only a successful read overwrites the switches. A successful write leaves them as the user
    // set them.
    if (success && sync && settings) {
        const QJsonValue reply = userData.value(QStringLiteral("jsonObjectResponse")).toJsonValue();
        if (reply.isObject()) {
            const QJsonObject object = reply.toObject();
            for (const SwitchKey& key : kSwitchKeys) {
                if (const auto on = booleanReading(object.value(QLatin1String(key.key))))
                    ((*settings).*key.set)(*on);
            }
        }
    }
    // The callback is called only when there are settings to hand it.
    if (callback && settings)
        callback(*settings);
    // Only a successful read changes the switches, so only that case saves the app data.
    if (success && sync) {
        if (auto appData = MivoGetAppData())
            appData->save();
    }
}
