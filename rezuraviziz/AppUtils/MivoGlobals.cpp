/*
 * Keeps the process-wide state of the app utilities in one function-local Globals object: the
 * installed accessors and camera hooks, the shared camera, and caches of the machine name, model
 * name, device class and system version. Lookups of higher-level singletons go through lookUp,
 * which calls the installed std::function or, when none is set, logs the name once and answers
 * null; installing accessors or hooks clears that record, so a later miss is logged again.
 * MivoInitGlobals fills the caches on the main thread, and the atomic device class then drives
 * every slow/fast predicate and the frame and import limits. The camera functions make one shared
 * camera through the hooks and start it only on devices that are not slow.
 */
#include "rezuraviziz/AppUtils/MivoGlobals.h"

#include "platform/base/DeviceInfo.h"
#include "platform/base/Dispatch.h"
#include "platform/services/AudioSession.h"
#include "rezuraviziz/AppUtils/LocalisationManager.h"
#include "rezuraviziz/AppUtils/MivoLog.h"

#include <QFile>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <mutex>

Q_LOGGING_CATEGORY(lcAppUtils, "kelmora.apputils")

namespace {

// Filled on the main thread; the device class and the flags are read from the engine's threads too.
struct Globals {
    QString machineName;
    QString modelName;
    // 0 until MivoDetectDeviceClass runs; class 0 is in none of the slow, very slow or mid-range
    // sets, so an undetected device counts as fast and gets the largest limits.
    std::atomic<int> deviceClass = 0;
    // 0 means "not read yet": MivoGetSystemVersion reads again on every call while the value stays
    // 0, including when the version text parses to 0.
    float systemVersion = 0.0f;
    std::atomic<std::uint8_t> memoryWarningFlag = 0;
    std::atomic<bool> appInBackground = false;
    MivoAppAccessors accessors;
    MivoCameraHooks cameraHooks;
    std::shared_ptr<MivoCamera> sharedCamera;
};

Globals& globals()
{
    // A function-local static is built on first use, and C++ makes that first construction
    // thread-safe.
    static Globals g;
    return g;
}

std::mutex reportedMutex;
QSet<const char*>& reportedAccessors()
{
    // The set compares the pointers, not the text; each caller passes a string literal, so a
    // repeated call from the same site is recognised.
    static QSet<const char*> names;
    return names;
}

// A lookup used before it was installed is logged once, until lookups are installed again.
void reportMissing(const char* name)
{
    // The same lock guards the check, the insert and the clear in forgetReported, so a name is
    // logged at most once between two clears.
    std::lock_guard lock(reportedMutex);
    if (!reportedAccessors().contains(name)) {
        reportedAccessors().insert(name);
        qCWarning(lcAppUtils) << "The app accessor" << name << "was used before it was installed";
    }
}

template<class T>
std::shared_ptr<T> lookUp(const std::function<std::shared_ptr<T>()>& accessor, const char* name)
{
    // The installed accessor may itself answer null, for instance when its owner does not exist
    // yet; that case is passed through without being logged.
    if (accessor)
        return accessor();
    reportMissing(name);
    return nullptr;
}

void forgetReported()
{
    std::lock_guard lock(reportedMutex);
    reportedAccessors().clear();
}

// The classes of the slow and of the very slow devices, which also share their lower limits.
bool isSlowClass(int c) { return c == 1 || c == 2 || c == 4 || c == 5 || c == 8; }
bool isVerySlowClass(int c) { return c == 1 || c == 2 || c == 4 || c == 5; }
bool isMidRangeClass(int c) { return c == 3 || c == 6 || c == 8 || c == 9; }

int deviceClassForMachine(const QString& machine)
{
    // The first entry whose prefix matches wins and only the prefix is compared, so "iPhone5,2"
    // gives class 10 and "iPad2,1" gives class 6.
    static const struct {
        const char* prefix;
        int deviceClass;
    } table[] = {
        {"iPhone2", 4}, {"iPhone3", 8}, {"iPhone4", 9}, {"iPhone5", 10}, {"iPad3", 7}, {"iPad2", 6},
        {"iPod4", 2},   {"iPod5", 3},   {"iPod1", 1},   {"iPod2", 1},    {"iPod3", 1}, {"iPad1", 5},
    };
    for (const auto& entry : table) {
        if (machine.startsWith(QLatin1String(entry.prefix)))
            return entry.deviceClass;
    }
    // Any name not in the table, including the "Unknown" answered when the machine name cannot be
    // read, gets class 11, which is fast and not mid-range.
    return 11;
}

}

void MivoAssertMainThread(const char* function)
{
    // qFatal ends the process, so a call from another thread does not return.
    if (!base::isMainThread())
        qFatal("%s must run on the main thread", function);
}

void MivoSetAppAccessors(MivoAppAccessors accessors)
{
    // All five lookups are replaced together; a field left empty in accessors turns that getter
    // into a logged null.
    globals().accessors = std::move(accessors);
    forgetReported();
}

