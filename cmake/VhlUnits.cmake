include(${CMAKE_CURRENT_LIST_DIR}/VhlInstall.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/VhlPrograms.cmake)

# vhl_library(<name> UNITS <unit>... [DEFINES <definition>...] [PUBLIC_HEADERS <header>...]
#             [INTERNAL] [DELIVER_OBJECTS [NO_OBJECT <unit>...]])
#   Builds and installs static library <name> from <unit>.cpp files in the
#   current folder, compiled with the given definitions (an older state of a
#   unit is the same source built with other definitions); PUBLIC_HEADERS are
#   the headers installed with it (those a user program includes), while the
#   build tree sees the whole folder. INTERNAL libraries serve only programs
#   of the build and are not installed.
#   With DELIVER_OBJECTS each unit is also copied to <build>/objects/<unit>.o,
#   the position-independent object files shipped beside the libraries;
#   NO_OBJECT names units that are not shipped that way.
function(vhl_library name)
  cmake_parse_arguments(ARG "DELIVER_OBJECTS;INTERNAL" "" "UNITS;NO_OBJECT;DEFINES;PUBLIC_HEADERS" ${ARGN})
  set(srcs)
  foreach(unit IN LISTS ARG_UNITS)
    list(APPEND srcs ${unit}.cpp)
  endforeach()
  add_library(${name}_objs OBJECT ${srcs})
  target_include_directories(${name}_objs PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${name}_objs PRIVATE ${ARG_DEFINES})
  add_library(${name} STATIC $<TARGET_OBJECTS:${name}_objs>)
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}>)
  if(NOT ARG_INTERNAL)
    vhl_install(TARGETS ${name} HEADERS ${ARG_PUBLIC_HEADERS})
  endif()
  if(ARG_DELIVER_OBJECTS)
    set(outs)
    set(delivered ${ARG_UNITS})
    if(ARG_NO_OBJECT)
      list(REMOVE_ITEM delivered ${ARG_NO_OBJECT})
    endif()
    foreach(unit IN LISTS delivered)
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
    install(FILES ${outs} DESTINATION ${VHL_INSTALL_OBJECTDIR})
  endif()
endfunction()
