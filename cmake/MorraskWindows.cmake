# Windows only: the module's version resource, and the `windows-packages` target, which writes
# the NSIS installer Morrask-<version>-windows-x64-setup.exe and a zip of the VST3 bundle into the
# build tree. (Debian's python3-pefile checks them: tools/build-windows.sh picks /usr/bin/python3.)

# JUCE 7.0.5 gives the VST3 module no version resource and the app one whose fixed product version
# stays 0.0.0.0. Ours carries both fixed versions from project(); the programs get the logo as
# their icon (made by JUCE's own juceaide, as for any JUCE app with an icon).
set(MORRASK_RC_VERSION "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
set(MORRASK_ICON "${MORRASK_GENERATED_DIR}/${MORRASK_PRODUCT_NAME}.ico")
get_target_property(juceaide juce::juceaide IMPORTED_LOCATION)
add_custom_command(OUTPUT "${MORRASK_ICON}"
    COMMAND "${juceaide}" winicon "${MORRASK_ICON}" "${CMAKE_SOURCE_DIR}/assets/logo.svg"
    DEPENDS "${CMAKE_SOURCE_DIR}/assets/logo.svg"
    VERBATIM)

# A version resource for `target`, a VFT_DLL or VFT_APP file called `filename`; programs get the icon.
function(morrask_version_resource target filetype filename description)
    set(MORRASK_RC_FILETYPE ${filetype})
    set(MORRASK_RC_FILENAME "${filename}")
    set(MORRASK_RC_DESCRIPTION "${description}")
    set(MORRASK_RC_ICON "")
    set(rc "${MORRASK_GENERATED_DIR}/${target}.rc")
    if(filetype STREQUAL "VFT_APP")
        set(MORRASK_RC_ICON "1 ICON \"${MORRASK_ICON}\"")
        set_source_files_properties("${rc}" PROPERTIES OBJECT_DEPENDS "${MORRASK_ICON}")
    endif()
    configure_file("${CMAKE_SOURCE_DIR}/cmake/MorraskVersion.rc.in" "${rc}" @ONLY)
    target_sources(${target} PRIVATE "${rc}")
endfunction()

morrask_version_resource(Morrask_VST3 VFT_DLL "${MORRASK_PRODUCT_NAME}.vst3" "${MORRASK_PRODUCT_NAME}")
# The app's resource replaces JUCE's.
get_target_property(appSources Morrask_Standalone SOURCES)
list(FILTER appSources EXCLUDE REGEX "/resources\\.rc$")
set_target_properties(Morrask_Standalone PROPERTIES SOURCES "${appSources}")
morrask_version_resource(Morrask_Standalone VFT_APP "${MORRASK_PRODUCT_NAME}.exe" "${MORRASK_PRODUCT_NAME}")
if(TARGET morrask-render)
    morrask_version_resource(morrask-render VFT_APP "morrask-render.exe" "${MORRASK_PRODUCT_NAME} renderer")
endif()

# The licences as installed, with Windows line ends: the product's (Debian's copy of the GPL-3) and
# each typeface's OFL; and the installer's licence page, which opens on what is under which (one
# line, which the page wraps).
set(licences "${MORRASK_GENERATED_DIR}/licences")
set(licenceTexts
    "${MORRASK_PRODUCT_NAME}-GPL-3.txt=/usr/share/common-licenses/GPL-3"
    "OxaniumBold-OFL.txt=${CMAKE_SOURCE_DIR}/assets/fonts/OxaniumBold-OFL.txt"
    "MichromaRegular-OFL.txt=${CMAKE_SOURCE_DIR}/assets/fonts/MichromaRegular-OFL.txt")
foreach(entry IN LISTS licenceTexts)
    string(REPLACE "=" ";" entry "${entry}")
    list(GET entry 0 name)
    list(GET entry 1 source)
    file(READ "${source}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE "${licences}/${name}" "${text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
endforeach()
file(READ "${licences}/${MORRASK_PRODUCT_NAME}-GPL-3.txt" gpl)
file(WRITE "${MORRASK_GENERATED_DIR}/licence-page.txt"
    "${MORRASK_PRODUCT_NAME} is free software: you may use, share and change it under the GNU General Public "
    "License, version 3, below. Its two typefaces, Oxanium Bold and Michroma, are under the SIL Open Font "
    "License 1.1. All three texts are installed in the Licences folder beside the app.\r\n\r\n${gpl}")

find_program(MORRASK_MAKENSIS makensis)
set(MORRASK_WINDOWS_PACKAGE_BASE "${CMAKE_BINARY_DIR}/${MORRASK_PRODUCT_NAME}-${PROJECT_VERSION}-windows-x64")
if(MORRASK_MAKENSIS AND TARGET morrask-render)
    # The packages ship stripped copies (the build tree keeps its symbols for the checks), staged
    # in package/ as they are installed: the bundle, the app, the renderer and the licences.
    set(stage "${CMAKE_BINARY_DIR}/package")
    set(stagedModule "${stage}/${MORRASK_PRODUCT_NAME}.vst3/Contents/x86_64-win/${MORRASK_PRODUCT_NAME}.vst3")
    set(stagedApp "${stage}/${MORRASK_PRODUCT_NAME}.exe")
    set(stagedRenderer "${stage}/morrask-render.exe")
    add_custom_command(OUTPUT "${stagedModule}" "${stagedApp}" "${stagedRenderer}"
        COMMAND ${CMAKE_COMMAND} -E rm -rf "${stage}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${stage}/${MORRASK_PRODUCT_NAME}.vst3/Contents/x86_64-win"
        COMMAND "${CMAKE_STRIP}" --strip-unneeded -o "${stagedModule}" "$<TARGET_FILE:Morrask_VST3>"
        COMMAND "${CMAKE_STRIP}" --strip-unneeded -o "${stagedApp}" "$<TARGET_FILE:Morrask_Standalone>"
        COMMAND "${CMAKE_STRIP}" --strip-unneeded -o "${stagedRenderer}" "$<TARGET_FILE:morrask-render>"
        COMMAND ${CMAKE_COMMAND} -E copy_directory "${licences}" "${stage}/Licences"
        DEPENDS Morrask_VST3 Morrask_Standalone morrask-render
                "${licences}/${MORRASK_PRODUCT_NAME}-GPL-3.txt"
        VERBATIM)

    set(MORRASK_APP_FILE "${stagedApp}")
    set(MORRASK_VST3_BUNDLE_DIR "${stage}/${MORRASK_PRODUCT_NAME}.vst3")
    set(MORRASK_STAGE_DIR "${stage}")
    set(MORRASK_LICENCE_PAGE "${MORRASK_GENERATED_DIR}/licence-page.txt")
    string(REPLACE "," "." MORRASK_RC_VERSION_DOTTED "${MORRASK_RC_VERSION}")
    configure_file("${CMAKE_SOURCE_DIR}/packaging/windows/installer.nsi.in" "${MORRASK_GENERATED_DIR}/installer.nsi" @ONLY)
    add_custom_command(OUTPUT "${MORRASK_WINDOWS_PACKAGE_BASE}-setup.exe"
        COMMAND "${MORRASK_MAKENSIS}" -V2 -NOCD "-XOutFile ${MORRASK_WINDOWS_PACKAGE_BASE}-setup.exe"
                "${MORRASK_GENERATED_DIR}/installer.nsi"
        DEPENDS "${stagedModule}" "${stagedApp}" "${stagedRenderer}" "${MORRASK_GENERATED_DIR}/installer.nsi"
        VERBATIM)
    # The bundle folder itself is what goes into Common Files\VST3 by hand; the renderer beside it
    # finds it there or where the zip was unpacked.
    add_custom_command(OUTPUT "${MORRASK_WINDOWS_PACKAGE_BASE}-vst3.zip"
        COMMAND ${CMAKE_COMMAND} -E rm -f "${MORRASK_WINDOWS_PACKAGE_BASE}-vst3.zip"
        COMMAND ${CMAKE_COMMAND} -E tar cf "${MORRASK_WINDOWS_PACKAGE_BASE}-vst3.zip" --format=zip
                "${MORRASK_PRODUCT_NAME}.vst3" morrask-render.exe Licences
        WORKING_DIRECTORY "${stage}"
        DEPENDS "${stagedModule}" "${stagedRenderer}"
        VERBATIM)
    add_custom_target(windows-packages
        DEPENDS "${MORRASK_WINDOWS_PACKAGE_BASE}-setup.exe" "${MORRASK_WINDOWS_PACKAGE_BASE}-vst3.zip")
endif()
