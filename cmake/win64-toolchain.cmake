# Cross-compiling for 64-bit Windows with the posix-thread mingw-w64 compiler (the win32 thread
# model has no std::thread). Libraries come from the prefix that scripts/windows-toolchain.sh
# fills; MIS_WIN64_PREFIX overrides its place.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MIS_WIN64_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MIS_WIN64_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MIS_WIN64_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MIS_WIN64_TRIPLE}-windres)
set(CMAKE_AR ${MIS_WIN64_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${MIS_WIN64_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

if(DEFINED ENV{MIS_WIN64_PREFIX})
  set(MIS_WIN64_PREFIX "$ENV{MIS_WIN64_PREFIX}" CACHE PATH "Prefix of the Windows libraries")
else()
  set(MIS_WIN64_PREFIX "/opt/mis-win64" CACHE PATH "Prefix of the Windows libraries")
endif()

set(CMAKE_FIND_ROOT_PATH "${MIS_WIN64_PREFIX}" "${MIS_WIN64_PREFIX}/qt6" /usr/${MIS_WIN64_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must see the Windows .pc files only, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} "${MIS_WIN64_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Tests run the Windows programs under wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine CACHE STRING "")

# Qt's code generators (moc, rcc, uic) run on this machine: the host's Qt of the same version.
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
