# vhl_program(<name> SOURCES <file>... LIBS <lib>...)
#   A program of the system: built from its sources and libraries, installed.
#   Beside it the build makes <name>-sim, the same program with the simulated
#   kernel driver linked in, which takes over when VHL_SIM_BOARDS names a
#   board description: the tests run that one on simulated boards, while the
#   shipped program carries only the driver port.
function(vhl_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  vhl_install(TARGETS ${name})
  add_executable(${name}-sim ${ARG_SOURCES})
  target_link_libraries(${name}-sim PRIVATE ${ARG_LIBS} vhlsim)
endfunction()
