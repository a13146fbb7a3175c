/*
 * Builds the application's analytics properties and handles pushes and opened links. Every
 * property set is read from the root model's user and the interface state, so these methods need
 * the root objects loaded; events and super properties are dropped while no analytics client is
 * held. A push resets the badge and reads its kind from the "aps" object. While the app is active,
 * a push only refreshes the activity count; otherwise it opens the matching person or cine through
 * an ExternalEventsManager that is made on first need and then kept. Either way the push is
 * tracked and remembered, then the super properties are registered again so later events carry it.
 * A link goes to the Facebook dialog first and then to every listener.
 */
#include "rezuraviziz/shell/AppDelegate.h"

#include "platform/base/Clock.h"
#include "platform/base/UserDefaults.h"
#include "platform/services/FacebookDialog.h"
#include "rezuraviziz/AppUtils/MivoAnalytics.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoJSON.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/PushSettings.h"
#include "rezuraviziz/shell/ExternalEventsManager.h"
#include "rezuraviziz/shell/IPhoneRootViewController.h"
#include "rezuraviziz/appstate/InterfaceState.h"

#include <QUuid>

#include <algorithm>
#include <cmath>

namespace {

// Made once as an uppercase UUID without braces and kept in user defaults, so each later session
// sends the same identifier; an empty stored value counts as missing and is replaced.
QString deviceIdentifier()
{
    base::UserDefaults& defaults = base::UserDefaults::standard();
    QString id = defaults.stringForKey(QStringLiteral("analyticsDeviceIdentifier"));
    if (id.isEmpty()) {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        defaults.setString(QStringLiteral("analyticsDeviceIdentifier"), id);
    }
    return id;
}

}

// Analytics

void AppDelegate::trackEvent(const QString& event, const QVariantMap& properties)
{
    // With no analytics client the event is dropped without notice.
    if (m_analytics)
        m_analytics->track(event, properties);
}

void AppDelegate::registerSuperPropertiesWithAnalytics(const QVariantMap& properties)
{
    if (m_analytics)
        m_analytics->registerSuperProperties(properties);
}

void AppDelegate::updateSuperProperties()
{
    if (m_analytics)
        m_analytics->registerSuperProperties(superProperties());
}

// Rebuilt from scratch on each call, so a value that changed since the last registration is picked
// up only when updateSuperProperties runs again.
QVariantMap AppDelegate::superProperties() const
{
    QVariantMap p;
    auto user = m_model->user();
    const InterfaceState& state = *m_interfaceState;
    p.insert(QStringLiteral("isLogged"), user->isAuthorizedWithKelmora());
    p.insert(QStringLiteral("TumblrUser"), user->isAuthorizedWithTumblr());
    p.insert(QStringLiteral("TwitterUser"), user->isAuthorizedWithTwitter());
    p.insert(QStringLiteral("SinaWeiboUser"), user->isAuthorizedWithSinaWeibo());
    p.insert(QStringLiteral("FacebookUser"), user->isAuthorizedWithFacebook());
    p.insert(QStringLiteral("identifier"), deviceIdentifier());
    p.insert(QStringLiteral("isSoundActive"), state.isSoundActive());
    p.insert(QStringLiteral("isVerified"), user->isVerified());
    // Becomes true with the first push that didReceiveRemoteNotification handles, and nothing in
    // these methods sets it back.
    p.insert(QStringLiteral("ReactivatedByPushNotification"), m_receivedRemoteNotification);
    if (!m_receivedRemoteNotificationType.isEmpty())
        p.insert(QStringLiteral("ReactivatedByPushNotificationType"), m_receivedRemoteNotificationType);
    p.insert(QStringLiteral("feedPollutionFactor"), state.feedPollutionFactor());
    const QString accountType = user->accountType();
    if (!accountType.isEmpty())
        p.insert(QStringLiteral("account_type"), accountType);
    p.insert(QStringLiteral("saveOriginalCinesToCamera"), state.saveOriginalCinesToCamera());
    // Notifications count as on only when push is enabled and at least one notification type is
    // registered.
    const bool notifications = m_pushClient->pushEnabled() && m_pushClient->registeredTypes() != 0;
    p.insert(QStringLiteral("notificationsEnabledGlobal"), notifications);
    // Without a push settings object, every kind of notification is reported as enabled.
    const auto& push = user->pushSettings();
    p.insert(QStringLiteral("likesNotificationsEnabled"), push ? push->likesEnabled() : true);
    p.insert(QStringLiteral("repostsNotificationsEnabled"), push ? push->repostsEnabled() : true);
    p.insert(QStringLiteral("creationsNotificationsEnabled"), push ? push->fbCreationsEnabled() : true);
    p.insert(QStringLiteral("followsNotificationsEnabled"), push ? push->followsEnabled() : true);
    p.insert(QStringLiteral("commentsNotificationsEnabled"), push ? push->commentsEnabled() : true);
    // A user without an object id reports no UserId and 0 for every count.
    const bool hasId = !user->objectId().isEmpty();
    if (hasId)
        p.insert(QStringLiteral("UserId"), user->objectId());
    p.insert(QStringLiteral("followersCount"), hasId ? user->followersCount() : 0);
    p.insert(QStringLiteral("friendsCount"), hasId ? user->friendsCount() : 0);
    p.insert(QStringLiteral("publicCreationsCount"), hasId ? user->publicCreationsCount() : 0);
    p.insert(QStringLiteral("allCreationsCount"), hasId ? user->allCreationsCount() : 0);
    // Capped at 300: a user with 450 friends reports 300, and one with 120 reports 120.
    p.insert(QStringLiteral("friendsCountMaxed"), hasId ? std::min(user->friendsCount(), 300) : 0);
    const QDateTime created = user->createdAt();
    // The age is taken as an absolute value, so a creation date in the future still counts upward.
    // Example: created 10.5 days ago gives 907200 seconds, daysActive 10.5, weeksActive 1.5 and
    // isNewUser false. Without a valid date, isNewUser is true and the spans are 0.
    float seconds = 0;
    if (created.isValid())
        seconds = float(std::abs(double(created.msecsTo(base::currentDateTime())) / 1000.0));
    const float days = seconds / 86400.0f;
    p.insert(QStringLiteral("isNewUser"), created.isValid() ? days < 7.0f : true);
    p.insert(QStringLiteral("daysActive"), created.isValid() ? days : 0.0f);
    p.insert(QStringLiteral("weeksActive"), created.isValid() ? seconds / 604800.0f : 0.0f);
    p.insert(QStringLiteral("monthsActive"), created.isValid() ? seconds / 18144000.0f : 0.0f);
    p.insert(QStringLiteral("iOSVersion"), MivoGetSystemVersion());
    p.insert(QStringLiteral("Platform"), MivoGetMachineName());
    p.insert(QStringLiteral("Model"), MivoGetModelName());
    p.insert(QStringLiteral("user_behaviour"), state.getUserBehaviour());
    p.insert(QStringLiteral("user_type"), state.getUserType());
    p.insert(QStringLiteral("appVersion"), InterfaceState::bundleVersion());
    return p;
}

