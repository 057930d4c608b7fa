# Read by cpack for each generator (CPACK_PROJECT_CONFIG_FILE of cmake/torvexCPack.cmake).
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
else()
  set(CPACK_PACKAGING_INSTALL_PREFIX /)
endif()
