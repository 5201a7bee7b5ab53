# The plug-in: one shared-code library (JUCE + our sources, compiled once) wrapped as VST3 and a
# standalone app by JUCE, and as LV2 by our own shell (cmake/MorraskLv2.cmake). Tests and
# benchmarks link the shared-code target `Morrask` directly.

juce_add_binary_data(MorraskAssets
    NAMESPACE BinaryData
    HEADER_NAME BinaryData.h
    SOURCES ${MORRASK_ASSET_FILES})
set_target_properties(MorraskAssets PROPERTIES POSITION_INDEPENDENT_CODE ON)

# JUCE regenerates the embedded data only when the list of files changes; make a changed asset
# (a new render, new weights) rebuild it too.
add_custom_command(OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_MorraskAssets/JuceLibraryCode/BinaryData.h"
    APPEND DEPENDS ${MORRASK_ASSET_FILES})

# On Linux the update check goes through curl, which the binaries do not link (update/CurlLibrary.h
# opens it at run time), and the standalone offers ALSA and JACK (JUCE opens libjack.so.0 at run
# time, so the app links nothing more and still starts where JACK is absent); on Windows JUCE uses
# WinINet, WASAPI and DirectSound.
if(WIN32)
    set(MORRASK_PLATFORM_DEFINITIONS "")
else()
    set(MORRASK_PLATFORM_DEFINITIONS JUCE_USE_CURL=1 JUCE_ALSA=1 JUCE_JACK=1)
endif()

juce_add_plugin(Morrask
    PRODUCT_NAME "${MORRASK_PRODUCT_NAME}"
    COMPANY_NAME "${MORRASK_COMPANY_NAME}"
    COMPANY_WEBSITE "${MORRASK_COMPANY_WEBSITE}"
    COMPANY_EMAIL "${MORRASK_COMPANY_EMAIL}"
    PLUGIN_MANUFACTURER_CODE ${MORRASK_MANUFACTURER_CODE}
    PLUGIN_CODE ${MORRASK_PLUGIN_CODE}
    VERSION ${PROJECT_VERSION}
    FORMATS VST3 Standalone
    VST3_CATEGORIES Fx
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE
    NEEDS_CURL FALSE
    NEEDS_WEB_BROWSER FALSE)

target_sources(Morrask PRIVATE ${MORRASK_SOURCES})

# The VST3 module hands hosts its own factory, which puts each of JUCE's edit controllers behind a
# proxy that reports nothing back from inside the host's own state load (processor/Vst3Factory.cpp);
# JUCE's entry point is renamed in its own translation unit to make room for it.
set_source_files_properties("${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp"
    PROPERTIES COMPILE_DEFINITIONS GetPluginFactory=MorraskJuceGetPluginFactory)
target_sources(Morrask_VST3 PRIVATE
    ${CMAKE_SOURCE_DIR}/processor/Vst3Factory.cpp
    ${CMAKE_SOURCE_DIR}/processor/Vst3ControllerProxy.cpp
    ${CMAKE_SOURCE_DIR}/processor/DeferredRestartHandler.cpp)
target_include_directories(Morrask_VST3 SYSTEM PRIVATE "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK")
morrask_warnings(Morrask_VST3)

# The app is the framework's plug-in window with our own application class around it (the notice
# when no audio device opens, settings saved as they change).
target_sources(Morrask_Standalone PRIVATE
    ${CMAKE_SOURCE_DIR}/standalone/StandaloneApp.cpp
    ${CMAKE_SOURCE_DIR}/standalone/AudioDeviceNotice.cpp
    ${CMAKE_SOURCE_DIR}/standalone/DisplayCheck.cpp)
