# pane_qt_test(name [OWN_MAIN] [LABEL unit|integration] SOURCES ... DEPS ...): a GoogleTest program
# (with GoogleTest's main unless OWN_MAIN) that runs
# Qt headless: the offscreen platform, a private runtime folder, and (under the sanitizers) leak
# reports without the allocations Qt and fontconfig keep for the life of the process.
find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
set(PANE_QT_TEST_RUNTIME_DIR ${CMAKE_BINARY_DIR}/pane-ui-test-runtime)
file(MAKE_DIRECTORY ${PANE_QT_TEST_RUNTIME_DIR})
file(CHMOD ${PANE_QT_TEST_RUNTIME_DIR} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(PANE_QT_TEST_ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen"
  "XDG_RUNTIME_DIR=${PANE_QT_TEST_RUNTIME_DIR}"
  "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan.supp:print_suppressions=0"
  "${CORVELLA_TEST_ENVIRONMENT}"
  CACHE INTERNAL "Environment of the interface's tests")

function(pane_qt_test name)
  cmake_parse_arguments(ARG "OWN_MAIN" "LABEL" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  if("unit" IN_LIST ARG_LABEL)
    corvella_test_part(${name})
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} corvella_options GTest::gtest GTest::gmock
    Qt6::Test)
  if(NOT ARG_OWN_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT 120
    DISCOVERY_TIMEOUT 60)
  # The discovered cases get the environment afterwards: a list value given to the discovery
  # reaches the cases as its first element only.
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake)
  file(WRITE ${script}
    "if(DEFINED ${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT \"${PANE_QT_TEST_ENVIRONMENT}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# pane_qt_environment(name): gives the cases of a GoogleTest program made elsewhere (by
# corvella_test) the interface's test environment, for a program that opens toolkit windows
# through the add-in's code.
function(pane_qt_environment name)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake)
  file(WRITE ${script}
    "if(DEFINED ${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT \"${PANE_QT_TEST_ENVIRONMENT}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
