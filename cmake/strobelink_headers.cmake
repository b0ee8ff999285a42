# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 strobelink developers
#
# Each library's headers in include folders of its own, under their paths
# from the source root (links into the source tree), so that a file sees a
# header only if its target links the library that owns it: the dependency
# table of docs/architecture.md is enforced by the build, not kept by hand.
#
# strobelink_headers(<target> [PUBLIC] <header>... [PRIVATE <header>...])
#
# PUBLIC headers (the default) are what the library offers: whatever links it
# sees them. PRIVATE headers are seen by the library's own sources only, and
# by a test that links <target>_internals, the one door to them. Link a
# library's implementation PRIVATE where it is not part of the caller's
# interface: a static library's private links reach the link step alone.
function(strobelink_headers target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "PUBLIC;PRIVATE")
  set(public_headers ${ARG_UNPARSED_ARGUMENTS} ${ARG_PUBLIC})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
  else()
    set(scope PUBLIC)
  endif()
  target_include_directories(${target} ${scope} ${PROJECT_BINARY_DIR}/include/${target})
  strobelink_link_headers(${PROJECT_BINARY_DIR}/include/${target} ${public_headers})

  if(ARG_PRIVATE)
    if(scope STREQUAL "INTERFACE")
      message(FATAL_ERROR "${target}: an interface library has no sources to keep private headers for")
    endif()
    set(private_root ${PROJECT_BINARY_DIR}/include-private/${target})
    strobelink_link_headers(${private_root} ${ARG_PRIVATE})
    target_include_directories(${target} PRIVATE ${private_root})
    add_library(${target}_internals INTERFACE)
    target_include_directories(${target}_internals INTERFACE ${private_root})
    target_link_libraries(${target}_internals INTERFACE ${target})
  endif()
endfunction()

# strobelink_link_headers(<root> <header>...): each header linked under
# <root> at its path from the source root; nothing else is left there.
function(strobelink_link_headers root)
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  foreach(header ${ARGN})
    file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${header})
    get_filename_component(folder ${root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${root}/${path} SYMBOLIC)
  endforeach()
endfunction()

# strobelink_include_boundary(<target> ALLOW <path from the source root>...)
#
# Include folders cannot stop a quoted include from reaching past them by a
# relative path ("../runtime/..." is found beside the including file), so the
# folder that holds <target>'s sources is checked line by line before
# <target> builds: its files include the headers of their own folder, the
# ALLOWed ones and system headers, and nothing else.
function(strobelink_include_boundary target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "ALLOW")
  file(GLOB files CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(script ${PROJECT_SOURCE_DIR}/cmake/strobelink_check_includes.cmake)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}_include_boundary.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_ROOT=${PROJECT_SOURCE_DIR} "-DALLOW=${ARG_ALLOW}" "-DFILES=${files}"
            -DSTAMP=${stamp} -P ${script}
    DEPENDS ${files} ${script}
    COMMENT "Checking the includes of ${target} against its boundary"
    VERBATIM)
  add_custom_target(${target}_include_boundary DEPENDS ${stamp})
  add_dependencies(${target} ${target}_include_boundary)
endfunction()
