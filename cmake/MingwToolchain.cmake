# Shared part of the mingw-w64 toolchain files: VL_MINGW_TRIPLET names the
# target (x86_64-w64-mingw32 or i686-w64-mingw32). The posix-threads flavour
# of the compiler is required: std::thread and std::mutex come from it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${VL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VL_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${VL_MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${VL_MINGW_TRIPLET}-ranlib CACHE FILEPATH "")
set(CMAKE_NM ${VL_MINGW_TRIPLET}-nm CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${VL_MINGW_TRIPLET}-objdump CACHE FILEPATH "")

# Libraries and headers come from the mingw sysroot only (zlib from
# libz-mingw-w64-dev), never from the host's /usr/include or /usr/lib.
set(CMAKE_FIND_ROOT_PATH /usr/${VL_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
