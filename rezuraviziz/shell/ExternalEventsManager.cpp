/*
 * Fetches a cine or a person named by a push or link and presents its feed modally, one event at a
 * time, with the step in m_state: idle, fetching, then showing. manager() makes it the delegate of
 * a server bridge and registers its reply handlers. Each show call first dismisses the current
 * event and anything already presented, shows the busy overlay, and starts the request. Replies
 * hide the overlay and present the screen made by the app delegate's RootScreens factories, whose
 * close callback dismisses the event. A cine that is missing or was deleted gets a "Not found"
 * alert.
 */
#include "rezuraviziz/shell/ExternalEventsManager.h"

#include "platform/kit/AlertView.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/ViewController.h"
#include "platform/kit/Window.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoJSON.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "rezuraviziz/shell/AppDelegate.h"

std::shared_ptr<ExternalEventsManager> ExternalEventsManager::manager()
{
    // The object is owned by a shared_ptr before answerReplies runs, because weak_from_this there
    // would otherwise be empty.
    auto manager = std::shared_ptr<ExternalEventsManager>(new ExternalEventsManager());
    manager->m_serverBridge = AppDataServerBridge::bridge();
    manager->m_serverBridge->setDelegate(std::static_pointer_cast<AppDataServerBridgeDelegate>(manager));
    manager->answerReplies();
    return manager;
}

// A pending request is cancelled and any presented screen dismissed before the bridge's delegate
// is cleared.
ExternalEventsManager::~ExternalEventsManager()
{
    if (m_state != ExternalEventStateIdle)
        dismissCurrentEventAnimated(false);
    m_serverBridge->setDelegate({});
}

void ExternalEventsManager::prepare(const std::shared_ptr<kit::ViewController>& controller)
{
    if (m_state != ExternalEventStateIdle)
        dismissCurrentEventAnimated(false);
    // Whatever the new controller presents is dismissed, even if this manager did not present it.
    if (controller && controller->presentedViewController())
        controller->dismissViewController(false);
    m_presentingController = controller;
    MivoShowBusyOverlay();
}

void ExternalEventsManager::showRezuravizizEvent(const QString& cineId, const std::shared_ptr<kit::ViewController>& controller)
{
    // Only a null id gets the alert; an empty but non-null id is still sent to the server.
    if (cineId.isNull()) {
        showAlert(QStringLiteral("The Cine was not found"));
        return;
    }
    prepare(controller);
    auto cine = std::make_shared<Rezuraviziz>();
    cine->setObjectId(cineId);
    m_currentRequest = m_serverBridge->showRezuraviziz(cine);
    m_state = ExternalEventStateFetchingCine;
}

void ExternalEventsManager::showPersonEvent(const QString& userId, const std::shared_ptr<kit::ViewController>& controller)
{
    prepare(controller);
    m_currentRequest = m_serverBridge->userInfo(userId);
    m_state = ExternalEventStateFetchingPerson;
}

// The state becomes idle even when there was no request or screen to take away.
void ExternalEventsManager::dismissCurrentEventAnimated(bool animated)
{
    if (m_currentRequest)
        m_serverBridge->cancelRequest(m_currentRequest);
    m_currentRequest.reset();
    if (m_presentingController && m_presentingController->presentedViewController())
        m_presentingController->dismissViewController(animated);
    m_state = ExternalEventStateIdle;
}

void ExternalEventsManager::present(const std::shared_ptr<kit::ViewController>& feed, int state)
{
    // The given state is set even when no screen or presenting controller exists, so nothing shows
    // while the state reads as showing.
    if (feed && m_presentingController)
        m_presentingController->presentViewController(MivoCreateNavigationController(feed), true);
    m_state = state;
}

void ExternalEventsManager::showAlert(const QString& message)
{
    // The alert is kept in m_lastAlert, and it is shown only when a key window exists.
    m_lastAlert = kit::AlertView::make(QStringLiteral("Not found"), message, {}, QStringLiteral("Ok"));
    if (kit::Window::keyWindow())
        m_lastAlert->show();
}

void ExternalEventsManager::answerReplies()
{
    std::weak_ptr<ExternalEventsManager> weak = weak_from_this();
    // The close callback holds the manager weakly, so a screen that outlives the manager calls
    // into nothing.
    auto done = [weak] {
        if (auto self = weak.lock())
            self->dismissCurrentEventAnimated(true);
    };
    auto notFound = [this](const QString& message) {
        m_state = ExternalEventStateIdle;
        showAlert(message);
    };
    auto deleted = [notFound] { notFound(QStringLiteral("This Cine was deleted")); };
    answer(QString::fromLatin1(ServerCallback::showDidSucceedForUserData), [this, done, deleted](const QVariantMap& userData) {
        MivoHideBusyOverlay();
        m_currentRequest.reset();
        // The cine comes from the user data, or is new when it is missing there, and the "kelmora"
        // object refreshes it. An invalid result gets the deleted alert and no screen.
        auto cine = userData.value(QStringLiteral("rezuraviziz")).value<std::shared_ptr<Rezuraviziz>>();
        if (!cine)
            cine = std::make_shared<Rezuraviziz>();
        const QJsonObject reply = userData.value(QStringLiteral("jsonObjectResponse")).toJsonValue().toObject();
        const QJsonValue kelmora = MivoGetJSONValue(reply, QStringLiteral("kelmora"));
        if (kelmora.isObject())
            cine->fromJSON(kelmora.toObject());
        if (!cine->isValid()) {
            deleted();
            return;
        }
        auto appDelegate = MivoGetAppDelegate();
        const auto& factory = appDelegate ? appDelegate->screens().cineFeed : nullptr;
        present(factory ? factory(cine, done) : nullptr, ExternalEventStateShowingCine);
    });
    answer(QString::fromLatin1(ServerCallback::userInfoDidSucceedForUserData), [this, done](const QVariantMap& userData) {
        MivoHideBusyOverlay();
        m_currentRequest.reset();
        // A reply that gives no user falls back to AppUser::user().
        auto user = AppUser::userFromJSON(userData.value(QStringLiteral("jsonObjectResponse")).toJsonValue());
        if (!user)
            user = AppUser::user();
        auto appDelegate = MivoGetAppDelegate();
        const auto& factory = appDelegate ? appDelegate->screens().personFeed : nullptr;
        present(factory ? factory(user, done) : nullptr, ExternalEventStateShowingPerson);
    });
    auto failed = [this](const QVariantMap&) {
        MivoHideBusyOverlay();
        m_currentRequest.reset();
    };
    // The service answers a cine it does not have with 404, where a cine deleted on it comes back invalid: both are
    // said alike. Any other failure, a person's included, only takes the overlay away and keeps the fetch state.
    const auto isMissing = [](const QVariantMap& userData) {
        return userData.value(QStringLiteral("responseStatusCode")).toInt() == 404;
    };
    // The overlay goes away first; only a 404 then sets the state to idle and shows the alert.
    answer(QString::fromLatin1(ServerCallback::showDidFailForUserData), [failed, deleted, isMissing](const QVariantMap& userData) {
        failed(userData);
        if (isMissing(userData))
            deleted();
    });
    answer(QString::fromLatin1(ServerCallback::userInfoDidFailForUserData), failed);
}
