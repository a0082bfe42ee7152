# The chat view's logic: the message rows and their records, the streamed updates, the rebuild,
# sending, the account snapshot, the row actions, and the Markdown of answers (cmark-gfm with its
# table, strikethrough and task-list extensions). Compiled into corvella_pane_ui.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PANE_CMARK REQUIRED IMPORTED_TARGET libcmark-gfm)
find_library(PANE_CMARK_EXTENSIONS cmark-gfm-extensions REQUIRED)
target_sources(corvella_pane_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/agent_icons.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/chat_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/chat_rows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/chat_updates.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/chat_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/markdown.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/row_slice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/row_stack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/record_picture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/record_rows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/text_bands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/text_layout.h
  ${CMAKE_CURRENT_LIST_DIR}/src/text_measure.cpp
  ${CMAKE_CURRENT_LIST_DIR}/include/pane_ui/chat_markup.hpp
  ${CMAKE_CURRENT_LIST_DIR}/include/pane_ui/chat_records.hpp
  ${CMAKE_CURRENT_LIST_DIR}/include/pane_ui/chat_view.hpp
  ${CMAKE_CURRENT_LIST_DIR}/include/pane_ui/markdown.hpp
  ${CMAKE_CURRENT_LIST_DIR}/include/pane_ui/row_slice.hpp
  ${CMAKE_CURRENT_LIST_DIR}/include/pane_ui/row_stack.hpp
  ${CMAKE_CURRENT_LIST_DIR}/include/pane_ui/record_picture.hpp
  ${CMAKE_CURRENT_LIST_DIR}/include/pane_ui/record_rows.hpp
  ${CMAKE_CURRENT_LIST_DIR}/include/pane_ui/text_bands.hpp
  ${CMAKE_CURRENT_LIST_DIR}/include/pane_ui/text_measure.hpp)
target_include_directories(corvella_pane_ui PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
# The type registrar names the module's headers by file name.
target_include_directories(corvella_pane_ui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/include/pane_ui)
target_link_libraries(corvella_pane_ui
  PUBLIC corvella_agent_records
  PRIVATE PkgConfig::PANE_CMARK ${PANE_CMARK_EXTENSIONS})

# The Markdown and view tests (tests/markdown_test.cpp, tests/chat_view_test.cpp) are in
# pane_chat_tests, made with the markup's tests (markup.cmake).

corvella_fuzz(fuzz_markdown_blocks ENTRY ${CMAKE_CURRENT_LIST_DIR}/fuzz/fuzz_markdown_blocks.cpp
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus
  DEPS corvella_pane_ui)
