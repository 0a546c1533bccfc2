# Node-API headers: the npm package node-api-headers, else the system's Node.js headers.
find_path(NODE_API_INCLUDE_DIR node_api.h
  PATHS ${CMAKE_SOURCE_DIR}/node_modules/node-api-headers/include /usr/include/node
  NO_DEFAULT_PATH)
if(NOT NODE_API_INCLUDE_DIR)
  message(FATAL_ERROR "node_api.h not found: run npm install (node-api-headers)")
endif()

# panevo_add_addon(<name> <sources...>): a Node-API add-on as <output>/<name>.node.
# Node-API symbols stay undefined and are resolved by the host process at load time.
function(panevo_add_addon name)
  add_library(${name} MODULE ${ARGN})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".node"
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden
    BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
  target_compile_definitions(${name} PRIVATE NAPI_VERSION=8)
  target_include_directories(${name} PRIVATE ${NODE_API_INCLUDE_DIR})
  target_link_libraries(${name} PRIVATE panevo_platform panevo_napi_common)
endfunction()

# panevo_add_program(<name> <sources...>): a program as <output>/<name>, linked to the stand-in.
function(panevo_add_program name)
  add_executable(${name} ${ARGN})
  set_target_properties(${name} PROPERTIES BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
  target_link_libraries(${name} PRIVATE panevo_platform)
endfunction()