std::shared_ptr<AppDelegate> MivoGetAppDelegate() { return lookUp(globals().accessors.appDelegate, "appDelegate"); }
std::shared_ptr<AppHost> MivoGetAppHost() { return lookUp(globals().accessors.appHost, "appHost"); }
std::shared_ptr<AppData> MivoGetAppData() { return lookUp(globals().accessors.appData, "appData"); }
std::shared_ptr<AppUser> MivoGetCurrentUser() { return lookUp(globals().accessors.currentUser, "currentUser"); }
std::shared_ptr<InterfaceState> MivoGetInterfaceState()
{
    return lookUp(globals().accessors.interfaceState, "interfaceState");
}

void MivoSetCameraHooks(MivoCameraHooks hooks)
{
    globals().cameraHooks = std::move(hooks);
    forgetReported();
}

void MivoStartSharedCamera()
{
    Globals& g = globals();
    // Does nothing once a camera exists, even one made by MivoMakeSharedCamera; a camera made that
    // way is not started here.
    if (g.sharedCamera)
        return;
    // Without a make hook the miss is logged once under "camera" and the camera stays null.
    if (!g.cameraHooks.make) {
        reportMissing("camera");
        return;
    }
    g.sharedCamera = g.cameraHooks.make();
    // make may answer null, and startRunning is optional; on a slow device the camera is made but
    // left stopped.
    if (g.sharedCamera && !MivoIsSlowDevice() && g.cameraHooks.startRunning)
        g.cameraHooks.startRunning(*g.sharedCamera);
}

void MivoMakeSharedCamera()
{
    Globals& g = globals();
    // Unlike MivoStartSharedCamera, a missing make hook is not logged here.
    if (!g.sharedCamera && g.cameraHooks.make)
        g.sharedCamera = g.cameraHooks.make();
}

void MivoStopSharedCamera()
{
    Globals& g = globals();
    // A stop needs the camera and both the isRunning and the stopRunning hooks; if either hook is
    // missing nothing is stopped.
    if (g.sharedCamera && g.cameraHooks.isRunning && g.cameraHooks.stopRunning && g.cameraHooks.isRunning(*g.sharedCamera))
        g.cameraHooks.stopRunning(*g.sharedCamera);
}

std::shared_ptr<MivoCamera> MivoGetSharedCamera()
{
    // Getting the camera can therefore make it and, on a device that is not slow, start it.
    MivoStartSharedCamera();
    return globals().sharedCamera;
}

QString MivoGetLocalizedText(int textId)
{
    return LocalisationManager::defaultManager().translate(textId);
}

void MivoInitGlobals()
{
    MivoAssertMainThread("MivoInitGlobals");
    // The temporary path is refreshed before the other caches; the names are cached once, while
    // the device class is recomputed on every call.
    MivoRecacheTempPath();
    MivoGetMachineName();
    MivoGetModelName();
    MivoDetectDeviceClass();
    MivoGetSystemVersion();
}

QString MivoGetSysctlString(const char* name)
{
    const QString key = QString::fromUtf8(name);
    QString value;
    // hw.machine and hw.model come from the platform layer; any other name must be dot-separated
    // words of letters, digits and underscores, so it can contain no slash and no empty component
    // before it becomes a /proc/sys path.
    if (key == QLatin1String("hw.machine")) {
        value = base::machineName();
    } else if (key == QLatin1String("hw.model")) {
        value = base::modelName();
    } else if (static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9_]+(\\.[A-Za-z0-9_]+)*$"));
               valid.match(key).hasMatch()) {
        // The Linux form of the other kernel values: /proc/sys/kernel/ostype for "kernel.ostype".
        QFile file(QStringLiteral("/proc/sys/") + QString(key).replace(QLatin1Char('.'), QLatin1Char('/')));
        if (file.open(QIODevice::ReadOnly))
            value = QString::fromUtf8(file.read(4096)).trimmed();
    }
    // A missing file, an unreadable file, a rejected name or an empty value all give "Unknown", so
    // the result is never empty.
    return value.isEmpty() ? QStringLiteral("Unknown") : value;
}

QString MivoGetMachineName()
{
    QString& name = globals().machineName;
    // The test is isNull, not isEmpty: after the first read the name is at least "Unknown", so it
    // is read only once until reset.
    if (name.isNull())
        name = MivoGetSysctlString("hw.machine");
    return name;
}

QString MivoGetModelName()
{
    QString& name = globals().modelName;
    if (name.isNull())
        name = MivoGetSysctlString("hw.model");
    return name;
}

void MivoDetectDeviceClass()
{
    // The machine name is read again here rather than taken from the cache.
    globals().deviceClass = deviceClassForMachine(MivoGetSysctlString("hw.machine"));
}

int MivoDeviceClass() { return globals().deviceClass; }

bool MivoIsTallScreenDevice()
{
    const int c = MivoDeviceClass();
    // Only classes 3 and 10 are tall; that choice sets the 568-point height below.
    return c == 3 || c == 10;
}

