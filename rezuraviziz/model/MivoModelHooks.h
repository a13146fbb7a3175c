#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class AppDelegateListener;
class ContactsSource;
class InterfaceStateRecords;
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
    std::function<void(const QString&, const QVariantMap&)> trackEvent;          // nothing
    std::function<void(const QVariantMap&)> registerSuperProperties;             // nothing
    std::function<std::shared_ptr<InterfaceStateRecords>()> interfaceState;      // null
    std::function<void(std::weak_ptr<AppDelegateListener>)> addListener;         // nothing
    std::function<void(const AppDelegateListener*)> removeListener;              // nothing
    std::function<std::shared_ptr<ContactsSource>()> contactsSource;             // null
    std::function<void()> clearImageCache;                                       // nothing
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
// Sends one analytics event through the application delegate.
void MivoTrackEvent(const QString& name, const QVariantMap& properties = {});
// Registers properties that the analytics client adds to every later event.
void MivoRegisterSuperPropertiesWithAnalytics(const QVariantMap& properties);
// The shell's interface state, or null before it exists.
std::shared_ptr<InterfaceStateRecords> MivoGetInterfaceStateRecords();
// Joins or leaves the application delegate's listener list (held without ownership).
void MivoAddAppDelegateListener(std::weak_ptr<AppDelegateListener> listener);
void MivoRemoveAppDelegateListener(const AppDelegateListener* listener);
// Empties the image download cache in memory and on disk, so that no screen shows a replaced picture.
void MivoClearImageCache();
// The address book, or null when none is installed.
std::shared_ptr<ContactsSource> MivoGetContactsSource();
