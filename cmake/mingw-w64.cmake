# SPDX-License-Identifier: MIT
# Cross build for 64-bit Windows with the MinGW-w64 toolchain:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# The programs are linked statically, so moxta.exe, moxtax.exe and
# mox-codec.exe need no DLL beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MOXTA_MINGW_PREFIX x86_64-w64-mingw32 CACHE STRING "Prefix of the MinGW-w64 tools")
set(CMAKE_C_COMPILER ${MOXTA_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${MOXTA_MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${MOXTA_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${MOXTA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Windows 10 interfaces (GetFinalPathNameByHandleW, FILE_DISPOSITION_INFO).
add_compile_definitions(_WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)
