# The target's architecture, the one condition the build's x86-only and ARM-only parts follow.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
    set(MORRASK_TARGET_ARM64 TRUE)
else()
    set(MORRASK_TARGET_ARM64 FALSE)
endif()

# Instruction-set baseline of the shipped binaries. x86-64-v2 (SSE4.2, POPCNT) runs on every
# x86-64 machine made in the last fifteen years; a plug-in built for a newer level dies with an
# illegal instruction inside the user's host, taking the whole session down with it. ARMv8.0-A
# runs on every 64-bit ARM board (the Raspberry Pi 4's Cortex-A72 is one).
if(MORRASK_TARGET_ARM64)
    set(MORRASK_ARCH "armv8-a" CACHE STRING "Value passed to -march for our own code and JUCE (empty: compiler default)")
    # GCC fuses a * b + c into one rounding on ARM even in ISO mode; x86-64-v2 has no fused
    # multiply-add. Unfused everywhere but in the network step, so that parameter values (JUCE
    # snaps them to their steps), saved states and the LV2 description come out bit for bit as
    # on x86-64.
    add_compile_options(-ffp-contract=off)
else()
    set(MORRASK_ARCH "x86-64-v2" CACHE STRING "Value passed to -march for our own code and JUCE (empty: compiler default)")
endif()

# Each binary names only the libraries it calls itself, none that a dependency's dependency needs:
# fewer names the user's system must have.
if(NOT WIN32)
    add_link_options(LINKER:--as-needed)
endif()

# Warnings for our own code only: JUCE's sources carry their own (see morrask_quiet_juce).
function(morrask_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

function(morrask_arch target)
    if(MORRASK_ARCH)
        target_compile_options(${target} PRIVATE -march=${MORRASK_ARCH})
    endif()
endfunction()

# JUCE's module sources are compiled inside our targets and so get our warning flags. GCC 12
# reports -Wdangling-pointer inside juce_ListenerList.h and a deprecated CURLINFO use there;
# silence warnings for JUCE's own translation units alone (source properties are per directory,
# and every target that compiles JUCE is created in the top-level one).
file(GLOB MORRASK_JUCE_MODULE_SOURCES "${JUCE_MODULES_DIR}/*/*.cpp" "/usr/share/juce/modules/*/*.cpp")
set_source_files_properties(${MORRASK_JUCE_MODULE_SOURCES} PROPERTIES COMPILE_OPTIONS "-w")

set(MORRASK_SANITIZE "" CACHE STRING "Sanitizers for the test build, e.g. address,undefined or thread")
if(MORRASK_SANITIZE)
    add_compile_options(-fsanitize=${MORRASK_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${MORRASK_SANITIZE})
    # AddressSanitizer and UndefinedBehaviorSanitizer report nothing false about code built without
    # them, and their run time still watches every allocation, free and mem*/str* call JUCE makes.
    # JUCE's own sources are built plain, without the fuzzer's coverage too (all of ours, and the
    # JUCE templates and inline functions it instantiates, stay instrumented): that more than halves
    # the build. ThreadSanitizer must see every access and atomic, so with it everything is.
    if(NOT MORRASK_SANITIZE MATCHES "thread|memory")
        set_property(SOURCE ${MORRASK_JUCE_MODULE_SOURCES} APPEND PROPERTY COMPILE_OPTIONS -fno-sanitize=all)
    endif()
endif()

# The build type of the sanitizer builds: lightly optimised, no debug info. Not Release, to which
# JUCE's recommended flags add -O3 (a third more compile time once instrumented).
# (CMake makes the cache entries empty at project(): an empty one means this default.)
foreach(lang C CXX)
    if(NOT CMAKE_${lang}_FLAGS_SANITIZE)
        set(CMAKE_${lang}_FLAGS_SANITIZE "-O1 -DNDEBUG")
    endif()
endforeach()

# Coverage instrumentation for the libFuzzer target (clang only); the fuzzer itself is linked
# into that one target.
option(MORRASK_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(MORRASK_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
