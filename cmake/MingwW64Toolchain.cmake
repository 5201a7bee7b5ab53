# Cross-building for 64-bit Windows with Debian's MinGW-w64 (GCC, posix threads):
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/MingwW64Toolchain.cmake -DMORRASK_MINGW_DEPS=<prefix> ...
# MORRASK_MINGW_DEPS is where tools/build-windows.sh installs the static expat, libpng, libjpeg
# and GoogleTest built for this target.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MORRASK_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MORRASK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MORRASK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MORRASK_MINGW_TRIPLET}-windres)

set(MORRASK_MINGW_DEPS "" CACHE PATH "Prefix of the static MinGW libraries")
set(CMAKE_FIND_ROOT_PATH /usr/${MORRASK_MINGW_TRIPLET} ${MORRASK_MINGW_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Package configs stay visible: Debian's JUCE and Eigen are headers and build-machine tools.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
file(GLOB MORRASK_JUCE_CONFIG_DIRS /usr/lib/x86_64-linux-gnu/cmake/JUCE-*)
list(GET MORRASK_JUCE_CONFIG_DIRS 0 MORRASK_JUCE_CONFIG_DIR)
set(JUCE_DIR "${MORRASK_JUCE_CONFIG_DIR}" CACHE PATH "Debian's JUCE CMake package")
set(Eigen3_DIR /usr/share/eigen3/cmake CACHE PATH "Debian's Eigen CMake package")

# No MinGW runtime DLL next to the module: libstdc++, libgcc and winpthread are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
set(ZLIB_USE_STATIC_LIBS ON)
