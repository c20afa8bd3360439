# QOR_PUBLIC_HEADERS: the headers a host gets, relative to the source root. Included by QorPublicApi.cmake; also
# run on its own, `cmake -DQOR_SOURCE_DIR=<root> -P cmake/QorPublicHeaders.cmake`, which prints the list one a
# line, so scripts/check-header-tags.py reads the very list the install and the API reference use.
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
  if(NOT QOR_SOURCE_DIR)
    get_filename_component(QOR_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
  endif()
else()
  set(QOR_SOURCE_DIR ${PROJECT_SOURCE_DIR})
endif()

# The public headers are the umbrella header and every header of ours it reaches, with the include paths hosts
# write ("qor/<folder>/<File>.h"), and the JSON value: the public records only declare it (their toJson, the
# bundle's information dictionary), so the umbrella stays light, and hosts that build or read JSON include it
# themselves. The rest of qor/ is the library's own.
set(QOR_PUBLIC_HEADERS "")
set(pending qor/RIRADUZozAVE.h qor/platform/json/JsonValue.h)
while(pending)
  list(POP_FRONT pending header)
  if(header IN_LIST QOR_PUBLIC_HEADERS)
    continue()
  endif()
  if(NOT EXISTS ${QOR_SOURCE_DIR}/${header})
    message(FATAL_ERROR "public header ${header} is included but missing")
  endif()
  list(APPEND QOR_PUBLIC_HEADERS ${header})
  if(NOT CMAKE_SCRIPT_MODE_FILE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QOR_SOURCE_DIR}/${header})
  endif()
  file(STRINGS ${QOR_SOURCE_DIR}/${header} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"qor/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" included "${line}")
    list(APPEND pending ${included})
  endforeach()
endwhile()
list(SORT QOR_PUBLIC_HEADERS)
if(CMAKE_SCRIPT_MODE_FILE)
  list(JOIN QOR_PUBLIC_HEADERS "\n" text)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${text}")
endif()
