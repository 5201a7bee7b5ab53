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
endif()
