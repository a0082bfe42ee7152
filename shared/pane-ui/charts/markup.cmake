# The chart windows' markup, components of the Corvella.Pane module (included by the module's
# folder before the module is made).
list(APPEND pane_qml_files ${CMAKE_CURRENT_LIST_DIR}/ChartMenuWindow.qml
  ${CMAKE_CURRENT_LIST_DIR}/DataSheetWindow.qml ${CMAKE_CURRENT_LIST_DIR}/DataSheetRow.qml
  ${CMAKE_CURRENT_LIST_DIR}/DataSheetCell.qml ${CMAKE_CURRENT_LIST_DIR}/SheetButton.qml)
