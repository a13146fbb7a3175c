# KELMORA_SANITIZE: every target built with AddressSanitizer and UndefinedBehaviorSanitizer, stopping at the
# first error, with assertions kept. KELMORA_SANITIZE=thread builds with ThreadSanitizer instead (clang), optimised,
# with assertions kept; Qt and FFmpeg are not instrumented, so scripts/tsan.supp hides races inside them. KELMORA_FUZZ adds libFuzzer's coverage instrumentation (clang only).
if(KELMORA_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "KELMORA_FUZZ needs clang (CC=clang CXX=clang++)")
    endif()
    set(KELMORA_SANITIZE ON)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(KELMORA_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=thread)
    add_compile_definitions(QT_FORCE_ASSERTS)
    foreach(lang C CXX)
        foreach(config RELEASE RELWITHDEBINFO MINSIZEREL)
            string(REPLACE "-DNDEBUG" "" CMAKE_${lang}_FLAGS_${config} "${CMAKE_${lang}_FLAGS_${config}}")
        endforeach()
    endforeach()
elseif(KELMORA_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g1)
    add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
    # Assertions on: assert() without NDEBUG, and Q_ASSERT although Qt's release builds define QT_NO_DEBUG.
    add_compile_definitions(QT_FORCE_ASSERTS)
    foreach(lang C CXX)
        foreach(config RELEASE RELWITHDEBINFO MINSIZEREL)
            string(REPLACE "-DNDEBUG" "" CMAKE_${lang}_FLAGS_${config} "${CMAKE_${lang}_FLAGS_${config}}")
            # The checking builds compile unoptimised, three times faster under the sanitizers; the tests
            # and kept inputs they run are small. The fuzzers keep the optimiser: they live on speed.
            if(NOT KELMORA_FUZZ)
                string(REGEX REPLACE "-O[0-9s]" "-O0" CMAKE_${lang}_FLAGS_${config} "${CMAKE_${lang}_FLAGS_${config}}")
            endif()
        endforeach()
    endforeach()
endif()
