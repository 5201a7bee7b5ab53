set(MORRASK_SOURCES
    engine/FuzzEngine.cpp
    processor/FlexyParameter.cpp
    processor/SavedState.cpp
    processor/HostBypass.cpp
    processor/HostStateCall.cpp
    processor/DirtHornAudioProcessor.cpp
    editor/EditorFonts.cpp
    editor/HheaMetricsTypeface.cpp
    editor/SpriteKnobLookAndFeel.cpp
    editor/MainLookAndFeel.cpp
    editor/SmallTextOverlay.cpp
    editor/KnobReadout.cpp
    editor/StatusLed.cpp
    editor/RepaintFallback.cpp
    editor/UpdateOverlay.cpp
    editor/BaseEditorComponent.cpp
    editor/DirtHornComponent.cpp
    editor/TopMenuComponent.cpp
    editor/DirtHornAudioProcessorEditor.cpp
    update/UpdateCheck.cpp)
if(NOT WIN32)
    list(APPEND MORRASK_SOURCES update/CurlLibrary.cpp)
endif()
list(TRANSFORM MORRASK_SOURCES PREPEND "${CMAKE_SOURCE_DIR}/")

# Everything in assets/ that the module embeds; the identifiers follow the file names.
file(GLOB MORRASK_ASSET_FILES CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/assets/*.bin"
    "${CMAKE_SOURCE_DIR}/assets/*.jpg"
    "${CMAKE_SOURCE_DIR}/assets/*.svg"
    "${CMAKE_SOURCE_DIR}/assets/*.ttf"
    "${CMAKE_SOURCE_DIR}/assets/fonts/*.ttf")
