# Precompiled headers: the standard library, Qt and GoogleTest headers that most sources include are parsed once
# per build tree, by two small donor targets, and every C++ target of the project reuses one of them (the tests'
# one adds GoogleTest). kelmora_use_precompiled_headers() at the end of the top-level list applies them, so a
# library, test or tool added later gets them without a line of its own.
#
# The project builds with clang (scripts/test names it). Qt's and GoogleTest's inline functions use thousands of
# templates; a compiler instantiates them at the end of every unit that includes the headers, used or not. clang
# does that once, inside the precompiled header (-fpch-instantiate-templates), and reads the header lazily, so a
# unit pays only for what it uses. gcc writes its precompiled header before it instantiates anything: each of
# its units instantiates them all again and maps the whole header (about 170 MB), some 1.3 to 2 s of processor
# time for an empty unit against 0.3 s with clang. A gcc tree still builds, at that price.
#
# clang keeps the absolute paths of a precompiled header's inputs, so objects built with one are cached for their
# own checkout only: a fresh clone compiles cold.
#
# Only outside headers go in: they never change with the project, and a project header here would rebuild every
# source when it changed. A donor is built with the fewest compile definitions any user has (Qt's core ones):
# gcc drops a precompiled header whose definitions a user lacks, and clang rejects one whose language options
# differ, so a source with options of its own (set_source_files_properties COMPILE_OPTIONS) compiles without.
option(KELMORA_PCH "Reuse precompiled standard library, Qt and GoogleTest headers in every target" ON)

# The tests' own code (every target that uses GoogleTest, and their header's donor) is compiled unoptimised in a
# release build: their time is spent in the optimised libraries they drive, and the large screen tests, most of a
# fresh build's time, compile in about half the time they take at -O1.
set(KELMORA_TEST_OPTIMIZATION $<$<CONFIG:Release>:-O0>)

set(KELMORA_PCH_HEADERS
    <algorithm> <atomic> <chrono> <cmath> <condition_variable> <cstdint> <cstring> <deque> <functional> <map>
    <memory> <mutex> <optional> <set> <string> <thread> <utility> <vector>
    <QByteArray> <QColor> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QImage>
    <QJsonArray> <QJsonDocument> <QJsonObject> <QJsonValue> <QLoggingCategory> <QPainter> <QPainterPath>
    <QRegularExpression> <QSet> <QString> <QStringList> <QTransform> <QUrl> <QVariantMap>)

# clang reads its precompiled header lazily and instantiates its templates once, inside it: a header that a unit does
# not use costs that unit nothing. So for clang the header holds every outside header the project includes (but
# Qt's DBus and Positioning ones, whose folders not every target has), and no unit parses Qt's event, text, font or
# network headers again. gcc maps and instantiates the whole header in every unit: it keeps the short list above.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    list(APPEND KELMORA_PCH_HEADERS
    <array> <cerrno> <charconv> <climits> <compare> <csignal> <cstdarg> <cstddef> <cstdio> <cstdlib> <ctime>
    <exception> <filesystem> <fstream> <future> <initializer_list> <iostream> <iterator> <limits> <list> <new>
    <numbers> <numeric> <ostream> <random> <shared_mutex> <span> <sstream> <stdexcept> <string_view>
    <type_traits> <typeinfo> <unordered_map> <unordered_set> <variant> <QAbstractEventDispatcher>
    <QAbstractTextDocumentLayout> <QBrush> <QBuffer> <QCache> <QCborArray> <QCborMap> <QCborStreamReader>
    <QCborValue> <QClipboard> <QCommandLineParser> <QCryptographicHash> <QDeadlineTimer> <QDebug>
    <QDesktopServices> <QDirIterator> <QEasingCurve> <QElapsedTimer> <QEventLoop> <QFlags> <QFont>
    <QFontDatabase> <QFontInfo> <QFontMetricsF> <QGuiApplication> <QHostAddress> <QHttpMultiPart> <QImageReader>
    <QInputMethod> <QInputMethodEvent> <QInputMethodQueryEvent> <QJsonParseError> <QKeyEvent> <QLineF>
    <QLinearGradient> <QList> <QLocalServer> <QLocalSocket> <QLocale> <QMap> <QMessageAuthenticationCode>
    <QMimeData> <QMimeDatabase> <QMouseEvent> <QNativeGestureEvent> <QNetworkAccessManager>
    <QNetworkInformation> <QNetworkInterface> <QNetworkReply> <QNetworkRequest> <QObject> <QPair> <QPoint>
    <QPointF> <QPointer> <QPointingDevice> <QProcess> <QRadialGradient> <QRandomGenerator> <QRasterWindow>
    <QRawFont> <QRect> <QRectF> <QRegion> <QRgb> <QSaveFile> <QScopeGuard> <QScreen> <QSize> <QSizeF>
    <QSocketNotifier> <QStandardPaths> <QStorageInfo> <QStringDecoder> <QTcpServer> <QTcpSocket> <QTemporaryDir>
    <QTemporaryFile> <QTextBlock> <QTextBoundaryFinder> <QTextDocument> <QTextFragment> <QTextImageFormat>
    <QTextLayout> <QThread> <QThreadPool> <QTimeZone> <QTimer> <QUrlQuery> <QUuid> <QVariant> <QWheelEvent>
    <QWindow> <QXmlStreamReader>)
