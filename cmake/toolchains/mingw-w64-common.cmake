# The part of the MinGW-w64 cross-build toolchains that both share; the
# including file sets PELVANDOR_MINGW_TRIPLET and CMAKE_SYSTEM_PROCESSOR.
set(CMAKE_SYSTEM_NAME Windows)

# The posix thread model of the compilers: its C++ runtime has std::thread
# (on winpthread), so the one-against-one pairs train on several threads.
# The modules link winpthread and the C and C++ runtimes statically
# (hosts/windows/CMakeLists.txt), so they need no DLL of the toolchain. A
# compiler without threads still builds, training on one thread
# (common/threads.h).
find_program(PELVANDOR_MINGW_C_COMPILER NAMES ${PELVANDOR_MINGW_TRIPLET}-gcc-posix ${PELVANDOR_MINGW_TRIPLET}-gcc REQUIRED)
find_program(PELVANDOR_MINGW_CXX_COMPILER NAMES ${PELVANDOR_MINGW_TRIPLET}-g++-posix ${PELVANDOR_MINGW_TRIPLET}-g++ REQUIRED)
set(CMAKE_C_COMPILER ${PELVANDOR_MINGW_C_COMPILER})
set(CMAKE_CXX_COMPILER ${PELVANDOR_MINGW_CXX_COMPILER})
set(CMAKE_RC_COMPILER ${PELVANDOR_MINGW_TRIPLET}-windres)
set(CMAKE_DLLTOOL ${PELVANDOR_MINGW_TRIPLET}-dlltool)

set(CMAKE_FIND_ROOT_PATH /usr/${PELVANDOR_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
