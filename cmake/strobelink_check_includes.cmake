# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 strobelink developers
#
# Run by strobelink_include_boundary (strobelink_headers.cmake) as
#   cmake -DSOURCE_ROOT=<dir> -DALLOW=<paths> -DFILES=<files> -DSTAMP=<file> -P <this>
# Fails, naming each line, if a file includes what is neither a header of its
# own folder, nor one of ALLOW (paths from the source root), nor a system
# header reached without a relative or absolute path.
cmake_minimum_required(VERSION 3.25)
list(JOIN ALLOW ", " allowed)
set(faults "")
foreach(file IN LISTS FILES)
  get_filename_component(folder ${file} DIRECTORY)
  file(RELATIVE_PATH shown ${SOURCE_ROOT} ${file})
  file(RELATIVE_PATH own_folder ${SOURCE_ROOT} ${folder})
  # Only the directives are read: other lines may hold what a CMake list
  # cannot (an unpaired bracket).
  file(STRINGS ${file} directives REGEX "^[ \t]*#[ \t]*(include|include_next|import)")
  foreach(line IN LISTS directives)
    string(REGEX REPLACE "^[ \t]*#[ \t]*[a-z_]+[ \t]*" "" what "${line}")
    set(fault "")
    if(what MATCHES "^\"([^\"]*)\"")
      set(name "${CMAKE_MATCH_1}")
      set(own_header FALSE)
      if(NOT name MATCHES "/" AND EXISTS ${folder}/${name})
        set(own_header TRUE) # beside the file, by its bare name
      elseif(name MATCHES "^${own_folder}/[^/]+$" AND EXISTS ${SOURCE_ROOT}/${name})
        set(own_header TRUE) # by its path from the source root
      endif()
      if(NOT own_header AND NOT name IN_LIST ALLOW)
        set(fault "${own_folder}/ includes ${allowed} and its own headers only")
      endif()
    elseif(what MATCHES "^<([^>]*)>")
      if(CMAKE_MATCH_1 MATCHES "(^/|(^|/)\\.\\.(/|$))")
        set(fault "a system header is named without a relative or absolute path")
      endif()
    else()
      set(fault "an include through a macro cannot be checked")
    endif()
    if(fault)
      string(APPEND faults "  ${shown}: ${line}\n    ${fault}\n")
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "include boundary crossed:\n${faults}")
endif()
file(TOUCH ${STAMP})
