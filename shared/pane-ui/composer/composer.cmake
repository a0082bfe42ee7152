# The composer: its state, menus, inline chips and callbacks. Compiled into corvella_pane_ui.
target_sources(corvella_pane_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/bind_composer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/composer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/composer_edits.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/composer_icons.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/composer_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/include/pane_ui/composer.hpp)
target_include_directories(corvella_pane_ui PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
# The Microsoft 365 files' age texts and readable kinds.
target_link_libraries(corvella_pane_ui PRIVATE corvella_agent_onedrive)

pane_qt_test(pane_composer_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/composer_test.cpp
  DEPS corvella_pane_ui corvella_agent_onedrive)

corvella_fuzz(fuzz_composer_edits ENTRY ${CMAKE_CURRENT_LIST_DIR}/fuzz/fuzz_composer_edits.cpp
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus
  DEPS corvella_pane_ui)