// The smaller set sent at session start: sign-in state per service, the link settings and the
// tutorial status.
QVariantMap AppDelegate::sessionStartedProperties() const
{
    auto user = m_model->user();
    return {{QStringLiteral("isLogged"), user->isAuthorizedWithKelmora()},
            {QStringLiteral("TumblrUser"), user->isAuthorizedWithTumblr()},
            {QStringLiteral("TwitterUser"), user->isAuthorizedWithTwitter()},
            {QStringLiteral("SinaWeiboUser"), user->isAuthorizedWithSinaWeibo()},
            {QStringLiteral("FacebookUser"), user->isAuthorizedWithFacebook()},
            {QStringLiteral("linkWithTwitter"), m_interfaceState->linkWithTwitter()},
            {QStringLiteral("linkWithTumblr"), m_interfaceState->linkWithTumblr()},
            {QStringLiteral("hasCompletedTutorial"), m_interfaceState->hasCompletedTutorial()}};
}

QVariantMap AppDelegate::sessionEndedProperties()
{
    QVariantMap p;
    // Seconds since m_startedUsingAppDate, or 0 when it was never set; 90 seconds gives
    // timeSpentFloat 90 and timeSpentMinutes 1.5.
    const double spent = m_startedUsingAppDate.isValid()
        ? double(m_startedUsingAppDate.msecsTo(base::currentDateTime())) / 1000.0
        : 0.0;
    p.insert(QStringLiteral("timeSpentFloat"), float(spent));
    p.insert(QStringLiteral("timeSpentMinutes"), float(spent / 60.0));
    std::vector<double> times = m_interfaceState->cineDownloadTimes();
    if (!times.empty()) {
        // The average covers only the first 50 stored times, in their stored order, but the median
        // covers them all. Example: {4, 1, 3} gives an average of about 2.67; sorted to {4, 3, 1},
        // index 1 gives a median of 3. With an even count such as {4, 3, 2, 1}, index 2 picks 2,
        // the lower middle value.
        const std::size_t n = std::min<std::size_t>(times.size(), 50);
        double sum = 0;
        for (std::size_t i = 0; i < n; ++i)
            sum += times[i];
        p.insert(QStringLiteral("avgDownloadTime"), float(sum / double(n)));
        std::sort(times.begin(), times.end(), std::greater<>());
        p.insert(QStringLiteral("medianDownloadTime"), float(times[times.size() / 2]));
        // The times are stored back sorted in descending order, so the next call averages the
        // first 50 of that order.
        m_interfaceState->setCineDownloadTimes(times);
    }
    p.insert(QStringLiteral("isWIFI"), isWIFI());
    p.insert(QStringLiteral("notificationsEnabled"), m_pushClient->pushEnabled() && m_pushClient->registeredTypes() != 0);
    p.insert(QStringLiteral("hasCompletedTutorial"), m_interfaceState->hasCompletedTutorial());
    return p;
}

