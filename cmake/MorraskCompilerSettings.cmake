# Instruction-set baseline of the shipped binaries. x86-64-v2 (SSE4.2, POPCNT) runs on every
# x86-64 machine made in the last fifteen years; a plug-in built for a newer level dies with an
# illegal instruction inside the user's host, taking the whole session down with it.
set(MORRASK_ARCH "x86-64-v2" CACHE STRING "Value passed to -march for our own code and JUCE (empty: compiler default)")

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
endif()

# Coverage instrumentation for the libFuzzer target (clang only); the fuzzer itself is linked
# into that one target.
option(MORRASK_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(MORRASK_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
