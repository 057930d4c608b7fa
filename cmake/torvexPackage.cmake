# The installed packages: a CMake package (find_package(torvex) -> torvex::torvex) and pkg-config
# torvex.pc. The library and the header are installed by analysis/CMakeLists.txt into the export
# set torvexTargets. Both packages are relocatable: they find the prefix from where they lie.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TORVEX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/torvex)
install(EXPORT torvexTargets NAMESPACE torvex:: DESTINATION ${TORVEX_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/torvexConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/torvexConfig.cmake INSTALL_DESTINATION ${TORVEX_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/torvexConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/torvexConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/torvexConfigVersion.cmake
  DESTINATION ${TORVEX_CMAKE_DIR})

# From lib/pkgconfig (or lib/<multiarch>/pkgconfig) back up to the prefix.
file(RELATIVE_PATH TORVEX_PC_UP /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/torvex.pc.in ${CMAKE_CURRENT_BINARY_DIR}/torvex.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/torvex.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
