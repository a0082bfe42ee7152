# The composer: its state, menus, inline chips and callbacks. Compiled into corvella_pane_ui.
target_sources(corvella_pane_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/include/pane_ui/composer.hpp)
target_include_directories(corvella_pane_ui PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
# The Microsoft 365 files' age texts and readable kinds.
target_link_libraries(corvella_pane_ui PRIVATE corvella_agent_onedrive)
