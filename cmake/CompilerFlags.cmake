# Flags every Pelvandor target is built with, as module.txt lists them (read
# by cmake/ModuleLists.cmake, which CMakeLists.txt includes first). Results
# must be bit-identical across builds: no contraction into fused
# multiply-adds, no fast-math, and SSE2 arithmetic (not x87) on 32-bit x86.
include(CheckCXXSourceCompiles)
check_cxx_source_compiles("
#if !defined(__i386__)
#error not 32-bit x86
#endif
int main() { return 0; }" PELVANDOR_TARGET_I386)

# The builds that are not CMake's read module.txt's lists, kept current here.
get_property(_pelvandor_root GLOBAL PROPERTY PELVANDOR_MODULE_ROOT)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_pelvandor_root}/module.txt)
pelvandor_write_module_lists(${_pelvandor_root}/module-lists)

# Release builds at the optimisation level of the shipped modules, so that
# what the tests run is what ships. A macro: each project that adds this
# tree calls it for its own targets.
macro(pelvandor_use_module_optimisation)
  get_property(_pelvandor_optimise GLOBAL PROPERTY PELVANDOR_OPTIMISE)
  string(REPLACE ";" " " _pelvandor_optimise "${_pelvandor_optimise}")
  set(CMAKE_C_FLAGS_RELEASE "${_pelvandor_optimise} -DNDEBUG")
  set(CMAKE_CXX_FLAGS_RELEASE "${_pelvandor_optimise} -DNDEBUG")
endmacro()
pelvandor_use_module_optimisation()

function(pelvandor_set_flags target)
  get_property(numerics GLOBAL PROPERTY PELVANDOR_NUMERICS)
  get_property(i386 GLOBAL PROPERTY PELVANDOR_NUMERICS_I386)
  get_property(msvc GLOBAL PROPERTY PELVANDOR_NUMERICS_MSVC)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE
      -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor ${numerics})
    if(PELVANDOR_TARGET_I386)
      target_compile_options(${target} PRIVATE ${i386})
    endif()
    if(PELVANDOR_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  elseif(MSVC)
    target_compile_options(${target} PRIVATE ${msvc})
  endif()
endfunction()
