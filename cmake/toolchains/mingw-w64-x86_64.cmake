# Cross-build for 64-bit Windows with Debian's MinGW-w64 toolchain
# (g++-mingw-w64-x86-64): Pelvandor.mexw64 and its test host.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(PELVANDOR_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
