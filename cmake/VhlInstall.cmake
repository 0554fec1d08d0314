# Install rules. Every shipped target joins the export set VornhalTargets, so
# an installed tree is found with find_package(Vornhal) and its targets are
# named Vornhal::<target>. Libraries and programs go to the GNU directories,
# the headers a user program includes to <includedir>/vornhal, the object-file
# deliverables to <libdir>/vornhal/objects. Stand-ins (sim/), tests and the
# benchmark are never installed.
#
# A later target joins with one call beside its definition: a USB shim
# (shared library) or a program as vhl_install(TARGETS <target>), and a
# library with headers of its own adds HEADERS <file>.... A Python module is
# no CMake target for users: it is installed with install(TARGETS) into its
# Python directory, outside the export set. Each new file is added to
# tests/install/installed-files.txt.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VHL_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/vornhal)
set(VHL_INSTALL_OBJECTDIR ${CMAKE_INSTALL_LIBDIR}/vornhal/objects)
set(VHL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Vornhal)

# vhl_install(TARGETS <target>... [HEADERS <file>...])
function(vhl_install)
  cmake_parse_arguments(ARG "" "" "TARGETS;HEADERS" ${ARGN})
  install(TARGETS ${ARG_TARGETS} EXPORT VornhalTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    INCLUDES DESTINATION ${VHL_INSTALL_INCLUDEDIR})
  if(ARG_HEADERS)
    install(FILES ${ARG_HEADERS} DESTINATION ${VHL_INSTALL_INCLUDEDIR})
  endif()
endfunction()

# vhl_install_package(): the targets file and the package configuration;
# called once, after every target has joined.
function(vhl_install_package)
  install(EXPORT VornhalTargets NAMESPACE Vornhal:: DESTINATION ${VHL_INSTALL_CMAKEDIR})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VornhalConfig.cmake.in
    ${PROJECT_BINARY_DIR}/VornhalConfig.cmake
    INSTALL_DESTINATION ${VHL_INSTALL_CMAKEDIR})
  install(FILES ${PROJECT_BINARY_DIR}/VornhalConfig.cmake DESTINATION ${VHL_INSTALL_CMAKEDIR})
endfunction()
