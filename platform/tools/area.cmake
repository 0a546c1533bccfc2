# panevo-sim: the command-line tool that acts as the user and the system of the simulated Mac.
if(NOT PANEVO_FUZZ)
  panevo_add_program(panevo-sim ${CMAKE_CURRENT_LIST_DIR}/panevo-sim/main.cc)
  target_link_libraries(panevo-sim PRIVATE panevo_platform_internal)
endif()
# panevo-camera-view: opens a camera's video stream as a video application would, counts its
# frames and their timing, and writes what it shows as PNG (and raw '420v').
if(NOT PANEVO_FUZZ)
  find_package(PNG REQUIRED)
  panevo_add_program(panevo-camera-view ${CMAKE_CURRENT_LIST_DIR}/panevo-camera-view/main.cc)
  target_link_libraries(panevo-camera-view PRIVATE panevo_platform_internal PNG::PNG)
endif()