QSizeF MivoGetScreenSize()
{
    return QSizeF(320, MivoIsTallScreenDevice() ? 568 : 480);
}

bool MivoIsSlowDevice() { return isSlowClass(MivoDeviceClass()); }
// Fast is the exact negation of slow, so each device is one or the other.
bool MivoIsFastDevice() { return !isSlowClass(MivoDeviceClass()); }
bool MivoIsVerySlowDevice() { return isVerySlowClass(MivoDeviceClass()); }
bool MivoIsMidRangeDevice() { return isMidRangeClass(MivoDeviceClass()); }

float MivoGetMaxCineDuration() { return 6.0f; }

int MivoGetMaxCineFrames()
{
    const int c = MivoDeviceClass();
    // Worked: class 1 gives 80 frames, class 8 (not very slow but mid-range) gives 120, and
    // classes 10, 11 or 0 give 150.
    return isVerySlowClass(c) ? 80 : isMidRangeClass(c) ? 120 : 150;
}

int MivoGetMaxImportImages() { return isVerySlowClass(MivoDeviceClass()) ? 30 : 70; }
int MivoGetMaxImagesForTransitions() { return isVerySlowClass(MivoDeviceClass()) ? 5 : 10; }

float MivoGetSystemVersion()
{
    float& version = globals().systemVersion;
    if (version == 0.0f) {
        // The leading number of the version text, as "6.1" of "6.1.3".
        static const QRegularExpression leading(QStringLiteral("^\\s*[+-]?(\\d+(\\.\\d*)?|\\.\\d+)"));
        // Worked: "6.1.3" matches "6.1" and gives 6.1f; text without a leading number captures an
        // empty string, which gives 0 and is read again next time.
        version = leading.match(base::systemVersion()).captured(0).trimmed().toFloat();
    }
    return version;
}

bool MivoIsIOS6OrLater() { return MivoGetSystemVersion() >= 6.0f; }
bool MivoIsIOS7OrLater() { return MivoGetSystemVersion() >= 7.0f; }

bool MivoIsSoundEnabled() { return true; }

bool MivoIsConnectedToNetwork()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    // True when at least one interface is up, running, not loopback and has at least one address;
    // an empty interface list gives false.
    return std::any_of(interfaces.begin(), interfaces.end(), [](const QNetworkInterface& interface) {
        const auto flags = interface.flags();
        return flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning)
            && !flags.testFlag(QNetworkInterface::IsLoopBack) && !interface.addressEntries().isEmpty();
    });
}

void MivoSetMemoryWarningFlag(std::uint8_t flag)
{
    globals().memoryWarningFlag = flag;
}

void MivoSetAppInBackground(bool inBackground)
{
    globals().appInBackground = inBackground;
}

bool MivoIsAppInBackground()
{
    return globals().appInBackground;
}

void MivoSetupAudioSession()
{
    services::AudioSession& session = services::AudioSession::shared();
    QString error;
    // The category is set before the mixing option and the activation; a failed step is logged and
    // the following steps still run.
    if (!session.setCategory(services::AudioSession::Category::PlayAndRecord, &error))
        qCWarning(lcAppUtils).noquote() << "AVAudioSession setCategory failed:" << error;
    if (!session.setMixWithOthers(true, &error))
        qCWarning(lcAppUtils).noquote()
            << "AudioSessionSetProperty(kAudioSessionProperty_OverrideCategoryMixWithOthers) failed:" << error;
    session.setDuckOthers(true);
    // The route is sent to the speaker only when no headphone route is found.
    if (!MivoAreHeadphonesPlugged())
        session.overrideRouteToSpeaker();
    if (!session.setActive(true, &error))
        qCWarning(lcAppUtils).noquote() << "AVAudioSession setActive:YES failed:" << error;
}

bool MivoAreHeadphonesPlugged()
{
    const QString route = services::AudioSession::shared().currentRouteName();
    // Case-sensitive: "Headphones" gives true, "headphones" and "Speaker" give false, and a null
    // route gives false.
    return !route.isNull() && route.contains(QLatin1String("Head"), Qt::CaseSensitive);
}

QString MivoGetExternalAppNameKey() { return QStringLiteral("KelmoraKeyAppName"); }
QString MivoGetExternalAppCallbackUrlKey() { return QStringLiteral("KelmoraKeyCallbackUrl"); }
QString MivoGetExternalAppAppleIdKey() { return QStringLiteral("KelmoraKeyAppAppleId"); }

void MivoResetGlobalsForTesting()
{
    Globals& g = globals();
    // Null strings, not empty ones, so MivoGetMachineName and MivoGetModelName read again.
    g.machineName = QString();
    g.modelName = QString();
    g.deviceClass = 0;
    g.systemVersion = 0.0f;
    g.memoryWarningFlag = 0;
    g.appInBackground = false;
    g.accessors = {};
    g.cameraHooks = {};
    // The record of logged names is cleared with the lookups, so a test that omits one sees its
    // warning again.
    forgetReported();
    g.sharedCamera.reset();
    MivoRecacheTempPath();
}
