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
# cfitsio, libtiff and libjpeg are opened on first use, out of dpkg-shlibdeps'
# sight: the shlibs entry of the package that holds each soname gives the
# dependency dpkg-shlibdeps would have found.
function(lumkit_shlibs_depends var soname file)
    execute_process(COMMAND dpkg-query -S ${file} OUTPUT_VARIABLE owner
                    RESULT_VARIABLE failed ERROR_QUIET)
    string(REGEX REPLACE ":[^:]*$" "" owner "${owner}")
    execute_process(COMMAND dpkg-query --control-show ${owner} shlibs OUTPUT_VARIABLE shlibs
                    ERROR_QUIET)
    string(REGEX MATCH "^(.+)\\.so\\.(.+)$" name "${soname}")
    set(key "${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ")
    string(REPLACE "\n" ";" lines "${shlibs}")
    foreach(line ${lines})
        string(FIND "${line}" "${key}" at)
        if(at EQUAL 0)
            string(LENGTH "${key}" skip)
            string(SUBSTRING "${line}" ${skip} -1 depends)
            set(${var} "${${var}}, ${depends}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
    message(WARNING "No Debian package found for ${soname}: the package will not depend on it")
endfunction()
foreach(name CFITSIO TIFF JPEG)
    lumkit_shlibs_depends(CPACK_DEBIAN_PACKAGE_DEPENDS ${LUMKIT_${name}_SONAME}
                          ${LUMKIT_${name}_SONAME_FILE})
endforeach()
message(STATUS "Package dependencies beside dpkg-shlibdeps': ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# Our own libraries are inside the package: let dpkg-shlibdeps find them there.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
include(CPack)
