# The model picker's markup: its pop-up, a component of the Corvella.Pane module (included by the
# module's folder before the module is made).
list(APPEND pane_qml_files ${CMAKE_CURRENT_LIST_DIR}/ModelPicker.qml)
