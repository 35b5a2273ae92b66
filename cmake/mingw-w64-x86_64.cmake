# Cross-build for Windows x86-64 with Debian's mingw-w64 (posix threads flavour):
#   cmake -S . -B build-win -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DKP_WIN_DEPS=<prefix>
# KP_WIN_DEPS is the prefix where scripts/windows-deps.sh installed GoogleTest,
# pugixml and uriparser built for the target. Tests run under Wine when it is there.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KP_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KP_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KP_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KP_MINGW_TRIPLE}-windres)

# try_compile runs this file again: pass the prefix on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KP_WIN_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${KP_MINGW_TRIPLE})
if(KP_WIN_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${KP_WIN_DEPS})
  # The target's .pc files only, never the build machine's.
  set(ENV{PKG_CONFIG_LIBDIR} ${KP_WIN_DEPS}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ runtime, libgcc and winpthread linked in: the plug-in and the tools run
# on a machine that has none of mingw's DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

find_program(KP_WINE NAMES wine wine64)
if(KP_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KP_WINE})
endif()
# List each test binary's cases when ctest runs (under the emulator), not while
# building: the build needs no Wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
