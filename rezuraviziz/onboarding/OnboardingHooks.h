#pragma once

#include <QImage>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace kit {
class ViewController;
}

// What the sign-in and settings screens use of the other areas; main.cpp connects them. A hook left unset
// answers the default noted beside it.
struct OnboardingHooks {
    // The controller modal screens are presented on (default: the application delegate's).
    std::function<std::shared_ptr<kit::ViewController>()> presentingController;
    // The find-friends step run once after every sign-in; it calls finished when the user is done with it.
    // Unset, or answering null: there is no step and the sign-in goes straight on.
    std::function<std::shared_ptr<kit::ViewController>(bool autoFollow, std::function<void()> finished)> findFriendsStep;
    // The feed that plays behind the intro (default: none, a black background).
    std::function<std::shared_ptr<kit::ViewController>()> introFeed;
    // The settings rows that open another area's screen (default: nothing opens).
    std::function<std::shared_ptr<kit::ViewController>()> findFriendsScreen;
    std::function<std::shared_ptr<kit::ViewController>()> likedCinesScreen;
    // A camera that can take a still picture (default: none, and "Take Picture" is not offered).
    std::function<bool()> hasCamera;
    std::function<void(std::function<void(const QImage& picture)> taken)> takePicture;
    // Sends a text message to one recipient; done(sent) runs once. False (done never runs), or unset: this computer
    // cannot send text messages.
    std::function<bool(const QString& recipient, const QString& body, std::function<void(bool sent)> done)> sendTextMessage;
    // The analytics super properties are registered again (default: the application delegate does it).
    std::function<void()> updateSuperProperties;
};

void MivoSetOnboardingHooks(OnboardingHooks hooks);
const OnboardingHooks& MivoGetOnboardingHooks();

// The presenting controller of the hooks, or null.
std::shared_ptr<kit::ViewController> MivoOnboardingPresentingController();

// A page on the service's web host ("/resetPassword", "/privacy"): always https, except on a loopback host
// (the local service and tests).
QUrl MivoServiceWebPageUrl(const QString& path);
