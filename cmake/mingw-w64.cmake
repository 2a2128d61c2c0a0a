# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the POSIX thread model, which
# std::thread and std::mutex need), linked statically so that the programs are single .exe files
# needing no DLL of the compilers. The tests run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUENBREL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUENBREL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUENBREL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUENBREL_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${QUENBREL_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${QUENBREL_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")
set(CMAKE_STRIP ${QUENBREL_MINGW_TRIPLE}-strip CACHE FILEPATH "")

# The compilers' own libraries (zlib among them) and the picture libraries and GoogleTest that
# scripts/windows-deps.sh builds; $QUENBREL_WINDOWS_PREFIX moves the latter.
if(DEFINED ENV{QUENBREL_WINDOWS_PREFIX})
  set(QUENBREL_WINDOWS_PREFIX $ENV{QUENBREL_WINDOWS_PREFIX})
else()
  get_filename_component(QUENBREL_WINDOWS_PREFIX
    ${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps/prefix ABSOLUTE)
endif()
set(CMAKE_FIND_ROOT_PATH ${QUENBREL_WINDOWS_PREFIX} /usr/${QUENBREL_MINGW_TRIPLE})
# Static zlib (libz.a), not the import library of zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Win64 keeps the stack 16-byte aligned, and GCC does not realign it for the 32- and 64-byte
# vectors of AVX code, whose spills it writes with aligned moves (a fault on every other call).
# Encoded as unaligned moves, which cost the same on aligned data, the spills are safe.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")

# Programs run under wine, quietly, in a wine prefix of the build's own (made at the first start,
# which takes some seconds; ./dev windows starts it before the tests).
find_program(QUENBREL_WINE wine)
if(QUENBREL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
    env WINEDEBUG=-all WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix ${QUENBREL_WINE})
endif()
