# Cross-building for 64-bit Windows with Debian's mingw-w64 (posix threads).
# METER_WINDOWS_PREFIX (a -D or an environment variable) is the folder that
# scripts/build-windows-deps.sh filled: deps/ holds SQLite, libcsv and pxlib, qt/ holds Qt.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(METER_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${METER_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${METER_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${METER_MINGW_TRIPLE}-windres)
set(CMAKE_AR /usr/bin/${METER_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/${METER_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

# try_compile projects read this file again without the caller's -D values.
if(NOT METER_WINDOWS_PREFIX AND DEFINED ENV{METER_WINDOWS_PREFIX})
    set(METER_WINDOWS_PREFIX "$ENV{METER_WINDOWS_PREFIX}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES METER_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${METER_MINGW_TRIPLE})
if(METER_WINDOWS_PREFIX)
    list(APPEND CMAKE_FIND_ROOT_PATH ${METER_WINDOWS_PREFIX}/deps ${METER_WINDOWS_PREFIX}/qt)
    # Only the cross-built libraries' pkg-config files, never the host's.
    set(ENV{PKG_CONFIG_LIBDIR} ${METER_WINDOWS_PREFIX}/deps/lib/pkgconfig)
    set(ENV{PKG_CONFIG_PATH} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
