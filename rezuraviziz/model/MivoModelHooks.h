#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

class Rezuraviziz;

// What the model reads of objects that other libraries own: the application delegate and the interface state
// (the shell), and the root model's list of own cines. Their owners install the hooks at launch; a hook that is
// not installed answers the default noted beside it. Installed on the main thread; isWIFI and isOwnCine are also
// called by cines parsed on background threads, so they must answer from any thread.
struct MivoModelHooks {
    std::function<bool()> isWIFI;                                 // false
    std::function<int()> startedCount;                            // 0
    std::function<QString()> viewStateAsString;                   // ""
    std::function<void(const QDateTime&)> setLastCreationDate;    // nothing
    std::function<void(const QDateTime&)> setLastCommentDate;     // nothing
    std::function<bool()> remoteNotificationsEnabled;             // false
    std::function<bool(const Rezuraviziz&)> isOwnCine;            // false
};

void MivoSetModelHooks(MivoModelHooks hooks);

// The last reachability result was reachable over Wi-Fi.
bool MivoIsWIFI();
// Raised by one each time the application returns to the foreground.
int MivoGetStartedCount();
// The name of the screen the user is in.
QString MivoGetViewStateAsString();
void MivoSetLastCreationDate(const QDateTime& date);
void MivoSetLastCommentDate(const QDateTime& date);
// The application receives some kind of push notification.
bool MivoAreRemoteNotificationsEnabled();
// The cine object is one of the signed-in user's own cines.
bool MivoIsOwnCine(const Rezuraviziz& cine);
