# The pane's controls: one markup file per component and their records (list-model rows in C++).
# Each list file appends absolute paths to pane_controls_qml and pane_controls_sources, and its
# tests to pane_controls_test_sources with the macros they find their pictures by.
set(pane_controls_qml)
set(pane_controls_sources)
set(pane_controls_test_sources)
set(pane_controls_test_definitions)
# Menu lists and their rows, value fields, steppers, hints, raised panels, swatches.
include(${CMAKE_CURRENT_LIST_DIR}/menus.cmake OPTIONAL)
# Tool items, toolbar menu rows, on-chart rows, number fields, tabs and links.
include(${CMAKE_CURRENT_LIST_DIR}/tools.cmake OPTIONAL)
# The menus' and tools' tests, one program.
if(pane_controls_test_sources)
  pane_qt_test(pane_controls_tests SOURCES ${pane_controls_test_sources} DEPS corvella_pane_ui)
  target_compile_definitions(pane_controls_tests PRIVATE ${pane_controls_test_definitions})
  target_include_directories(pane_controls_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
endif()
# The task pane window's sub-trees, popovers and dialogs.
include(${CMAKE_CURRENT_LIST_DIR}/../window/window.cmake OPTIONAL)
