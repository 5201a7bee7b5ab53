# The packages, from the build tree:
# - `cpack -G DEB` (or the `package` target) writes morrask_<version>_<amd64|arm64>.deb with the VST3 in
#   /usr/lib/vst3, the LV2 in /usr/lib/lv2, the app (as `morrask`) and the renderer in /usr/bin,
#   the app's desktop entry and icon, and the copyright and changelog under /usr/share/doc/morrask;
# - `cpack -G TGZ` writes morrask-<version>-linux-<x86_64|aarch64>.tar.gz: the same tree under one folder,
#   with install.sh, which installs it for the current user (packaging/install.sh).

# The plug-in folders are fixed by the formats: not lib/<triplet>, whatever GNUInstallDirs says.
install(DIRECTORY "${MORRASK_VST3_BUNDLE}" DESTINATION lib/vst3 USE_SOURCE_PERMISSIONS)
install(DIRECTORY "${MORRASK_LV2_BUNDLE}" DESTINATION lib/lv2 USE_SOURCE_PERMISSIONS)
install(PROGRAMS "$<TARGET_FILE:Morrask_Standalone>" DESTINATION bin RENAME morrask)
if(TARGET morrask-render)
    install(TARGETS morrask-render RUNTIME DESTINATION bin)
endif()
install(FILES "${CMAKE_SOURCE_DIR}/packaging/morrask.desktop" DESTINATION share/applications)
install(FILES "${CMAKE_SOURCE_DIR}/assets/logo.svg" DESTINATION share/icons/hicolor/scalable/apps RENAME morrask.svg)

# The copyright file carries the typefaces' licence, taken from the licence files beside them in
# the copyright format's indented form. The changelog is compressed as Debian wants it: at the
# highest level, with no name or time stamp in the gzip header.
set(MORRASK_PACKAGING_DIR "${CMAKE_BINARY_DIR}/packaging")
file(STRINGS "${CMAKE_SOURCE_DIR}/assets/fonts/OxaniumBold-OFL.txt" ofl_lines)
set(MORRASK_OFL_TEXT "")
set(blank_lines "")
set(in_licence FALSE)
foreach(line IN LISTS ofl_lines)
    if(line MATCHES "^SIL OPEN FONT LICENSE")
        set(in_licence TRUE)
    endif()
    if(NOT in_licence OR line MATCHES "^-+$")
        continue()
    endif()
    # Blank lines become " ." between paragraphs; none leads or trails.
    if(line STREQUAL "")
        if(NOT MORRASK_OFL_TEXT STREQUAL "")
            string(APPEND blank_lines " .\n")
        endif()
    else()
        string(APPEND MORRASK_OFL_TEXT "${blank_lines} ${line}\n")
        set(blank_lines "")
    endif()
endforeach()
configure_file("${CMAKE_SOURCE_DIR}/packaging/copyright.in" "${MORRASK_PACKAGING_DIR}/copyright" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/assets/fonts/OxaniumBold-OFL.txt")

# The version is project()'s; the changelog is history, written by hand, so its newest entry is
# checked against it instead.
file(STRINGS "${CMAKE_SOURCE_DIR}/packaging/changelog" changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^morrask \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/changelog: the newest entry is not for version ${PROJECT_VERSION}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/packaging/changelog")

add_custom_command(OUTPUT "${MORRASK_PACKAGING_DIR}/changelog.gz"
    COMMAND sh -c "gzip -9 -n -c \"$1\" > \"$2\"" gzip "${CMAKE_SOURCE_DIR}/packaging/changelog" "${MORRASK_PACKAGING_DIR}/changelog.gz"
    DEPENDS "${CMAKE_SOURCE_DIR}/packaging/changelog"
    VERBATIM)
add_custom_target(MorraskChangelog ALL DEPENDS "${MORRASK_PACKAGING_DIR}/changelog.gz")
install(FILES "${MORRASK_PACKAGING_DIR}/copyright" "${MORRASK_PACKAGING_DIR}/changelog.gz" DESTINATION share/doc/morrask)

# Manual pages for the two programs, stamped with the version and compressed the same way.
foreach(page morrask.1 morrask-render.1)
    configure_file("${CMAKE_SOURCE_DIR}/packaging/${page}.in" "${MORRASK_PACKAGING_DIR}/${page}" @ONLY)
    add_custom_command(OUTPUT "${MORRASK_PACKAGING_DIR}/${page}.gz"
        COMMAND sh -c "gzip -9 -n -c \"$1\" > \"$2\"" gzip "${MORRASK_PACKAGING_DIR}/${page}" "${MORRASK_PACKAGING_DIR}/${page}.gz"
        DEPENDS "${MORRASK_PACKAGING_DIR}/${page}"
        VERBATIM)
    list(APPEND MORRASK_MANUAL_PAGES "${MORRASK_PACKAGING_DIR}/${page}.gz")
endforeach()
add_custom_target(MorraskManualPages ALL DEPENDS ${MORRASK_MANUAL_PAGES})
install(FILES ${MORRASK_MANUAL_PAGES} DESTINATION share/man/man1)

# The bundles and the app are installed as plain files, which CMake strips only as targets; the
# compilers' version notes (.comment) go too, from the renderer as well.
install(CODE "set(MORRASK_STRIP \"${CMAKE_STRIP}\")")
install(CODE [[
    if(CMAKE_INSTALL_DO_STRIP)
        file(GLOB_RECURSE binaries "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/*.so")
        file(GLOB programs "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/morrask*")
        foreach(binary IN LISTS binaries programs)
            execute_process(COMMAND "${MORRASK_STRIP}" --strip-unneeded --remove-section=.comment "${binary}"
                            COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
    endif()
]])

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morrask)
set(CPACK_PACKAGE_FILE_NAME "morrask-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}")
# Debian's name of the target, which a cross build must give: CPack would ask this machine's dpkg.
if(MORRASK_TARGET_ARM64)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
else()
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
endif()
# Per generator: the tarball is rooted at its own folder and gets install.sh.
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_SOURCE_DIR}/packaging/CPackGenerators.cmake")
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_SOURCE_DIR}/packaging/CPackAddInstaller.cmake")
set(MORRASK_INSTALL_SCRIPT "${CMAKE_SOURCE_DIR}/packaging/install.sh")
set(CPACK_MORRASK_INSTALL_SCRIPT "${MORRASK_INSTALL_SCRIPT}")
set(CPACK_PACKAGE_VENDOR "${MORRASK_COMPANY_NAME}")
set(CPACK_PACKAGE_CONTACT "${MORRASK_COMPANY_NAME} <${MORRASK_COMPANY_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "two-knob guitar fuzz pedal: VST3 and LV2 plug-ins and a standalone app")
# Lines of at most 80 characters, as Debian's tools want them.
set(CPACK_PACKAGE_DESCRIPTION "A guitar fuzz pedal played by a small recurrent neural network, with pre
and post gains and a dry/wet mix. The standalone app plays through ALSA or
JACK; morrask-render renders audio files through the plug-in from the command
line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${MORRASK_COMPANY_WEBSITE}")
# The libraries the binaries link, found by dpkg-shlibdeps. JUCE opens X11 itself at run time,
# out of that tool's sight: libX11 and libXext are needed for any window, the others are used when
# present. JACK is opened the same way; without it the app offers ALSA alone. So is libcurl, which
# only the update notice needs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libxcursor1, libxinerama1, libxrandr2, libxrender1, libcurl4 | libcurl3-gnutls")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "jackd2 | pipewire-jack")
include(CPack)
