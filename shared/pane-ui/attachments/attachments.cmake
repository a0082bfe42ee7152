# The composer's attachments: chips, thumbnails, limits, pasting. Compiled into corvella_pane_ui.
target_sources(corvella_pane_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/attachments.cpp
  ${CMAKE_CURRENT_LIST_DIR}/include/pane_ui/attachments.hpp)
target_include_directories(corvella_pane_ui PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
# The type registrar names the module's headers by file name.
target_include_directories(corvella_pane_ui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/include/pane_ui)

pane_qt_test(pane_attachments_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/attachments_test.cpp
  DEPS corvella_pane_ui)

corvella_fuzz(fuzz_clipboard_blocks ENTRY ${CMAKE_CURRENT_LIST_DIR}/fuzz/fuzz_clipboard_blocks.cpp
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus
  DEPS corvella_pane_ui)