target_compile_definitions(Morrask_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
morrask_warnings(Morrask_Standalone)
target_include_directories(Morrask PUBLIC ${CMAKE_SOURCE_DIR} ${MORRASK_GENERATED_DIR})

target_compile_definitions(Morrask
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
        ${MORRASK_PLATFORM_DEFINITIONS}
        JucePlugin_LV2URI="${MORRASK_LV2_URI}"
        MORRASK_UPDATE_SERVICE_URL="${MORRASK_UPDATE_SERVICE_URL}"
        MORRASK_UPDATE_SERVICE_KEY="${MORRASK_UPDATE_SERVICE_KEY}"
        MORRASK_HOME_PAGE_URL="${MORRASK_HOME_PAGE_URL}"
        MORRASK_SITE_NAME="${MORRASK_SITE_NAME}")

# JUCE's modules are interface libraries carrying their sources: linking them PRIVATE compiles
# them into this library once; the include paths and definitions are re-exported by hand so that
# tests, benchmarks and the format wrappers can use JUCE's headers without compiling it again.
target_link_libraries(Morrask
    PRIVATE
        juce::juce_audio_utils
        juce::juce_dsp
        juce::juce_recommended_config_flags
    PUBLIC
        MorraskAssets
        MorraskEngine
        Eigen3::Eigen
        EXPAT::EXPAT)
if(WIN32)
    target_link_libraries(Morrask PUBLIC ${MORRASK_IMAGE_LIBS})
endif()

# JUCE in an AddressSanitizer build is built without instrumentation anyway: such a build may link
# the JUCE objects of a release build instead of compiling JUCE again (MORRASK_JUCE_OBJECTS_FROM,
# the release build folder; GCC's and clang's objects link together). Every build lists its JUCE
# objects and the shared code's definitions and code-generation options; a reusing build checks
# that they match, since both sides read the same JUCE headers and must agree on every layout.
set(MORRASK_JUCE_OBJECTS_FROM "" CACHE PATH "Release build folder whose JUCE objects an AddressSanitizer build links")
set(MORRASK_JUCE_DEFINITIONS "${CMAKE_BINARY_DIR}/juce-definitions.txt")
file(GENERATE OUTPUT "${MORRASK_JUCE_DEFINITIONS}"
    CONTENT "$<JOIN:$<TARGET_PROPERTY:Morrask,COMPILE_DEFINITIONS>;$<FILTER:$<TARGET_PROPERTY:Morrask,COMPILE_OPTIONS>,EXCLUDE,^-O|^-f(no-)?sanitize|^-fno-omit-frame-pointer$>,\n>\n")
if(NOT MORRASK_SANITIZE)
    file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/juce-objects.txt"
        CONTENT "$<JOIN:$<FILTER:$<TARGET_OBJECTS:Morrask>,INCLUDE,/juce_[^/]+/juce_[^/]+\\.cpp\\.o$>,\n>\n")
elseif(MORRASK_JUCE_OBJECTS_FROM)
    if(MORRASK_SANITIZE MATCHES "thread|memory")
        message(FATAL_ERROR "MORRASK_JUCE_OBJECTS_FROM: ${MORRASK_SANITIZE} needs JUCE instrumented")
    endif()
    set(list "${MORRASK_JUCE_OBJECTS_FROM}/juce-objects.txt")
    if(NOT EXISTS "${list}")
        message(FATAL_ERROR "MORRASK_JUCE_OBJECTS_FROM: no ${list} (configure that release build first)")
    endif()
    file(STRINGS "${list}" objects)
    set_source_files_properties(${objects} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
    target_sources(Morrask PRIVATE ${objects})
    foreach(source ${MORRASK_JUCE_MODULE_SOURCES})
        foreach(object ${objects})
            if(object MATCHES "${source}\\.o$")
                set_property(SOURCE ${source} PROPERTY HEADER_FILE_ONLY ON)
            endif()
        endforeach()
    endforeach()
    add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/juce-definitions.checked"
        COMMAND ${CMAKE_COMMAND} -E compare_files "${MORRASK_JUCE_OBJECTS_FROM}/juce-definitions.txt" "${MORRASK_JUCE_DEFINITIONS}"
        COMMAND ${CMAKE_COMMAND} -E touch "${CMAKE_BINARY_DIR}/juce-definitions.checked"
        DEPENDS "${MORRASK_JUCE_OBJECTS_FROM}/juce-definitions.txt" "${MORRASK_JUCE_DEFINITIONS}"
        COMMENT "Checking that the reused JUCE objects were built with these definitions"
        VERBATIM)
    add_custom_target(MorraskJuceDefinitionsMatch DEPENDS "${CMAKE_BINARY_DIR}/juce-definitions.checked")
    add_dependencies(Morrask MorraskJuceDefinitionsMatch)
endif()

# What tests, benchmarks and tools link: the shared code plus its JUCE headers and definitions.
# (The format wrappers get these their own way; exporting them from `Morrask` itself would clash
# with the wrappers' definitions.)
add_library(MorraskCore INTERFACE)
target_link_libraries(MorraskCore INTERFACE Morrask)
target_compile_definitions(MorraskCore INTERFACE $<TARGET_PROPERTY:Morrask,COMPILE_DEFINITIONS>)
target_include_directories(MorraskCore INTERFACE $<TARGET_PROPERTY:Morrask,INCLUDE_DIRECTORIES>)

# Where the built bundles are, for the tools, the tests and the package.
set(MORRASK_VST3_BUNDLE "$<GENEX_EVAL:$<TARGET_PROPERTY:Morrask_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")

morrask_warnings(Morrask)
morrask_arch(Morrask)
foreach(format VST3 Standalone)
    morrask_arch(Morrask_${format})
endforeach()
