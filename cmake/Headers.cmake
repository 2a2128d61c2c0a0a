# quenbrel_headers(<target> <header>... [PRIVATE <header>...])
#
# Makes a target's headers the only ones its users can include. Each header, named relative to
# the current source folder, is laid out at configure time as a symbolic link under
# ${CMAKE_BINARY_DIR}/include/<target>/ at its path from the project root, so that
# `#include "files/files.h"` keeps its spelling; that folder becomes the target's PUBLIC
# include folder, and so reaches exactly the targets that link it. Headers after PRIVATE go to
# include-private/<target>/, seen by the target's own sources alone. An include of a header that
# is neither the target's own nor one of a target it links then fails to build.
function(quenbrel_headers target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PRIVATE")
  _quenbrel_lay_out_headers(${target} PUBLIC "${CMAKE_BINARY_DIR}/include/${target}"
    ${arg_UNPARSED_ARGUMENTS})
  if(arg_PRIVATE)
    _quenbrel_lay_out_headers(${target} PRIVATE "${CMAKE_BINARY_DIR}/include-private/${target}"
      ${arg_PRIVATE})
  endif()
endfunction()

function(_quenbrel_lay_out_headers target scope folder)
  # Laid out afresh, so that a header taken off the list can no longer be included.
  file(REMOVE_RECURSE "${folder}")
  foreach(header IN LISTS ARGN)
    set(source "${CMAKE_CURRENT_SOURCE_DIR}/${header}")
    if(NOT EXISTS "${source}")
      message(FATAL_ERROR "quenbrel_headers(${target}): no header ${source}")
    endif()
    file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${source}")
    get_filename_component(parent "${folder}/${relative}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(CREATE_LINK "${source}" "${folder}/${relative}" SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} "${folder}")
endfunction()
