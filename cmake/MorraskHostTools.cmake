# A small VST3 host: the command-line renderer and the hosted-plug-in tests load the built bundle
# through it, exactly as a host would. Its JUCE build (with VST3 hosting switched on) is compiled
# once into this library and shared by both.
add_library(MorraskHost STATIC
    tools/host/HostedPlugin.cpp
    tools/host/WavRenderer.cpp)
target_include_directories(MorraskHost PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(MorraskHost
    PRIVATE
        juce::juce_audio_processors
        juce::juce_audio_formats
        juce::juce_recommended_config_flags
    PUBLIC
        ${MORRASK_IMAGE_LIBS})
target_compile_definitions(MorraskHost PUBLIC
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=0
    JUCE_USE_CURL=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_STANDALONE_APPLICATION=1)
target_compile_definitions(MorraskHost INTERFACE $<TARGET_PROPERTY:MorraskHost,COMPILE_DEFINITIONS>)
target_include_directories(MorraskHost INTERFACE $<TARGET_PROPERTY:MorraskHost,INCLUDE_DIRECTORIES>)
set_target_properties(MorraskHost PROPERTIES POSITION_INDEPENDENT_CODE ON)
morrask_warnings(MorraskHost)
morrask_arch(MorraskHost)

add_executable(morrask-render tools/host/RenderMain.cpp)
target_link_libraries(morrask-render PRIVATE MorraskHost)
morrask_warnings(morrask-render)
add_dependencies(morrask-render Morrask_VST3)

target_compile_definitions(morrask-render PRIVATE
    MORRASK_DEFAULT_PLUGIN="${MORRASK_VST3_BUNDLE}"
    MORRASK_BUILT_RENDERER="$<TARGET_FILE:morrask-render>")
