# The menus of the chart windows and the pieces they share with the rest of the pane: the raised
# panel, hint anchors, step buttons, value fields, the menu list with its rows and their parts,
# the swatch grid, the style picker and tab pieces, and the menu entry record.
set(menus_dir ${CMAKE_CURRENT_LIST_DIR})
foreach(component
    ElevatedPanel HintAnchor StepButton ValueField SwatchGrid
    MenuRowIcon MenuRowSwatch MenuRowSpacer MenuRowValueText MenuRowArrow PaletteBar
    MenuRowValueField RowEditBox StepperControl MenuRowBody MenuRow MenuItemList
    StyleOptionSeparator OptionChip SingleTextPiece TabPiece StyleSection MenuGallery)
  list(APPEND pane_controls_qml ${menus_dir}/${component}.qml)
endforeach()
list(APPEND pane_controls_sources
  ${menus_dir}/include/pane_ui/menu_entry.hpp
  ${menus_dir}/src/menu_entry.cpp)
target_include_directories(corvella_pane_ui PUBLIC ${menus_dir}/include)
# The type registrar names the module's headers by file name.
target_include_directories(corvella_pane_ui PRIVATE ${menus_dir}/include/pane_ui)

list(APPEND pane_controls_test_sources
  ${menus_dir}/tests/menu_entry_test.cpp
  ${menus_dir}/tests/menu_parts_test.cpp
  ${menus_dir}/tests/menu_list_test.cpp
  ${menus_dir}/tests/menu_gallery_snapshot_test.cpp)
list(APPEND pane_controls_test_definitions
  PANE_MENU_SNAPSHOT_DIR="${menus_dir}/tests/snapshots"
  PANE_MENU_SNAPSHOT_OUT_DIR="${CMAKE_CURRENT_BINARY_DIR}/menu-snapshot-failures")
