# Everything comes from the distribution's packages; nothing is fetched at build time.
find_package(JUCE CONFIG REQUIRED)
find_package(Eigen3 3.3 REQUIRED NO_MODULE)
# Checks saved states before JUCE's XML reader sees them.
find_package(EXPAT REQUIRED)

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
