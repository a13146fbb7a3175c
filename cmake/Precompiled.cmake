# Precompiled headers: the standard library, Qt and GoogleTest headers that most sources include are parsed once
# per build tree, by two small donor targets, and every C++ target of the project reuses one of them (the tests'
# one adds GoogleTest). kelmora_use_precompiled_headers() at the end of the top-level list applies them, so a
# library, test or tool added later gets them without a line of its own.
#
# clang keeps the absolute paths of a precompiled header's inputs, so objects built with one are cached for their
# own checkout only; scripts/test, which runs from fresh clones, builds its clang tree without them.
#
# Only outside headers go in: they never change with the project, and a project header here would rebuild every
# source when it changed. A donor is built with the fewest compile definitions any user has (Qt's core ones):
# gcc drops a precompiled header whose definitions a user lacks, and clang rejects one whose language options
# differ, so a source with options of its own (set_source_files_properties COMPILE_OPTIONS) compiles without.
option(KELMORA_PCH "Reuse precompiled standard library, Qt and GoogleTest headers in every target" ON)

# The tests' own code (every target that uses GoogleTest, and their header's donor) is compiled at -O1 in a
# release build: their time is spent in the optimised libraries they drive, and -O1 compiles the large test
# sources about a third faster than -O3, which is most of a fresh build's time.
set(KELMORA_TEST_OPTIMIZATION $<$<CONFIG:Release>:-O1>)

set(KELMORA_PCH_HEADERS
    <algorithm> <atomic> <chrono> <cmath> <condition_variable> <cstdint> <cstring> <deque> <functional> <map>
    <memory> <mutex> <optional> <set> <string> <thread> <utility> <vector>
    <QByteArray> <QColor> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QImage>
    <QJsonArray> <QJsonDocument> <QJsonObject> <QJsonValue> <QLoggingCategory> <QPainter> <QPainterPath>
    <QRegularExpression> <QSet> <QString> <QStringList> <QTransform> <QUrl> <QVariantMap>)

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
