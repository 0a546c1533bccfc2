# Node-API headers: the npm package node-api-headers, else the system's Node.js headers.
find_path(NODE_API_INCLUDE_DIR node_api.h
  PATHS ${CMAKE_SOURCE_DIR}/node_modules/node-api-headers/include /usr/include/node
  NO_DEFAULT_PATH)
if(NOT NODE_API_INCLUDE_DIR)
  message(FATAL_ERROR "node_api.h not found: run npm install (node-api-headers)")
endif()

# The C library's operations whose failures the deliverables handle, or that look up private
# functions: deliverables call them by their plain names, and the link hands each call to the
# stand-in's __wrap_<name> in libpanevo_platform.so (platform/System/libSystem.h), which applies
# the simulated Mac and calls the C library's own.
set(PANEVO_PLATFORM_SEAMS "LINKER:--wrap=calloc,--wrap=pthread_create,--wrap=dlsym,--wrap=dlopen,--wrap=dlclose")

# panevo_add_addon(<name> <sources...>): a Node-API add-on as <output>/<name>.node.
# Node-API symbols stay undefined and are resolved by the host process at load time. It sees the
# frameworks' public headers only (platform/include).
function(panevo_add_addon name)
  add_library(${name} MODULE ${ARGN})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".node"
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden)
  target_compile_definitions(${name} PRIVATE NAPI_VERSION=8)
  target_include_directories(${name} PRIVATE ${NODE_API_INCLUDE_DIR})
  target_link_libraries(${name} PRIVATE panevo_platform panevo_napi_common)
  target_link_options(${name} PRIVATE ${PANEVO_PLATFORM_SEAMS})
  # Never unmapped: Node closes an add-on loaded by a worker when the worker ends, while work the
  # add-on handed to the platform (main-queue blocks, timers, handlers, its own threads) may still
  # run its code afterwards.
  target_link_options(${name} PRIVATE -Wl,-z,nodelete)
endfunction()

# panevo_add_program(<name> <sources...>): a program as <output>/<name>, linked to the stand-in,
# seeing the frameworks' public headers only.
function(panevo_add_program name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE panevo_platform)
  target_link_options(${name} PRIVATE ${PANEVO_PLATFORM_SEAMS})
endfunction()

# panevo_add_tsan_test(<name> SOURCES ... [INCLUDES ...] [LIBRARIES ...] [TIMEOUT s]): a CTest test
# <name> running the program <name>_test, built from the given sources (the test and every piece
# whose memory its threads share) again with -fsanitize=thread. Only in the plain configuration,
# whose flags can be combined with it; the target does not exist elsewhere.
include(CheckCXXSourceCompiles)
function(panevo_add_tsan_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;INCLUDES;LIBRARIES" ${ARGN})
  if(PANEVO_SANITIZE OR PANEVO_FUZZ)
    return()
  endif()
  set(CMAKE_REQUIRED_FLAGS -fsanitize=thread)
  set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=thread)
  check_cxx_source_compiles("int main() { return 0; }" PANEVO_HAVE_TSAN)
  if(NOT PANEVO_HAVE_TSAN)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  add_executable(${name}_test ${T_SOURCES})
  target_include_directories(${name}_test PRIVATE ${CMAKE_SOURCE_DIR}/platform/include ${CMAKE_SOURCE_DIR}/platform ${T_INCLUDES})
  target_compile_options(${name}_test PRIVATE -fsanitize=thread -g -O1)
  target_link_options(${name}_test PRIVATE -fsanitize=thread)
  target_link_libraries(${name}_test PRIVATE Threads::Threads ${CMAKE_DL_LIBS} ${T_LIBRARIES})
  # Without address-space randomisation ThreadSanitizer's shadow memory fits on every kernel.
  find_program(SETARCH setarch)
  if(SETARCH)
    add_test(NAME ${name} COMMAND ${SETARCH} ${CMAKE_SYSTEM_PROCESSOR} -R $<TARGET_FILE:${name}_test>)
  else()
    add_test(NAME ${name} COMMAND ${name}_test)
  endif()
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1" TIMEOUT ${T_TIMEOUT})
endfunction()
