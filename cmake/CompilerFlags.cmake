# Flags every Pelvandor target is built with. Results must be bit-identical
# across builds: no contraction into fused multiply-adds, no fast-math, and
# SSE2 arithmetic (not x87) on 32-bit x86.
include(CheckCXXSourceCompiles)
check_cxx_source_compiles("
#if !defined(__i386__)
#error not 32-bit x86
#endif
int main() { return 0; }" PELVANDOR_TARGET_I386)

function(pelvandor_set_flags target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE
      -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
      -ffp-contract=off -fno-fast-math)
    if(PELVANDOR_TARGET_I386)
      target_compile_options(${target} PRIVATE -msse2 -mfpmath=sse)
    endif()
    if(PELVANDOR_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()
