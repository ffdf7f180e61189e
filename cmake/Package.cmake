# Installation: the shared library, the public headers, the vellumark
# program, and the pkg-config and CMake package files. Both package files
# find the prefix from their own location, so an installed tree can move.
install(TARGETS vellumark_shared EXPORT VellumarkTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The loadable module beside the library it is built on (its RUNPATH finds it there).
install(TARGETS vellumark_module LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY include/vellumark DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT VellumarkTargets NAMESPACE Vellumark::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Vellumark)
include(CMakePackageConfigHelpers)
configure_file(cmake/VellumarkConfig.cmake.in VellumarkConfig.cmake @ONLY)
write_basic_package_version_file(VellumarkConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/VellumarkConfig.cmake ${CMAKE_BINARY_DIR}/VellumarkConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Vellumark)

# The private dependencies for static linking, read off what the
# implementation links: pkg-config modules (from pkg_check_modules) go to
# Requires.private, other libraries to Libs.private.
function(_vellumark_collect_dependencies items)
  foreach(item IN LISTS items)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(item MATCHES "^PkgConfig::(.+)$")
      # pkg_check_modules keeps its arguments in the cache: the module names
      # (with any version condition) after the options.
      foreach(arg IN LISTS __pkg_config_arguments_${CMAKE_MATCH_1})
        if(NOT arg MATCHES "^(REQUIRED|QUIET|NO_CMAKE_PATH|NO_CMAKE_ENVIRONMENT_PATH|IMPORTED_TARGET|GLOBAL)$")
          string(REGEX REPLACE "([<>=]+)" " \\1 " arg "${arg}")
          set_property(GLOBAL APPEND PROPERTY _VELLUMARK_PC_REQUIRES "${arg}")
        endif()
      endforeach()
    elseif(TARGET ${item})
      get_target_property(location ${item} IMPORTED_LOCATION)
      if(NOT location)
        get_target_property(location ${item} IMPORTED_LOCATION_RELEASE)
      endif()
      if(location)
        _vellumark_collect_dependencies("${location}")
      else()
        # An interface target (Cups::Cups): what it links.
        get_target_property(linked ${item} INTERFACE_LINK_LIBRARIES)
        if(linked)
          _vellumark_collect_dependencies("${linked}")
        endif()
      endif()
    elseif(item MATCHES "^-l")
      set_property(GLOBAL APPEND PROPERTY _VELLUMARK_PC_LIBS "${item}")
    elseif(item MATCHES "/lib([^/]+)\\.(so|a)[.0-9]*$")
      set_property(GLOBAL APPEND PROPERTY _VELLUMARK_PC_LIBS "-l${CMAKE_MATCH_1}")
    elseif(item MATCHES "^[A-Za-z0-9_+-]+$")
      set_property(GLOBAL APPEND PROPERTY _VELLUMARK_PC_LIBS "-l${item}")
    endif()
  endforeach()
endfunction()

function(vellumark_private_dependencies target out_requires out_libs)
  set_property(GLOBAL PROPERTY _VELLUMARK_PC_REQUIRES "")
  set_property(GLOBAL PROPERTY _VELLUMARK_PC_LIBS "")
  get_target_property(items ${target} LINK_LIBRARIES)
  get_target_property(interface_items ${target} INTERFACE_LINK_LIBRARIES)
  _vellumark_collect_dependencies("${items};${interface_items}")
  get_property(requires GLOBAL PROPERTY _VELLUMARK_PC_REQUIRES)
  get_property(libs GLOBAL PROPERTY _VELLUMARK_PC_LIBS)
  list(REMOVE_DUPLICATES requires)
  list(REMOVE_DUPLICATES libs)
  list(JOIN requires ", " requires)
  list(JOIN libs " " libs)
  set(${out_requires} "${requires}" PARENT_SCOPE)
  set(${out_libs} "${libs}" PARENT_SCOPE)
endfunction()

vellumark_private_dependencies(vellumark VELLUMARK_PC_REQUIRES_PRIVATE VELLUMARK_PC_LIBS_PRIVATE)
file(RELATIVE_PATH VELLUMARK_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" VELLUMARK_PC_TO_PREFIX "${VELLUMARK_PC_TO_PREFIX}")
configure_file(cmake/vellumark.pc.in vellumark.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/vellumark.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
