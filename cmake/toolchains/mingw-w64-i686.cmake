# Cross-build for 32-bit Windows with Debian's MinGW-w64 toolchain
# (g++-mingw-w64-i686): Pelvandor.mexw32 and its test host.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(PELVANDOR_MINGW_TRIPLET i686-w64-mingw32)

# The win32-thread variant of the compilers first: its C++ runtime needs no
# winpthread.
find_program(PELVANDOR_MINGW_CC NAMES ${PELVANDOR_MINGW_TRIPLET}-gcc-win32 ${PELVANDOR_MINGW_TRIPLET}-gcc REQUIRED)
find_program(PELVANDOR_MINGW_CXX NAMES ${PELVANDOR_MINGW_TRIPLET}-g++-win32 ${PELVANDOR_MINGW_TRIPLET}-g++ REQUIRED)
set(CMAKE_C_COMPILER ${PELVANDOR_MINGW_CC})
set(CMAKE_CXX_COMPILER ${PELVANDOR_MINGW_CXX})
set(CMAKE_RC_COMPILER ${PELVANDOR_MINGW_TRIPLET}-windres)
set(CMAKE_DLLTOOL ${PELVANDOR_MINGW_TRIPLET}-dlltool)

# SSE2 arithmetic, never x87 excess precision: results must match the
# 64-bit builds bit for bit.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

set(CMAKE_FIND_ROOT_PATH /usr/${PELVANDOR_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
