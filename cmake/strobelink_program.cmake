# A program on the runtime: its panel file beside it in the build and in
# share/strobelink/ once installed, with a desktop entry for menus.
#
# strobelink_program(<name> SOURCES <files> PANEL <panel file> DESKTOP <entry>)
function(strobelink_program name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "PANEL;DESKTOP" "SOURCES")
  add_executable(${name} ${ARG_SOURCES} $<TARGET_OBJECTS:strobelink_startup>)
  target_link_libraries(${name} PRIVATE strobelink_core strobelink_link)
  target_link_options(${name} PRIVATE -Wl,--wrap=main)
  get_filename_component(panel_name ${ARG_PANEL} NAME)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_PANEL}
            $<TARGET_FILE_DIR:${name}>/${panel_name})
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${ARG_PANEL} DESTINATION ${STROBELINK_DATA_DIR})
  install(FILES ${ARG_DESKTOP} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endfunction()
