# The one reader of module.txt. The CMake projects include this file; run as
# a script it writes module.txt's lists into module-lists/, which the builds
# that are not CMake's read (hosts/octave/build-mex.sh, the Octave package,
# mfiles/pelvandor_build.m):
#
#   cmake -P cmake/ModuleLists.cmake
#   cmake -DMODULE_FILE=FILE -DLISTS_DIR=DIR -P cmake/ModuleLists.cmake
#
# module.txt: a line is a key and its words, separated by blanks; '#' starts
# a comment anywhere on a line; a key may repeat, its words add up. Unknown
# keys, names that MATLAB cannot call, sources that do not exist or that are
# listed twice are errors, so a typing error stops the build instead of
# leaving a source out.
#
# After pelvandor_read_module(FILE) these global properties hold the words:
#   PELVANDOR_<KEY>                the plain keys (PELVANDOR_CORE,
#                                  PELVANDOR_NUMERICS_I386, ...: upper case,
#                                  '-' as '_')
#   PELVANDOR_MODULES              the module names, in the file's order
#   PELVANDOR_MODULE_<NAME>        a module's sources
#   PELVANDOR_HOSTS                the host layer names
#   PELVANDOR_HOST_<NAME>          a host layer's sources
#   PELVANDOR_HOST_INCLUDE_<NAME>  its include folders
#   PELVANDOR_MODULE_ROOT          the folder of module.txt (the sources'
#                                  paths are relative to it)
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_minimum_required(VERSION 3.16)
endif()
include_guard(GLOBAL)

# The keys, for the functions below (called from any directory).
macro(_pelvandor_keys)
  set(plain_keys version numerics numerics-i386 numerics-msvc standard standard-msvc optimise optimise-msvc core)
  set(named_keys module host host-include)
endmacro()

function(_pelvandor_module_error file number text)
  message(FATAL_ERROR "${file}:${number}: ${text}")
endfunction()

function(_pelvandor_property_name key name out)
  string(TOUPPER "${key}" key)
  string(REPLACE "-" "_" key "${key}")
  if("${name}" STREQUAL "")
    set(${out} PELVANDOR_${key} PARENT_SCOPE)
  else()
    set(${out} PELVANDOR_${key}_${name} PARENT_SCOPE)
  endif()
endfunction()

