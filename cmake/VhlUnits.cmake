# vhl_library(<name> UNITS <unit>... [DELIVER_OBJECTS])
#   Builds static library <name> from <unit>.cpp files in the current folder.
#   With DELIVER_OBJECTS each unit is also copied to <build>/objects/<unit>.o,
#   the position-independent object files shipped beside the libraries.
function(vhl_library name)
  cmake_parse_arguments(ARG "DELIVER_OBJECTS" "" "UNITS" ${ARGN})
  set(srcs)
  foreach(unit IN LISTS ARG_UNITS)
    list(APPEND srcs ${unit}.cpp)
  endforeach()
  add_library(${name}_objs OBJECT ${srcs})
  target_include_directories(${name}_objs PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  add_library(${name} STATIC $<TARGET_OBJECTS:${name}_objs>)
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_DELIVER_OBJECTS)
    set(outs)
    foreach(unit IN LISTS ARG_UNITS)
      set(out ${CMAKE_BINARY_DIR}/objects/${unit}.o)
      add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/objects
        COMMAND ${CMAKE_COMMAND} "-DOBJS=$<JOIN:$<TARGET_OBJECTS:${name}_objs>,|>" -DUNIT=${unit} -DOUT=${out}
                -P ${PROJECT_SOURCE_DIR}/cmake/CopyUnitObject.cmake
        DEPENDS ${name}_objs $<TARGET_OBJECTS:${name}_objs>
        VERBATIM)
      list(APPEND outs ${out})
    endforeach()
    add_custom_target(${name}_deliverables ALL DEPENDS ${outs})
  endif()
endfunction()