endif()

if(NOT KELMORA_PCH)
    function(kelmora_use_precompiled_headers)
    endfunction()
    return()
endif()

# gcc drops a precompiled header when a user defines a macro it read differently, and FFmpeg's flags bring
# -D_REENTRANT to the targets above the media library: every target compiles as threaded code (-pthread defines
# it), so that all of them share one set of definitions.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-pthread)
endif()

# clang stamps a precompiled header with its inputs' times unless told not to; without the stamp the compiler
# cache can reuse the objects built with it in another checkout.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(KELMORA_PCH_OPTIONS -Xclang -fno-pch-timestamp)
endif()

set(KELMORA_PCH_STUB ${PROJECT_BINARY_DIR}/kelmora_pch_stub.cpp)
file(CONFIGURE OUTPUT ${KELMORA_PCH_STUB} CONTENT "// The precompiled headers' donor targets compile this.\n")

# kelmora_pch_donor(<target> <link libraries>...): a static library that only builds the precompiled header.
function(kelmora_pch_donor target)
    add_library(${target} STATIC ${KELMORA_PCH_STUB})
    target_link_libraries(${target} PRIVATE ${ARGN})
    # The headers of Qt's Gui and Network modules without their definitions, which not every user has.
    target_include_directories(${target} SYSTEM PRIVATE
        $<TARGET_PROPERTY:Qt6::Gui,INTERFACE_INCLUDE_DIRECTORIES>
        $<TARGET_PROPERTY:Qt6::Network,INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_options(${target} PRIVATE ${KELMORA_PCH_OPTIONS})
    set_target_properties(${target} PROPERTIES PCH_INSTANTIATE_TEMPLATES ON)
endfunction()

kelmora_pch_donor(kelmora_pch Qt6::Core)
target_precompile_headers(kelmora_pch PRIVATE ${KELMORA_PCH_HEADERS})
kelmora_pch_donor(kelmora_pch_tests Qt6::Core GTest::gtest)
target_precompile_headers(kelmora_pch_tests PRIVATE ${KELMORA_PCH_HEADERS} <gtest/gtest.h>)
target_compile_options(kelmora_pch_tests PRIVATE ${KELMORA_TEST_OPTIMIZATION})

# Lists every target defined in <folder> and below into <out>.
function(kelmora_targets_below folder out)
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(folders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS folders)
        kelmora_targets_below(${sub} below)
        list(APPEND targets ${below})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(kelmora_use_precompiled_headers)
    kelmora_targets_below(${PROJECT_SOURCE_DIR} targets)
    foreach(target IN LISTS targets)
        if(target MATCHES "^kelmora_pch")
            continue()
        endif()
        get_target_property(type ${target} TYPE)
        # Qt's resource and plugin object libraries compile one generated source each.
        if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
            continue()
        endif()
        get_target_property(sources ${target} SOURCES)
        get_target_property(folder ${target} SOURCE_DIR)
        set(has_cxx OFF)
        foreach(source IN LISTS sources)
            if(source MATCHES "\\.(cpp|cc|cxx)$")
                set(has_cxx ON)
                get_source_file_property(options ${source} DIRECTORY ${folder} COMPILE_OPTIONS)
                if(options)
                    set_source_files_properties(${source} DIRECTORY ${folder} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
                endif()
            endif()
        endforeach()
        if(NOT has_cxx)
            continue()
        endif()
        get_target_property(links ${target} LINK_LIBRARIES)
        if(links MATCHES "(^|;)(testsupport|GTest::[a-z_]+)(;|$)")
            target_precompile_headers(${target} REUSE_FROM kelmora_pch_tests)
            target_compile_options(${target} PRIVATE ${KELMORA_TEST_OPTIMIZATION})
        else()
            target_precompile_headers(${target} REUSE_FROM kelmora_pch)
        endif()
        target_compile_options(${target} PRIVATE ${KELMORA_PCH_OPTIONS})
        # The compiler cache preprocesses the headers' text: every user needs the folders they are found in.
        target_include_directories(${target} SYSTEM PRIVATE
            $<TARGET_PROPERTY:Qt6::Gui,INTERFACE_INCLUDE_DIRECTORIES>
            $<TARGET_PROPERTY:Qt6::Network,INTERFACE_INCLUDE_DIRECTORIES>)
    endforeach()
endfunction()
