#pragma once

#include <QString>

#include <functional>

struct RootScreens;

// Connects this area to the application: the intro the root lays over a signed-out app and the settings it
// presents from the you tab, both reporting to the root; the intro's background feed, the people area's
// find-friends flow after a sign-in and its find-friends screen from settings, the liked cines feed, and the
// verification text message through the desktop's handler of sms: addresses.
void MivoConnectOnboardingScreens(RootScreens& screens);

// Sends one text message through the shared text message composer. False, without a word and without done running,
// when the computer has no handler for text messages.
bool MivoSendTextMessageThroughDesktop(const QString& recipient, const QString& body, std::function<void(bool sent)> done);
