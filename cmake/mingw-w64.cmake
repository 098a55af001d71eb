# Cross-compiles the Windows console program with Debian's mingw-w64:
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# The "posix" compiler variant is used because its C++ library has the
# standard threads; everything is linked statically, so tulm.exe needs no
# DLL beside it.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TULM_MINGW_PREFIX x86_64-w64-mingw32)
find_program(TULM_MINGW_CXX NAMES ${TULM_MINGW_PREFIX}-g++-posix ${TULM_MINGW_PREFIX}-g++ REQUIRED)
find_program(TULM_MINGW_CC NAMES ${TULM_MINGW_PREFIX}-gcc-posix ${TULM_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${TULM_MINGW_CXX})
if(TULM_MINGW_CC)
  set(CMAKE_C_COMPILER ${TULM_MINGW_CC})
endif()
set(CMAKE_RC_COMPILER ${TULM_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TULM_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The test programs are run through Wine when one is there.
find_program(TULM_WINE NAMES wine wine64)
if(TULM_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TULM_WINE})
endif()
