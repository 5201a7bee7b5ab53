# The LV2 plug-in (Linux): our own shell over the plain LV2 C API around the same processor, with
# the parameters as control ports and the window as an X11 UI, in place of JUCE's LV2 wrapper,
# whose port list has no room for them. The bundle's .ttl files are written at build time from the
# parameter table and the shell's port list by a small program, so that each fact stays in one place.

# The shell on its own, for the module and for the tests that drive it in-process.
add_library(MorraskLv2Shell STATIC
    ${CMAKE_SOURCE_DIR}/processor/Lv2Plugin.cpp
    ${CMAKE_SOURCE_DIR}/processor/Lv2PluginUi.cpp)
target_link_libraries(MorraskLv2Shell PUBLIC MorraskCore)
set_target_properties(MorraskLv2Shell PROPERTIES POSITION_INDEPENDENT_CODE ON)
morrask_warnings(MorraskLv2Shell)
morrask_arch(MorraskLv2Shell)

set(MORRASK_LV2_BUNDLE "${CMAKE_BINARY_DIR}/Morrask_artefacts/$<CONFIG>/LV2/${MORRASK_PRODUCT_NAME}.lv2")

# Only the two LV2 entry points leave the module: a host may load other plug-ins built with JUCE
# into the same process.
set(exports "${CMAKE_CURRENT_BINARY_DIR}/morrask-lv2.map")
file(WRITE "${exports}" "{ global: lv2_descriptor; lv2ui_descriptor; local: *; };\n")

add_library(Morrask_LV2 MODULE ${CMAKE_SOURCE_DIR}/processor/Lv2Descriptors.cpp)
target_link_libraries(Morrask_LV2 PRIVATE MorraskLv2Shell)
target_link_options(Morrask_LV2 PRIVATE -Wl,--no-undefined -Wl,--version-script=${exports})
set_target_properties(Morrask_LV2 PROPERTIES
    OUTPUT_NAME "${MORRASK_PRODUCT_NAME}"
    LIBRARY_OUTPUT_DIRECTORY "${MORRASK_LV2_BUNDLE}"
    LINK_DEPENDS "${exports}")
morrask_warnings(Morrask_LV2)
morrask_arch(Morrask_LV2)

add_executable(morrask-lv2-turtle ${CMAKE_SOURCE_DIR}/tools/lv2/Lv2TurtleMain.cpp)
target_include_directories(morrask-lv2-turtle PRIVATE ${CMAKE_SOURCE_DIR})
morrask_warnings(morrask-lv2-turtle)

set(turtle "${MORRASK_LV2_BUNDLE}/manifest.ttl" "${MORRASK_LV2_BUNDLE}/dsp.ttl" "${MORRASK_LV2_BUNDLE}/ui.ttl")
add_custom_command(OUTPUT ${turtle}
    COMMAND ${CMAKE_COMMAND} -E make_directory "${MORRASK_LV2_BUNDLE}"
    COMMAND morrask-lv2-turtle "${MORRASK_LV2_BUNDLE}" "${MORRASK_LV2_URI}" "${MORRASK_PRODUCT_NAME}"
            "${MORRASK_COMPANY_NAME}" "${MORRASK_COMPANY_WEBSITE}" "${MORRASK_COMPANY_EMAIL}" "${PROJECT_VERSION}"
            "lib${MORRASK_PRODUCT_NAME}.so"
    DEPENDS morrask-lv2-turtle
    COMMENT "Writing the LV2 bundle's description"
    VERBATIM)
add_custom_target(MorraskLv2Turtle DEPENDS ${turtle})
add_dependencies(Morrask_LV2 MorraskLv2Turtle)