// Nothing is sent unless the model is logging cine views. An empty feed type is sent as "unknown"
// and an empty search tag as "none".
void AppDelegate::trackCineView()
{
    if (!m_model->isLoggingCineView())
        return;
    const InterfaceState& state = *m_interfaceState;
    const auto& feedUser = state.currentFeedUser();
    // isCurrentUser compares shared pointers, so it is true only when the feed's user is the same
    // object as the model's user, not just an equal one.
    auto user = m_model->user();
    trackEvent(MivoEventCineViewed(),
               {{QStringLiteral("feed"), state.currentFeedType().isEmpty() ? QStringLiteral("unknown") : state.currentFeedType()},
                {QStringLiteral("isCurrentUser"), bool(feedUser) && feedUser == user},
                {QStringLiteral("searchTerm"),
                 state.currentFeedSearchTag().isEmpty() ? QStringLiteral("none") : state.currentFeedSearchTag()}});
}

// Push

void AppDelegate::registerForRemoteNotifications()
{
    // A user without an object id is not registered, and m_didRegisterRemoteNotifications stays
    // false.
    if (m_model->user()->objectId().isEmpty())
        return;
    m_didRegisterRemoteNotifications = true;
    m_pushClient->setPushEnabled(true);
    m_pushClient->registerForRemoteNotificationTypes(services::PushClient::notificationTypeBadge
                                                     | services::PushClient::notificationTypeSound
                                                     | services::PushClient::notificationTypeAlert);
}

// The alias is set only when the user id is known; the tags are cleared on every registration
// before the token is passed on.
void AppDelegate::pushClientDidRegisterDeviceToken(const QByteArray& token)
{
    const QString userId = m_model->user()->objectId();
    if (!userId.isEmpty())
        m_pushClient->setAlias(userId);
    m_pushClient->setTags({});
    m_pushClient->registerDeviceToken(token);
}

void AppDelegate::pushClientDidReceive(const QJsonObject& payload, services::PushDelivery delivery)
{
    // Only a delivery of type Arrival while the app is active takes the active path; any other
    // delivery opens the screen the push names.
    didReceiveRemoteNotification(payload, delivery == services::PushDelivery::Arrival && isActive());
}

void AppDelegate::didReceiveRemoteNotification(const QJsonObject& payload, bool appIsActive)
{
    // The badge is reset for every push. A kind that comes back as a null string is reported as
    // "unknown"; an empty one stays empty.
    m_pushClient->resetBadge();
    const QJsonObject aps = MivoGetJSONValue(payload, QStringLiteral("aps")).toObject();
    QString kind = MivoGetStringValue(MivoGetJSONValue(aps, QStringLiteral("kinda")));
    if (kind.isNull())
        kind = QStringLiteral("unknown");
    if (appIsActive) {
        m_interfaceState->updateActivitiesCount();
    } else {
        if (!m_eventsManager)
            m_eventsManager = ExternalEventsManager::manager();
        auto idFor = [&](const char* key) { return MivoGetStringValue(MivoGetJSONValue(aps, QString::fromLatin1(key))); };
        // A follow opens the follower, a comment opens the cine under kelmoraId, and a like or
        // repost opens the liker. A missing id, or any other kind, opens nothing, but the root
        // controller is still told and the push is still tracked.
        if (kind == QLatin1String("follow")) {
            const QString id = idFor("followerId");
            if (!id.isEmpty())
                m_eventsManager->showPersonEvent(id, presentingController());
        } else if (kind == QLatin1String("comment")) {
            const QString id = idFor("kelmoraId");
            if (!id.isEmpty())
                m_eventsManager->showRezuravizizEvent(id, presentingController());
        } else if (kind == QLatin1String("like") || kind == QLatin1String("repost")) {
            const QString id = idFor("likerId");
            if (!id.isEmpty())
                m_eventsManager->showPersonEvent(id, presentingController());
        }
        if (m_rootController)
            m_rootController->notifyReceivedNotification();
    }
    // The push is tracked before it is remembered, so this event's own properties do not yet
    // include ReactivatedByPushNotification.
    trackEvent(MivoEventPushNotificationReceived(), {{QStringLiteral("pushNotificationType"), kind}});
    m_receivedRemoteNotification = true;
    m_receivedRemoteNotificationType = kind;
    updateSuperProperties();
}

bool AppDelegate::openURL(const QString& url, const QString& sourceApplication, const QVariant& annotation)
{
    // The return from a Facebook dialog's page ends the waiting dialog and goes nowhere else.
    if (services::FacebookDialog::handleOpenUrl(QUrl(url)))
        return true;
    // Every listener is asked, even after one has answered true. Listeners that give no answer do
    // not count, and the result is true when any listener answered true.
    bool handled = false;
    tellListeners([&](AppDelegateListener& l) {
        if (std::optional<bool> answer = l.didOpenURL(url, sourceApplication, annotation))
            handled = *answer || handled;
    });
    return handled;
}
