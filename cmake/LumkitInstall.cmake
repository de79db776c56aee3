# What `cmake --install` and the Debian package put where (GNUInstallDirs):
# the programs, the four libraries with their public headers, a CMake package
# (find_package(Lumkit) -> Lumkit::lucore ...), pkg-config files, the manual,
# the man page, bash completion and the desktop files.
include(CMakePackageConfigHelpers)

set(LUMKIT_LIBRARIES lufits lucam luclip lucore)
set(LUMKIT_PROGRAMS lumkit)
if(LUMKIT_VIEWER)
    list(APPEND LUMKIT_PROGRAMS Lumora Lumpeek)
endif()

# Installed programs find the libraries beside them through a relative RPATH,
# so an install under any prefix runs without LD_LIBRARY_PATH.
file(RELATIVE_PATH LUMKIT_BIN_TO_LIB ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
# Each library exports only what its public headers mark (LUCORE_API and the
# like); everything else stays inside it.
set_target_properties(${LUMKIT_LIBRARIES} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    INSTALL_RPATH "$ORIGIN"
    # The build tree has them side by side as well; a build RUNPATH would be
    # padded for the install with empty entries, which search the current folder.
    BUILD_WITH_INSTALL_RPATH ON)
# The same in the build tree (bin/ and lib/ side by side there too): the padded
# build RUNPATH ends in an empty entry, which searched the current folder first.
set_target_properties(${LUMKIT_PROGRAMS} PROPERTIES INSTALL_RPATH "$ORIGIN/${LUMKIT_BIN_TO_LIB}"
                                                    BUILD_WITH_INSTALL_RPATH ON)

install(TARGETS ${LUMKIT_LIBRARIES} EXPORT LumkitTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS ${LUMKIT_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# luclip loads its FFmpeg reader from its own folder on the first video.
install(TARGETS luclip_reader LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
# lucam loads its LibRaw decoder from its own folder on the first raw file.
install(TARGETS lucam_decoder LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
# lucore loads its FFTW transforms from its own folder on the first phase correlation.
install(TARGETS lucore_fft LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
# and its libexif reader on the first EXIF header of a picture.
install(TARGETS lucore_exif LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
# lufits loads its libzip reader from its own folder on the first zipped file.
install(TARGETS lufits_zip LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
foreach(dir fits/include/lufits raw/include/lucam video/include/luclip engine/include/lucore)
    install(DIRECTORY ${CMAKE_SOURCE_DIR}/${dir} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endforeach()

set(LUMKIT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Lumkit)
install(EXPORT LumkitTargets NAMESPACE Lumkit:: DESTINATION ${LUMKIT_CMAKE_DIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/templates/LumkitConfig.cmake.in
    ${CMAKE_BINARY_DIR}/generated/LumkitConfig.cmake INSTALL_DESTINATION ${LUMKIT_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/generated/LumkitConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/generated/LumkitConfig.cmake
              ${CMAKE_BINARY_DIR}/generated/LumkitConfigVersion.cmake
        DESTINATION ${LUMKIT_CMAKE_DIR})

# One pkg-config file per library; lucore's names the other three it needs.
set(PC_lufits_REQUIRES "")
set(PC_lucam_REQUIRES "")
set(PC_luclip_REQUIRES "")
set(PC_lucore_REQUIRES "lufits lucam luclip")
set(PC_lufits_DESCRIPTION "Lumkit FITS files over cfitsio")
set(PC_lucam_DESCRIPTION "Lumkit camera raw files over LibRaw, and the PSD writer")
set(PC_luclip_DESCRIPTION "Lumkit AVI writer and reader")
set(PC_lucore_DESCRIPTION "Lumkit imaging engine: image model, registration, stacking, calibration")
foreach(lib ${LUMKIT_LIBRARIES})
    set(PC_NAME ${lib})
    set(PC_DESCRIPTION ${PC_${lib}_DESCRIPTION})
    set(PC_REQUIRES ${PC_${lib}_REQUIRES})
    configure_file(${CMAKE_SOURCE_DIR}/cmake/templates/library.pc.in
                   ${CMAKE_BINARY_DIR}/generated/pkgconfig/${lib}.pc @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/generated/pkgconfig/${lib}.pc
            DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

include(LumkitPackage)
