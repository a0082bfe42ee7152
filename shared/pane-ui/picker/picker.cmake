# The model picker: its state, rows, texts and callbacks. Compiled into corvella_pane_ui.
target_sources(corvella_pane_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/model_picker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/picker_texts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/include/pane_ui/model_picker.hpp)
target_include_directories(corvella_pane_ui PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)

# The picker's tests, one program: the program side, and the markup (the view, its gallery's
# pictures and the settings view).
pane_qt_test(pane_picker_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/model_picker_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/picker_view_fixture.h
    ${CMAKE_CURRENT_LIST_DIR}/tests/model_picker_view_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/picker_gallery_snapshot_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/settings_view_test.cpp
  DEPS corvella_pane_ui)
target_compile_definitions(pane_picker_tests PRIVATE
  PANE_PICKER_SNAPSHOT_DIR="${CMAKE_CURRENT_LIST_DIR}/tests/snapshots"
  PANE_PICKER_SNAPSHOT_OUT_DIR="${CMAKE_CURRENT_BINARY_DIR}/picker-snapshot-failures")
