#pragma once

#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "rezuraviziz/AppUtils/MivoServiceUrls.h"

#include <QSizeF>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

// The app's singletons live in higher libraries: the application delegate in the shell (and what the areas ask
// of it, AppHost, in appstate), AppData and AppUser in the model, the camera in the creation workflow. Their owners
// install the lookups below.
class AppDelegate;
class AppData;
class AppHost;
class AppUser;
class InterfaceState;
class MivoCamera;

// How the accessors reach the singletons; the application delegate installs them at launch. An accessor
// whose lookup is not installed, or whose owner does not exist yet, answers null.
struct MivoAppAccessors {
    std::function<std::shared_ptr<AppDelegate>()> appDelegate;
    std::function<std::shared_ptr<AppHost>()> appHost;
    std::function<std::shared_ptr<AppData>()> appData;
    std::function<std::shared_ptr<AppUser>()> currentUser;
    std::function<std::shared_ptr<InterfaceState>()> interfaceState;
};
void MivoSetAppAccessors(MivoAppAccessors accessors);

// Main thread; none of them creates anything.
std::shared_ptr<AppDelegate> MivoGetAppDelegate();   // for the shell; the areas ask MivoGetAppHost()
std::shared_ptr<AppHost> MivoGetAppHost();
std::shared_ptr<AppData> MivoGetAppData();
std::shared_ptr<AppUser> MivoGetCurrentUser();   // the signed-in or anonymous user of AppData
std::shared_ptr<InterfaceState> MivoGetInterfaceState();

// How the one shared camera is made and started; the creation workflow installs them at launch.
struct MivoCameraHooks {
    std::function<std::shared_ptr<MivoCamera>()> make;
    std::function<void(MivoCamera&)> startRunning;
    std::function<bool(MivoCamera&)> isRunning;
    std::function<void(MivoCamera&)> stopRunning;
};
void MivoSetCameraHooks(MivoCameraHooks hooks);

// Makes the shared camera once and starts it unless the device is slow; later calls do nothing.
void MivoStartSharedCamera();
// Makes the shared camera once without starting it: the screen that records starts it when it shows.
void MivoMakeSharedCamera();
// Stops the shared camera when it exists and runs; it is never made here.
void MivoStopSharedCamera();
// The shared camera, made (and started) first when needed; null while no hooks are installed.
std::shared_ptr<MivoCamera> MivoGetSharedCamera();

// The numbered UI text of id (0...269), or a null QString for an id without text.
QString MivoGetLocalizedText(int textId);

// Fills the caches below; called at launch and at every activation. Main thread only (checked: a call from
// another thread stops the process).
void MivoInitGlobals();

// A kernel value by sysctl name ("hw.machine", "hw.model", "kernel.ostype"); "Unknown" when there is none.
QString MivoGetSysctlString(const char* name);
// The hardware model ("iPhone5,2") and its marketing name, read once and kept.
QString MivoGetMachineName();
QString MivoGetModelName();

// Classifies the device from the machine name: 1 to 11, 0 before the first detection.
void MivoDetectDeviceClass();
int MivoDeviceClass();

// The predicates and limits of the device class; they read one word and may be called from any thread.
bool MivoIsTallScreenDevice();
// The main screen's size in points: the phone-sized window, 320 x 568 on a tall-screen device class and
// 320 x 480 otherwise. Any thread (the engine reads it while rendering).
QSizeF MivoGetScreenSize();
bool MivoIsSlowDevice();
bool MivoIsFastDevice();
bool MivoIsVerySlowDevice();
bool MivoIsMidRangeDevice();
float MivoGetMaxCineDuration();
int MivoGetMaxCineFrames();
int MivoGetMaxImportImages();
int MivoGetMaxImagesForTransitions();

// The system version as a number (6.1 for "6.1.3"), read once and kept.
float MivoGetSystemVersion();
bool MivoIsIOS6OrLater();
bool MivoIsIOS7OrLater();

// Movie generation copies and processes sound.
bool MivoIsSoundEnabled();
// A network interface other than loopback is up with an address now.
bool MivoIsConnectedToNetwork();
void MivoSetMemoryWarningFlag(std::uint8_t flag);
// The application is in the background (the window minimised): set by the application delegate, read from any
// thread. No GPU filter engine is made meanwhile.
void MivoSetAppInBackground(bool inBackground);
bool MivoIsAppInBackground();

// Sets up the shared audio session once at launch; each failed step is logged and the next still runs.
void MivoSetupAudioSession();
// The current audio route's name contains "Head" (Headphone, HeadsetInOut).
bool MivoAreHeadphonesPlugged();

// Keys of the dictionary that records the application that sent a movie to import.
QString MivoGetExternalAppNameKey();
QString MivoGetExternalAppCallbackUrlKey();
QString MivoGetExternalAppAppleIdKey();

// Tests only: empties every cache (device class 0, names and version unread), refreshes the temporary path
// and drops the shared camera, the camera hooks and the accessors.
void MivoResetGlobalsForTesting();
