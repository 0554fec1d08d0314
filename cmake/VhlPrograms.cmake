# vhl_program(<name> SOURCES <file>... LIBS <lib>... [SIM_TWIN])
#   A program of the system: built from its sources and libraries (which bring
#   the USB shims with the remote-access library) and installed. SIM_TWIN
#   also builds <name>-sim, the same program with the simulated kernel driver
#   linked in, which takes over when VHL_SIM_BOARDS names a board
#   description: the tests run that one on simulated boards, while the shipped
#   program carries only the driver port.
function(vhl_program name)
  cmake_parse_arguments(ARG "SIM_TWIN" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  vhl_install(TARGETS ${name})
  if(ARG_SIM_TWIN)
    add_executable(${name}-sim ${ARG_SOURCES})
    target_link_libraries(${name}-sim PRIVATE ${ARG_LIBS} vhlsim)
  endif()
endfunction()
