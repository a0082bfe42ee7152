# The library window's details side: the picked component's page with its item count row and
# look tiles, and the hint shown while nothing is picked. Appends to pane_controls_qml.
set(library_looks_dir ${CMAKE_CURRENT_LIST_DIR})
foreach(component LookTile ItemCountChoice LooksPage ComponentHint)
  list(APPEND pane_controls_qml ${library_looks_dir}/${component}.qml)
endforeach()

pane_qt_test(pane_library_looks_tests
  SOURCES
    ${library_looks_dir}/tests/looks_page_test.cpp
  DEPS corvella_pane_ui)
target_include_directories(pane_library_looks_tests PRIVATE ${library_looks_dir}/../window/tests)
target_compile_definitions(pane_library_looks_tests PRIVATE
  PANE_LIBRARY_SNAPSHOT_DIR="${library_looks_dir}/tests/snapshots"
  PANE_LIBRARY_SNAPSHOT_OUT_DIR="${CMAKE_CURRENT_BINARY_DIR}/library-snapshot-failures")
