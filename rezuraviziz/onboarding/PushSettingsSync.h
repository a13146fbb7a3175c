#pragma once

#include "rezuraviziz/model/AppDataServerBridge.h"
#include "rezuraviziz/model/AppDataServerBridgeDelegate.h"
#include "rezuraviziz/model/PushSettings.h"

#include <functional>
#include <memory>

enum PushSettingsUpdateState { PushSettingsUpdateStateIdle = 0, PushSettingsUpdateStateSyncing = 1, PushSettingsUpdateStateUpdating = 2 };

// Keeps the signed-in user's push switches (the PushSettings the user archives) in step with the service, one
// exchange at a time: a sync reads the service's copy ("showPushSettings"), an update writes the five switches and
// the system permission ("updatePushSettings"). A sync asked for while another exchange runs is dropped; an update
// cancels whatever runs. A failed update leaves the switches as the user set them. An update that cannot be sent
// (nobody signed in) returns to idle at once and reports failure. Main thread only.
class PushSettingsSync final : public AppDataServerBridgeDelegate, public std::enable_shared_from_this<PushSettingsSync> {
public:
    using Callback = std::function<void(PushSettings&)>;

    // The one sync of the app; it works on the current user's switches.
    static PushSettingsSync& shared();
    // Tests only: drops the shared sync (and cancels its exchange).
    static void resetSharedForTesting();

    int updateState() const { return m_updateState; }
    void syncWithServer(Callback success = {}, Callback failure = {});
    void updateServer(Callback success = {}, Callback failure = {});
    void updateServerPushNotificationsEnabled();
    void cancelCurrentRequest();

    PushSettingsSync();
    ~PushSettingsSync() override;

private:
    void finish(bool success, bool sync, const QVariantMap& userData);
    void start();

    int m_updateState = PushSettingsUpdateStateIdle;
    std::shared_ptr<AppDataServerBridge> m_bridge;
    AppDataServerBridge::Request m_currentRequest;
    std::shared_ptr<PushSettings> m_settings;
    Callback m_currentSuccessBlock;
    Callback m_currentFailureBlock;
};
