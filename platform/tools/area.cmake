# panevo-sim: the command-line tool that acts as the user and the system of the simulated Mac.
if(NOT PANEVO_FUZZ)
  panevo_add_program(panevo-sim ${CMAKE_CURRENT_LIST_DIR}/panevo-sim/main.cc)
  target_link_libraries(panevo-sim PRIVATE panevo_platform_internal)
endif()
