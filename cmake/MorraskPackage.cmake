# The Debian package: `cpack -G DEB` in the build tree (or the `package` target) writes
# morrask_<version>_amd64.deb with the VST3 in /usr/lib/vst3, the LV2 in /usr/lib/lv2, the app
# (as `morrask`) and the renderer in /usr/bin, and the app's desktop entry and icon.

# The plug-in folders are fixed by the formats: not lib/<triplet>, whatever GNUInstallDirs says.
install(DIRECTORY "${MORRASK_VST3_BUNDLE}" DESTINATION lib/vst3 USE_SOURCE_PERMISSIONS)
install(DIRECTORY "${MORRASK_LV2_BUNDLE}" DESTINATION lib/lv2 USE_SOURCE_PERMISSIONS)
install(PROGRAMS "$<TARGET_FILE:Morrask_Standalone>" DESTINATION bin RENAME morrask)
if(TARGET morrask-render)
    install(TARGETS morrask-render RUNTIME DESTINATION bin)
endif()
install(FILES "${CMAKE_SOURCE_DIR}/packaging/morrask.desktop" DESTINATION share/applications)
install(FILES "${CMAKE_SOURCE_DIR}/assets/logo.svg" DESTINATION share/icons/hicolor/scalable/apps RENAME morrask.svg)

# The bundles and the app are installed as plain files, which CMake strips only as targets.
install(CODE "set(MORRASK_STRIP \"${CMAKE_STRIP}\")")
install(CODE [[
    if(CMAKE_INSTALL_DO_STRIP)
        file(GLOB_RECURSE binaries "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/*.so")
        foreach(binary IN LISTS binaries ITEMS "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/morrask")
            execute_process(COMMAND "${MORRASK_STRIP}" --strip-unneeded "${binary}" COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
    endif()
]])

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morrask)
set(CPACK_PACKAGE_VENDOR "${MORRASK_COMPANY_NAME}")
set(CPACK_PACKAGE_CONTACT "${MORRASK_COMPANY_NAME} <${MORRASK_COMPANY_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "two-knob guitar fuzz pedal: VST3 and LV2 plug-ins and a standalone app")
set(CPACK_PACKAGE_DESCRIPTION "A guitar fuzz pedal played by a small recurrent neural network, with pre and
post gains and a dry/wet mix. The standalone app plays through ALSA or JACK; morrask-render renders
audio files through the plug-in from the command line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${MORRASK_COMPANY_WEBSITE}")
# The libraries the binaries link, found by dpkg-shlibdeps. JUCE opens X11 itself at run time,
# out of that tool's sight: libX11 and libXext are needed for any window, the others are used when
# present. JACK is opened the same way; without it the app offers ALSA alone.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libxcursor1, libxinerama1, libxrandr2, libxrender1")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "jackd2 | pipewire-jack")
include(CPack)
