# cmake -DSOURCE_DIR=<tree> -DFOLDERS=<folder;...> -P check_include_layers.cmake
# Fails when a file of one of the folders (listed from the lowest library up; a sub-folder
# belongs to its top folder) includes a header of a folder later in the list: no library
# includes a header of a library above it. Every offending line is listed.
cmake_minimum_required(VERSION 3.25)

set(tops)
foreach(dir IN LISTS FOLDERS)
  string(REGEX REPLACE "/.*" "" top ${dir})
  if(NOT top IN_LIST tops)
    list(APPEND tops ${top})
  endif()
endforeach()

set(faults 0)
list(LENGTH tops count)
foreach(top IN LISTS tops)
  list(FIND tops ${top} rank)
  math(EXPR next "${rank} + 1")
  if(next GREATER_EQUAL count)
    continue()
  endif()
  list(SUBLIST tops ${next} -1 above)
  list(JOIN above "|" pattern)
  file(GLOB_RECURSE files ${SOURCE_DIR}/${top}/*.h ${SOURCE_DIR}/${top}/*.cpp
       ${SOURCE_DIR}/${top}/*.y ${SOURCE_DIR}/${top}/*.l)
  foreach(f IN LISTS files)
    file(STRINGS ${f} bad REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](${pattern})/")
    foreach(line IN LISTS bad)
      file(RELATIVE_PATH rel ${SOURCE_DIR} ${f})
      message(STATUS "${rel} (${top}) includes from above: ${line}")
      math(EXPR faults "${faults} + 1")
    endforeach()
  endforeach()
endforeach()

if(faults GREATER 0)
  message(FATAL_ERROR "${faults} include(s) of a library above the includer")
endif()
message(STATUS "include layers: ${count} libraries, no include from above")
