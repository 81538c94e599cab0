# Flags every Pelvandor target is built with, and the module's sources, as
# module.txt lists them (the one description every build path reads).
# Results must be bit-identical across builds: no contraction into fused
# multiply-adds, no fast-math, and SSE2 arithmetic (not x87) on 32-bit x86.
include(CheckCXXSourceCompiles)
check_cxx_source_compiles("
#if !defined(__i386__)
#error not 32-bit x86
#endif
int main() { return 0; }" PELVANDOR_TARGET_I386)

get_filename_component(PELVANDOR_MODULE_FILE "${CMAKE_CURRENT_LIST_DIR}/../module.txt" ABSOLUTE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PELVANDOR_MODULE_FILE})
set_property(GLOBAL PROPERTY PELVANDOR_MODULE_FILE ${PELVANDOR_MODULE_FILE})

# The words of every line of module.txt that starts with `key`, as a list
# (callable from projects that add this one as a subdirectory).
function(pelvandor_module_words key out)
  get_property(module_file GLOBAL PROPERTY PELVANDOR_MODULE_FILE)
  file(STRINGS ${module_file} lines REGEX "^${key} ")
  set(words)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^${key} +" "" line "${line}")
    string(REGEX REPLACE " +" ";" line "${line}")
    list(APPEND words ${line})
  endforeach()
  set(${out} ${words} PARENT_SCOPE)
endfunction()

pelvandor_module_words(numerics PELVANDOR_NUMERICS_FLAGS)
pelvandor_module_words(numerics-i386 PELVANDOR_I386_FLAGS)
pelvandor_module_words(numerics-msvc PELVANDOR_MSVC_FLAGS)

function(pelvandor_set_flags target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE
      -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor ${PELVANDOR_NUMERICS_FLAGS})
    if(PELVANDOR_TARGET_I386)
      target_compile_options(${target} PRIVATE ${PELVANDOR_I386_FLAGS})
    endif()
    if(PELVANDOR_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  elseif(MSVC)
    target_compile_options(${target} PRIVATE ${PELVANDOR_MSVC_FLAGS})
  endif()
endfunction()
