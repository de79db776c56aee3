# lumkit_add_test(NAME name SOURCES a.cpp ... [LIBS lib ...] [LABELS l ...] [TIMEOUT s] [QT])
#
# The one way to register a test program. Without QT it is a GoogleTest
# program whose tests ctest lists one by one; with QT it is a Qt Test program
# (one ctest case, Qt's per-function watchdog, offscreen, a private runtime
# folder, screenshots into build/screenshots). Tests find the shared sample
# files through LUMKIT_TESTDATA, the programs under test through LUMKIT_BIN,
# and Debian's Python (which has astropy, numpy and Pillow) through
# LUMKIT_PYTHON.
include(GoogleTest)

set(LUMKIT_TESTDATA_DIR ${CMAKE_SOURCE_DIR}/../shared/testdata)
get_filename_component(LUMKIT_TESTDATA_DIR ${LUMKIT_TESTDATA_DIR} ABSOLUTE)

# Qt Test programs: Qt's watchdog ends a test function that runs longer than
# this (ms), with its stack, well before ctest's limit for the program (s).
set(LUMKIT_QT_FUNCTION_TIMEOUT 30000)
set(LUMKIT_QT_TEST_TIMEOUT 120)

set(LUMKIT_QT_RUNTIME ${CMAKE_BINARY_DIR}/xdg-runtime)
file(MAKE_DIRECTORY ${LUMKIT_QT_RUNTIME})
file(CHMOD ${LUMKIT_QT_RUNTIME} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

function(lumkit_add_qt_program name timeout labels)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    target_link_libraries(${name} PRIVATE lumkit_testsupport Qt6::Test)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        LABELS "${labels}"
        TIMEOUT ${timeout}
        ENVIRONMENT "QTEST_FUNCTION_TIMEOUT=${LUMKIT_QT_FUNCTION_TIMEOUT};QT_QPA_PLATFORM=offscreen;XDG_RUNTIME_DIR=${LUMKIT_QT_RUNTIME};LUMKIT_TESTDATA=${LUMKIT_TESTDATA_DIR};LUMKIT_BIN=${CMAKE_BINARY_DIR}/bin;LUMKIT_PYTHON=${LUMKIT_PYTHON};LUMKIT_SOURCE=${CMAKE_SOURCE_DIR};LUMORA_SCREENSHOTS=${CMAKE_BINARY_DIR}/screenshots")
endfunction()

function(lumkit_add_test)
    cmake_parse_arguments(T "QT" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    if(T_QT)
        target_link_libraries(${T_NAME} PRIVATE ${T_LIBS})
        if(NOT T_TIMEOUT)
            set(T_TIMEOUT ${LUMKIT_QT_TEST_TIMEOUT})
        endif()
        lumkit_add_qt_program(${T_NAME} ${T_TIMEOUT} "${T_LABELS}")
        return()
    endif()
    target_link_libraries(${T_NAME} PRIVATE lumkit_testsupport ${T_LIBS} GTest::gtest_main)
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 600)
    endif()
    gtest_discover_tests(${T_NAME}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES
            LABELS "${T_LABELS}"
            TIMEOUT ${T_TIMEOUT}
            ENVIRONMENT "LUMKIT_TESTDATA=${LUMKIT_TESTDATA_DIR};LUMKIT_BIN=${CMAKE_BINARY_DIR}/bin;LUMKIT_PYTHON=${LUMKIT_PYTHON};LUMKIT_SOURCE=${CMAKE_SOURCE_DIR};QT_QPA_PLATFORM=offscreen")
    # gtest_discover_tests cuts property values at every ';', so a second
    # label or the second variable of ENVIRONMENT is lost. Set the two lists
    # again once the tests are known, from a file included after its own.
    set(fix "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_properties.cmake")
    file(WRITE ${fix} "if(DEFINED ${T_NAME}_TESTS)\n  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES\n    LABELS [==[${T_LABELS}]==]\n    TIMEOUT ${T_TIMEOUT}\n    ENVIRONMENT [==[LUMKIT_TESTDATA=${LUMKIT_TESTDATA_DIR};LUMKIT_BIN=${CMAKE_BINARY_DIR}/bin;LUMKIT_PYTHON=${LUMKIT_PYTHON};LUMKIT_SOURCE=${CMAKE_SOURCE_DIR};QT_QPA_PLATFORM=offscreen]==])\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${fix})
endfunction()
