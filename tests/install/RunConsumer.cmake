# Installs the build tree into a staging prefix under the working directory,
# checks the installed files, then configures, builds and runs the consumer
# program against the staged package alone and compares its output with the
# same program linked in the build tree.
#
# -DBUILD_DIR= -DSOURCE_DIR= (of the project) -DGENERATOR= -DC_COMPILER=
# -DCXX_COMPILER= -DFLAGS= (compile and link flags of the build)
# -DLIBDIR= -DINCLUDEDIR= -DBINDIR= -DPYTHONDIR= (relative install directories) -DCONFIG= (build type, lower case)
# -DREFERENCE= (the consumer linked in the build tree)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}")
  endif()
endfunction()

set(stage ${CMAKE_CURRENT_BINARY_DIR}/stage)
set(consumerBuild ${CMAKE_CURRENT_BINARY_DIR}/consumer-build)
file(REMOVE_RECURSE ${stage} ${consumerBuild})

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${stage})

# Exactly the listed files, and no path into the source or build tree.
file(STRINGS ${SOURCE_DIR}/tests/install/installed-files.txt listed REGEX "^[^#]")
set(expected)
foreach(line IN LISTS listed)
  string(CONFIGURE "${line}" path @ONLY)
  list(APPEND expected ${path})
endforeach()
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${stage} ${stage}/*)
list(SORT expected)
list(SORT installed)
if(NOT installed STREQUAL expected)
  set(missing ${expected})
  list(REMOVE_ITEM missing ${installed})
  set(extra ${installed})
  list(REMOVE_ITEM extra ${expected})
  message(FATAL_ERROR "installed files differ from the list\nmissing: ${missing}\nnot listed: ${extra}")
endif()
file(GLOB packageFiles ${stage}/${LIBDIR}/cmake/Vornhal/*.cmake)
foreach(file IN LISTS packageFiles)
  file(READ ${file} text)
  foreach(tree IN ITEMS ${SOURCE_DIR} ${BUILD_DIR})
    string(FIND "${text}" "${tree}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${file} names ${tree}")
    endif()
  endforeach()
endforeach()

run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/consumer -B ${consumerBuild} -G ${GENERATOR}
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    "-DCMAKE_C_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}"
    -DCMAKE_PREFIX_PATH=${stage})
file(STRINGS ${consumerBuild}/CMakeCache.txt found REGEX "^Vornhal_DIR:")
if(NOT found STREQUAL "Vornhal_DIR:PATH=${stage}/${LIBDIR}/cmake/Vornhal")
  message(FATAL_ERROR "the package was not taken from the staging prefix: ${found}")
endif()
run(${CMAKE_COMMAND} --build ${consumerBuild})

execute_process(COMMAND ${consumerBuild}/consumer RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
execute_process(COMMAND ${REFERENCE} RESULT_VARIABLE refRc OUTPUT_VARIABLE refOut ERROR_VARIABLE refErr)
if(NOT rc EQUAL 0 OR NOT refRc EQUAL 0)
  message(FATAL_ERROR "consumer ${rc}: ${out}${err}\nreference ${refRc}: ${refOut}${refErr}")
endif()
if(NOT out STREQUAL refOut)
  message(FATAL_ERROR "installed consumer printed\n${out}\nthe build tree's\n${refOut}")
endif()
foreach(line IN ITEMS "local word 0x1234\n" "429 revision 0x110\n")
  string(FIND "${out}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no \"${line}\" in\n${out}")
  endif()
endforeach()
message(STATUS "consumer output:\n${out}")
