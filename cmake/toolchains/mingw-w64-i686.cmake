# Cross-build for 32-bit Windows with Debian's MinGW-w64 toolchain
# (g++-mingw-w64-i686): Pelvandor.mexw32 and its test host.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(PELVANDOR_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# SSE2 arithmetic, never x87 excess precision: results must match the
# 64-bit builds bit for bit.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
