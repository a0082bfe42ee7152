# pane_qt_test(name SOURCES ... DEPS ...): a unit test that runs Qt headless (offscreen platform,
# a private runtime folder), with leak suppressions for fontconfig's process-lifetime caches
# under the sanitizer build.
set(PANE_QT_TEST_RUNTIME_DIR ${CMAKE_BINARY_DIR}/pane-ui-test-runtime)
file(MAKE_DIRECTORY ${PANE_QT_TEST_RUNTIME_DIR})
file(CHMOD ${PANE_QT_TEST_RUNTIME_DIR} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(PANE_QT_TEST_LSAN ${CMAKE_CURRENT_LIST_DIR}/tests/lsan.supp)

function(pane_qt_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} corvella_options GTest::gtest GTest::gmock
    Qt6::Test)
  set(env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=${PANE_QT_TEST_RUNTIME_DIR}
    LSAN_OPTIONS=suppressions=${PANE_QT_TEST_LSAN})
  gtest_discover_tests(${name}
    PROPERTIES LABELS unit TIMEOUT 120 ENVIRONMENT "${env}"
    DISCOVERY_TIMEOUT 60)
endfunction()
