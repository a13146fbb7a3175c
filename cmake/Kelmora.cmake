# kelmora_library(<target> [AUTOMOC] [DEPS <targets>...])
# A static library of every .cpp and .h in the calling folder. AUTOMOC runs Qt's moc over it: only a target with a
# Q_OBJECT class asks for it, as it costs every target a scan of its headers and a unit of its own.
function(kelmora_library target)
    cmake_parse_arguments(ARG "AUTOMOC" "" "DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    set_target_properties(${target} PROPERTIES AUTOMOC ${ARG_AUTOMOC})
endfunction()

# kelmora_test(<target> [AUTOMOC] [DEPS <targets>...])
# A GoogleTest executable of every .cpp in the calling folder, run headless by CTest; its tests carry the
# executable's name as their label (ctest -L kit_tests), and ctest sums their time per label. Call it after the
# resources folder is added.
function(kelmora_test target)
    cmake_parse_arguments(ARG "AUTOMOC" "" "DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    add_executable(${target} ${sources})
    target_link_libraries(${target} PRIVATE testsupport ${ARG_DEPS})
    set_target_properties(${target} PROPERTIES AUTOMOC ${ARG_AUTOMOC})
    # The screens load the drawn image assets and the filter icons from the build tree: building a test alone
    # builds them too.
    foreach(assets kelmora_image_assets filter_icons)
        if(TARGET ${assets})
            add_dependencies(${target} ${assets})
        endif()
    endforeach()
    gtest_discover_tests(${target}
        DISCOVERY_TIMEOUT 120
        PROPERTIES LABELS ${target} ENVIRONMENT "QT_QPA_PLATFORM=offscreen;MESA_SHADER_CACHE_DISABLE=true")
endfunction()

# OpenCV's split Debian packages ship no CMake config: one interface target `opencv` for the modules we use
# (never highgui, videoio or imgcodecs, which load Qt 5).
find_path(KELMORA_OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
add_library(opencv INTERFACE)
target_include_directories(opencv SYSTEM INTERFACE ${KELMORA_OPENCV_INCLUDE_DIR})
foreach(module core imgproc video calib3d)
    find_library(KELMORA_OPENCV_${module} opencv_${module} REQUIRED)
    target_link_libraries(opencv INTERFACE ${KELMORA_OPENCV_${module}})
endforeach()