function(pelvandor_read_module file)
  get_filename_component(file "${file}" ABSOLUTE)
  get_filename_component(root "${file}" DIRECTORY)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "No module description ${file}")
  endif()
  file(READ "${file}" text)
  # CMake's lists are ';'-separated (and '[' ']' hold them together): those
  # characters stand aside until comments are gone, and may not be words.
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "[" "<bracket>" text "${text}")
  string(REPLACE "]" "<bracket>" text "${text}")
  string(REPLACE "\r" "" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")

  _pelvandor_keys()
  foreach(key IN LISTS plain_keys)
    set(words_${key})
  endforeach()
  set(modules)
  set(hosts)
  set(include_names)
  set(seen_sources)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" line)
    if("${line}" STREQUAL "")
      continue()
    endif()
    if(line MATCHES "<semicolon>|<bracket>|\\\\")
      _pelvandor_module_error("${file}" ${number} "';', '[', ']' and '\\' are not allowed outside comments")
    endif()
    string(REGEX REPLACE "[ \t]+" ";" words "${line}")
    list(POP_FRONT words key)
    list(LENGTH words count)
    if(count EQUAL 0)
      _pelvandor_module_error("${file}" ${number} "'${key}' has no words")
    endif()
    set(sources)
    if(key IN_LIST named_keys)
      list(POP_FRONT words name)
      string(LENGTH "${name}" length)
      if(NOT name MATCHES "^[A-Za-z][A-Za-z0-9_]*$" OR length GREATER 63)
        _pelvandor_module_error("${file}" ${number}
          "'${name}' is not a name MATLAB can call (a letter, then letters, digits or '_', at most 63)")
      endif()
      if("${words}" STREQUAL "")
        _pelvandor_module_error("${file}" ${number} "${key} ${name} lists nothing")
      endif()
      if(key STREQUAL "module")
        if(name IN_LIST modules)
          _pelvandor_module_error("${file}" ${number} "module ${name} is listed twice")
        endif()
        list(APPEND modules ${name})
        set(words_module_${name} ${words})
        set(sources ${words})
      elseif(key STREQUAL "host")
        if(NOT name IN_LIST hosts)
          list(APPEND hosts ${name})
        endif()
        list(APPEND words_host_${name} ${words})
        set(sources ${words})
      else()
        list(APPEND include_names ${name})
        list(APPEND words_host_include_${name} ${words})
        foreach(folder IN LISTS words)
          if(folder MATCHES "^/|(^|/)\\.\\.(/|$)" OR NOT IS_DIRECTORY "${root}/${folder}")
            _pelvandor_module_error("${file}" ${number} "no folder ${folder} in ${root}")
          endif()
        endforeach()
      endif()
    elseif(key IN_LIST plain_keys)
      list(APPEND words_${key} ${words})
      if(key STREQUAL "core")
        set(sources ${words})
      endif()
    else()
      _pelvandor_module_error("${file}" ${number} "unknown key '${key}'")
    endif()
    foreach(source IN LISTS sources)
      if(source MATCHES "^/|(^|/)\\.\\.(/|$)" OR NOT EXISTS "${root}/${source}" OR IS_DIRECTORY "${root}/${source}")
        _pelvandor_module_error("${file}" ${number} "no source file ${source} in ${root}")
      endif()
      if(source IN_LIST seen_sources)
        _pelvandor_module_error("${file}" ${number} "${source} is listed twice")
      endif()
      list(APPEND seen_sources ${source})
    endforeach()
  endforeach()

  list(LENGTH words_version versions)
  if(NOT versions EQUAL 1 OR NOT words_version MATCHES "^[0-9]+(\\.[0-9]+)*$")
    message(FATAL_ERROR "${file}: one 'version' of numbers and dots is needed")
  endif()
  foreach(key standard optimise core)
    if("${words_${key}}" STREQUAL "")
      message(FATAL_ERROR "${file}: no '${key}'")
    endif()
  endforeach()
  if("${modules}" STREQUAL "")
    message(FATAL_ERROR "${file}: no module")
  endif()
  foreach(name IN LISTS include_names)
    if(NOT name IN_LIST hosts)
      message(FATAL_ERROR "${file}: host-include ${name} names no host")
    endif()
  endforeach()

  set_property(GLOBAL PROPERTY PELVANDOR_MODULE_ROOT "${root}")
  foreach(key IN LISTS plain_keys)
    _pelvandor_property_name(${key} "" property)
    set_property(GLOBAL PROPERTY ${property} "${words_${key}}")
  endforeach()
  set_property(GLOBAL PROPERTY PELVANDOR_MODULES "${modules}")
  foreach(name IN LISTS modules)
    set_property(GLOBAL PROPERTY PELVANDOR_MODULE_${name} "${words_module_${name}}")
  endforeach()
  set_property(GLOBAL PROPERTY PELVANDOR_HOSTS "${hosts}")
  foreach(name IN LISTS hosts)
    set_property(GLOBAL PROPERTY PELVANDOR_HOST_${name} "${words_host_${name}}")
    set_property(GLOBAL PROPERTY PELVANDOR_HOST_INCLUDE_${name} "${words_host_include_${name}}")
  endforeach()
endfunction()

# The words of a key as module.txt lists them: pelvandor_module_words(KEY
# OUT) for a plain key, pelvandor_module_words(KEY OUT NAME) for a module,
# host or host-include.
function(pelvandor_module_words key out)
  set(name "${ARGN}")
  _pelvandor_keys()
  if(NOT key IN_LIST plain_keys AND NOT key IN_LIST named_keys AND NOT key MATCHES "^(modules|hosts)$")
    message(FATAL_ERROR "pelvandor_module_words: module.txt has no key '${key}'")
  endif()
  if(key STREQUAL "modules" OR key STREQUAL "hosts")
    string(TOUPPER "${key}" upper)
    get_property(words GLOBAL PROPERTY PELVANDOR_${upper})
  else()
    _pelvandor_property_name(${key} "${name}" property)
    get_property(words GLOBAL PROPERTY ${property})
  endif()
  set(${out} "${words}" PARENT_SCOPE)
endfunction()

# The same, as absolute paths (for sources and folders).
function(pelvandor_module_paths key out)
  pelvandor_module_words(${key} words ${ARGN})
  get_property(root GLOBAL PROPERTY PELVANDOR_MODULE_ROOT)
  list(TRANSFORM words PREPEND "${root}/")
  set(${out} "${words}" PARENT_SCOPE)
endfunction()

# Writes `text` to `path` unless it holds it already (a file that does not
# change keeps its time, so nothing rebuilds for it; the rename means a
# reader never sees half a file).
function(_pelvandor_write_if_changed path text)
  if(EXISTS "${path}")
    file(READ "${path}" old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  string(RANDOM LENGTH 8 tag)
  file(WRITE "${path}.${tag}.tmp" "${text}")
  file(RENAME "${path}.${tag}.tmp" "${path}")
  message(STATUS "module.txt: wrote ${path}")
endfunction()

function(_pelvandor_lines out)
  set(text "")
  foreach(word IN LISTS ARGN)
    string(APPEND text "${word}\n")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Writes the lists of the module.txt read last into `dir`, one word a line
# and nothing else:
#   <key>.txt                      each plain key (empty when absent)
#   modules.txt, hosts.txt         the module and host layer names
#   module-<NAME>.txt              a module's sources
#   host-<NAME>.txt                a host layer's sources
#   host-include-<NAME>.txt        its include folders
# and removes the lists of modules or hosts no longer there.
macro(_pelvandor_list file)
  _pelvandor_lines(text ${ARGN})
  _pelvandor_write_if_changed("${dir}/${file}" "${text}")
  list(APPEND written "${file}")
endmacro()

function(pelvandor_write_module_lists dir)
  file(MAKE_DIRECTORY "${dir}")
  set(written)
  _pelvandor_keys()
  foreach(key IN LISTS plain_keys)
    pelvandor_module_words(${key} words)
    _pelvandor_list(${key}.txt ${words})
  endforeach()
  # The names of the modules and of the hosts, then each named key's words.
  foreach(named IN ITEMS "modules module" "hosts host host-include")
    string(REPLACE " " ";" named "${named}")
    list(POP_FRONT named names_key)
    pelvandor_module_words(${names_key} names)
    _pelvandor_list(${names_key}.txt ${names})
    foreach(name IN LISTS names)
      foreach(key IN LISTS named)
        pelvandor_module_words(${key} words ${name})
        _pelvandor_list(${key}-${name}.txt ${words})
      endforeach()
    endforeach()
  endforeach()
  file(GLOB present RELATIVE "${dir}" "${dir}/*.txt")
  foreach(file IN LISTS present)
    if(NOT file IN_LIST written)
      file(REMOVE "${dir}/${file}")
      message(STATUS "module.txt: removed ${dir}/${file}")
    endif()
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  get_filename_component(_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
  if(NOT DEFINED MODULE_FILE)
    set(MODULE_FILE "${_root}/module.txt")
  endif()
  if(NOT DEFINED LISTS_DIR)
    set(LISTS_DIR "${_root}/module-lists")
  endif()
  pelvandor_read_module("${MODULE_FILE}")
  pelvandor_write_module_lists("${LISTS_DIR}")
endif()
