# Cross-building for 64-bit ARM Linux with Debian's cross compiler and the :arm64 development
# packages installed beside the amd64 ones (multiarch), as tools/build-arm64.sh does:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/Aarch64LinuxToolchain.cmake ...
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(MORRASK_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${MORRASK_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${MORRASK_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${MORRASK_CROSS_TRIPLET})

# The multiarch libraries live in the build machine's own tree, under the triplet's folders.
set(CMAKE_FIND_ROOT_PATH /usr/${MORRASK_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# A cache entry: JUCE looks pkg-config up again inside its own functions, where a plain variable
# set here is no longer seen.
set(PKG_CONFIG_EXECUTABLE /usr/bin/${MORRASK_CROSS_TRIPLET}-pkg-config CACHE FILEPATH "pkg-config for the target")

# Debian's JUCE and Eigen packages are headers and build-machine tools, the same for any target.
file(GLOB MORRASK_JUCE_CONFIG_DIRS /usr/lib/x86_64-linux-gnu/cmake/JUCE-*)
list(GET MORRASK_JUCE_CONFIG_DIRS 0 MORRASK_JUCE_CONFIG_DIR)
set(JUCE_DIR "${MORRASK_JUCE_CONFIG_DIR}" CACHE PATH "Debian's JUCE CMake package")
set(Eigen3_DIR /usr/share/eigen3/cmake CACHE PATH "Debian's Eigen CMake package")
