# The Debian package: `./run package` -> build/lumkit_<version>_amd64.deb.
# Depends is computed by dpkg-shlibdeps from what the programs and libraries link.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumkit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Brisholt)
set(CPACK_PACKAGE_CONTACT "Lumkit developers <lumkit@brisholt.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop suite for amateur astronomers")
set(CPACK_PACKAGE_DESCRIPTION
    "Lumora views, calibrates, aligns and stacks astronomical frames (FITS, camera raw,\nTIFF, JPEG, BMP, AVI); Lumpeek shows image headers; lumkit gives every engine job\nto scripts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt finds its window-system plugins at run time, which dpkg-shlibdeps cannot see.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# Our own libraries are inside the package: let dpkg-shlibdeps find them there.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
include(CPack)
