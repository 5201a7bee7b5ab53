# Everything comes from the distribution's packages; nothing is fetched at build time.
find_package(JUCE CONFIG REQUIRED)
find_package(Eigen3 3.3 REQUIRED NO_MODULE)
# Checks saved states before JUCE's XML reader sees them.
find_package(EXPAT REQUIRED)

# Debian's JUCE decodes images with the system's libpng and libjpeg, and links them into its own
# targets on Linux only. On Windows they are the static MinGW builds of tools/build-windows.sh.
if(WIN32)
    find_package(ZLIB REQUIRED)
    find_package(PNG REQUIRED)
    find_package(JPEG REQUIRED)
    set(MORRASK_IMAGE_LIBS PNG::PNG JPEG::JPEG ZLIB::ZLIB)
else()
    set(MORRASK_IMAGE_LIBS juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()

if(MORRASK_BUILD_TESTS)
    find_package(GTest CONFIG REQUIRED)
endif()

if(MORRASK_BUILD_BENCHMARKS)
    find_package(benchmark REQUIRED)
    # Only the benchmarks link speexdsp: its resampler is the contender the plug-in's own
    # band-limited rate bridge is measured against.
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(SPEEXDSP REQUIRED IMPORTED_TARGET speexdsp)
endif()
