# The Linux release archives (make dist): cpack -G "TGZ;DEB" in a release build tree writes
#   torvex-<version>-linux-x86_64.tar.gz   the installed tree (library, header, CMake package,
#                                          pkg-config file, torvex-pca), relocatable
#   torvex_<version>_amd64.deb             the same under /usr
# from the install rules of the project.
set(CPACK_PACKAGE_NAME torvex)
set(CPACK_PACKAGE_VENDOR torvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Principal component analysis of the correlation matrix of a flagged data block")
set(CPACK_PACKAGE_FILE_NAME torvex-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "torvex developers <torvex@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # dpkg-shlibdeps: libc6, libstdc++6 as the programs need them
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_SET_DESTDIR OFF)
# The .deb installs under /usr, the tar.gz holds the tree itself under its own top directory.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/torvexCPackOptions.cmake)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
