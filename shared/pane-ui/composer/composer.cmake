# The composer: its state, menus, inline chips and callbacks. Compiled into corvella_pane_ui.
target_sources(corvella_pane_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/bind_composer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/composer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/composer_edits.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/composer_icons.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/composer_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/text_lines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/text_lines_item.cpp
  ${CMAKE_CURRENT_LIST_DIR}/include/pane_ui/composer.hpp
  ${CMAKE_CURRENT_LIST_DIR}/include/pane_ui/text_lines.hpp
  ${CMAKE_CURRENT_LIST_DIR}/include/pane_ui/text_lines_item.hpp)
target_include_directories(corvella_pane_ui PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
# The type registrar names the module's headers by file name.
target_include_directories(corvella_pane_ui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/include/pane_ui)
# The Microsoft 365 files' age texts and readable kinds.
target_link_libraries(corvella_pane_ui PRIVATE corvella_agent_onedrive)

pane_qt_test(pane_composer_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/composer_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/text_lines_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/text_lines_item_test.cpp
  DEPS corvella_pane_ui corvella_agent_onedrive)
target_include_directories(pane_composer_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)

corvella_fuzz(fuzz_composer_edits ENTRY ${CMAKE_CURRENT_LIST_DIR}/fuzz/fuzz_composer_edits.cpp
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus
  DEPS corvella_pane_ui)
# The OneDrive search brings the async runtime and the job runner into this library. They stay
# its own: exported, they would stand in for the add-in's own copies when it is loaded, and a
# runtime thread of the add-in would then run this library's event loop over handlers compiled
# into the add-in, each side keeping its own thread-local record of the loop it runs.
target_link_options(corvella_pane_ui PRIVATE
  "LINKER:--version-script=${CMAKE_CURRENT_LIST_DIR}/own-runtime.map")
set_property(TARGET corvella_pane_ui APPEND PROPERTY LINK_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/own-runtime.map)
