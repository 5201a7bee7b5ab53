# Windows only: the module's version resource, and the `windows-packages` target, which writes
# the NSIS installer Morrask-<version>-windows-x64-setup.exe and a zip of the VST3 bundle into the
# build tree. (Debian's python3-pefile checks them: tools/build-windows.sh picks /usr/bin/python3.)

# JUCE 7.0.5 gives the standalone app a version resource but not the VST3 module. Ours sets the
# fixed product version too, which Windows shows in the file's properties.
set(MORRASK_RC_VERSION "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
configure_file("${CMAKE_SOURCE_DIR}/cmake/MorraskVersion.rc.in" "${MORRASK_GENERATED_DIR}/MorraskVersion.rc" @ONLY)
target_sources(Morrask_VST3 PRIVATE "${MORRASK_GENERATED_DIR}/MorraskVersion.rc")

find_program(MORRASK_MAKENSIS makensis)
set(MORRASK_WINDOWS_PACKAGE_BASE "${CMAKE_BINARY_DIR}/${MORRASK_PRODUCT_NAME}-${PROJECT_VERSION}-windows-x64")
if(MORRASK_MAKENSIS)
    # The packages ship stripped copies (the build tree keeps its symbols for the checks), staged
    # in package/ as they are installed: the bundle and the app.
    set(stage "${CMAKE_BINARY_DIR}/package")
    set(stagedModule "${stage}/${MORRASK_PRODUCT_NAME}.vst3/Contents/x86_64-win/${MORRASK_PRODUCT_NAME}.vst3")
    set(stagedApp "${stage}/${MORRASK_PRODUCT_NAME}.exe")
    add_custom_command(OUTPUT "${stagedModule}" "${stagedApp}"
        COMMAND ${CMAKE_COMMAND} -E rm -rf "${stage}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${stage}/${MORRASK_PRODUCT_NAME}.vst3/Contents/x86_64-win"
        COMMAND "${CMAKE_STRIP}" --strip-unneeded -o "${stagedModule}" "$<TARGET_FILE:Morrask_VST3>"
        COMMAND "${CMAKE_STRIP}" --strip-unneeded -o "${stagedApp}" "$<TARGET_FILE:Morrask_Standalone>"
        DEPENDS Morrask_VST3 Morrask_Standalone
        VERBATIM)

    set(MORRASK_APP_FILE "${stagedApp}")
    set(MORRASK_VST3_BUNDLE_DIR "${stage}/${MORRASK_PRODUCT_NAME}.vst3")
    string(REPLACE "," "." MORRASK_RC_VERSION_DOTTED "${MORRASK_RC_VERSION}")
    configure_file("${CMAKE_SOURCE_DIR}/packaging/windows/installer.nsi.in" "${MORRASK_GENERATED_DIR}/installer.nsi" @ONLY)
    add_custom_command(OUTPUT "${MORRASK_WINDOWS_PACKAGE_BASE}-setup.exe"
        COMMAND "${MORRASK_MAKENSIS}" -V2 -NOCD "-XOutFile ${MORRASK_WINDOWS_PACKAGE_BASE}-setup.exe"
                "${MORRASK_GENERATED_DIR}/installer.nsi"
        DEPENDS "${stagedModule}" "${stagedApp}" "${MORRASK_GENERATED_DIR}/installer.nsi"
        VERBATIM)
    # The bundle folder itself is what goes into Common Files\VST3 by hand.
    add_custom_command(OUTPUT "${MORRASK_WINDOWS_PACKAGE_BASE}-vst3.zip"
        COMMAND ${CMAKE_COMMAND} -E rm -f "${MORRASK_WINDOWS_PACKAGE_BASE}-vst3.zip"
        COMMAND ${CMAKE_COMMAND} -E tar cf "${MORRASK_WINDOWS_PACKAGE_BASE}-vst3.zip" --format=zip
                "${MORRASK_PRODUCT_NAME}.vst3"
        WORKING_DIRECTORY "${stage}"
        DEPENDS "${stagedModule}"
        VERBATIM)
    add_custom_target(windows-packages
        DEPENDS "${MORRASK_WINDOWS_PACKAGE_BASE}-setup.exe" "${MORRASK_WINDOWS_PACKAGE_BASE}-vst3.zip")
endif()
