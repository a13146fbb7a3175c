#pragma once

#include "rezuraviziz/model/AppDataServerBridge.h"
#include "rezuraviziz/model/AppDataServerBridgeDelegate.h"

#include <QString>

#include <memory>

namespace kit {
class AlertView;
class ViewController;
}

enum ExternalEventState {
    ExternalEventStateIdle = 0,
    ExternalEventStateFetchingCine = 1,
    ExternalEventStateFetchingPerson = 2,
    ExternalEventStateShowingCine = 3,
    ExternalEventStateShowingPerson = 4,
};

// Opens the cine or the person that a push notification or a link names: fetches it from the service behind a
// busy overlay, then presents a feed with a Done button on the given controller.
class ExternalEventsManager final : public AppDataServerBridgeDelegate,
                                    public std::enable_shared_from_this<ExternalEventsManager> {
public:
    static std::shared_ptr<ExternalEventsManager> manager();
    ~ExternalEventsManager() override;

    // A null id shows "The Cine was not found" and changes nothing else.
    void showRezuravizizEvent(const QString& cineId, const std::shared_ptr<kit::ViewController>& controller);
    void showPersonEvent(const QString& userId, const std::shared_ptr<kit::ViewController>& controller);
    void dismissCurrentEventAnimated(bool animated);

    int state() const { return m_state; }
    const std::shared_ptr<kit::ViewController>& presentingController() const { return m_presentingController; }
    const AppDataServerBridge::Request& currentRequest() const { return m_currentRequest; }
    // The alert shown last (tests read its texts).
    const std::shared_ptr<kit::AlertView>& lastAlert() const { return m_lastAlert; }

private:
    ExternalEventsManager() = default;
    void prepare(const std::shared_ptr<kit::ViewController>& controller);
    void present(const std::shared_ptr<kit::ViewController>& feed, int state);
    void showAlert(const QString& message);
    void answerReplies();

    std::shared_ptr<AppDataServerBridge> m_serverBridge;
    int m_state = ExternalEventStateIdle;
    std::shared_ptr<kit::ViewController> m_presentingController;
    AppDataServerBridge::Request m_currentRequest;
    std::shared_ptr<kit::AlertView> m_lastAlert;
};
