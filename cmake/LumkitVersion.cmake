# The version is set once, in project(); programs read it from <lumkit/version.h>.
configure_file(${CMAKE_SOURCE_DIR}/cmake/templates/version.h.in
               ${CMAKE_BINARY_DIR}/generated/lumkit/version.h @ONLY)
add_library(lumkit_version INTERFACE)
target_include_directories(lumkit_version INTERFACE $<BUILD_INTERFACE:${CMAKE_BINARY_DIR}/generated>)
