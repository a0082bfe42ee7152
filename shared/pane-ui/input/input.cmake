# The task pane window's procedure, its root item (and the update pass of places it shares with
# the library window's root) and the pane globals' handlers and setters.
# Compiled into corvella_pane_ui; the root item is a type of the Corvella.Pane module. The pane
# window's state is compiled in with them: it holds the window's surface (the library's own).
target_sources(corvella_pane_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/data_sheet_wnd_proc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/pane_globals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/pane_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/pane_wnd_proc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/place_root.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/task_pane_root.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/task_pane_size.cpp
  ${CMAKE_CURRENT_LIST_DIR}/include/pane_ui/pane_state.hpp
  ${CMAKE_CURRENT_LIST_DIR}/include/pane_ui/place_root.hpp
  ${CMAKE_CURRENT_LIST_DIR}/include/pane_ui/task_pane_root.hpp)
target_include_directories(corvella_pane_ui PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include)
# The type registrar names the module's headers by file name.
target_include_directories(corvella_pane_ui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/include/pane_ui)
target_link_libraries(corvella_pane_ui PUBLIC corvella_core PRIVATE fmt::fmt)

pane_qt_test(pane_input_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/pane_input_test.cpp
  DEPS corvella_pane_ui)
