# The chart menu window's markup, a component of the Corvella.Pane module (included by the
# module's folder before the module is made).
list(APPEND pane_qml_files ${CMAKE_CURRENT_LIST_DIR}/ChartMenuWindow.qml)
