# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 strobelink developers
# A program on the runtime: its panel file and icon beside it in the build,
# and once installed the panel file in share/strobelink/, with a desktop
# entry for menus, its icon in the hicolor theme and AppStream metadata.
#
# The program's header (its globals and callbacks) is the library
# <name>_declarations, which its tests link too.
#
# strobelink_program(<name> SOURCES <files> HEADER <header> PANEL <panel file>
#                    DESKTOP <entry> ICON <scalable icon> METAINFO <metainfo file>)
function(strobelink_program name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "HEADER;PANEL;DESKTOP;ICON;METAINFO" "SOURCES")
  add_library(${name}_declarations INTERFACE)
  strobelink_headers(${name}_declarations ${ARG_HEADER})
  target_link_libraries(${name}_declarations INTERFACE strobelink_link)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE strobelink_warnings)
  # link/ sees the runtime only through runtime.h: the runtime's
  # implementation comes after it.
  target_link_libraries(${name} PRIVATE ${name}_declarations strobelink_link strobelink_startup)
  # The program sees runtime.h and link.h: its folder is checked for any
  # other include, so that no relative path reaches past them either.
  strobelink_include_boundary(${name} ALLOW runtime/runtime.h link/link.h)
  # The engine looks for the window's icon beside the program too, so that
  # a build shows it uninstalled.
  foreach(file ${ARG_PANEL} ${ARG_ICON})
    get_filename_component(file_name ${file} NAME)
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_SOURCE_DIR}/${file}
              $<TARGET_FILE_DIR:${name}>/${file_name})
  endforeach()
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${ARG_PANEL} DESTINATION ${STROBELINK_DATA_DIR})
  install(FILES ${ARG_DESKTOP} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${ARG_ICON} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${ARG_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endfunction()
