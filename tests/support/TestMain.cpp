#include "platform/base/ArchiveWriter.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <link.h>
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define KELMORA_LEAK_CHECK 1
#endif
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// True once a test has made a GL context: Mesa's driver (".../dri/swrast_dri.so") is then in the process.
bool gpuDriverLoaded()
{
    bool found = false;
    dl_iterate_phdr([](dl_phdr_info* info, std::size_t, void* data) {
        if (info->dlpi_name && std::strstr(info->dlpi_name, "_dri.so")) {
            *static_cast<bool*>(data) = true;
            return 1;
        }
        return 0;
    }, &found);
    return found;
}

}

// Every test binary runs inside one offscreen GUI application, like the app's own main thread.
int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int result = 0;
    {
        QGuiApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("kelmora-tests"));
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
        // Saves started as the last fixture went hand their results to the main queue: they end while it is there.
        base::ArchiveWriter::waitForWrites();
        // The verdict is in. Where the software GL driver was used, leave without the process's exit handlers:
        // the driver's own exit handlers race with its rasteriser threads and can abort a binary whose tests
        // all passed. Every other binary tears down in full, so faults at exit show as failures.
        if (gpuDriverLoaded()) {
#ifdef KELMORA_LEAK_CHECK
            // Leaving this way skips the leak check at exit: it runs here, where only what nothing reaches shows.
            if (__lsan_do_recoverable_leak_check() != 0 && result == 0)
                result = 1;
#endif
            std::fflush(nullptr);
            std::_Exit(result);
        }
    }
    return result;
}
