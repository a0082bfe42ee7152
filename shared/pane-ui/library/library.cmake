# The library window: its root item and records (C++, compiled into corvella_pane_ui, the root a
# type of the Corvella.Pane module) and its markup, appended to the module's files.
set(library_dir ${CMAKE_CURRENT_LIST_DIR})
target_sources(corvella_pane_ui PRIVATE
  ${library_dir}/src/library_root.cpp
  ${library_dir}/src/library_records.cpp
  ${library_dir}/src/styles_model.cpp
  ${library_dir}/include/pane_ui/styles_model.hpp
  ${library_dir}/include/pane_ui/library_records.hpp
  ${library_dir}/include/pane_ui/library_root.hpp)
target_include_directories(corvella_pane_ui PUBLIC ${library_dir}/include)
# The type registrar names the module's headers by file name.
target_include_directories(corvella_pane_ui PRIVATE ${library_dir}/include/pane_ui)
foreach(component
    LibraryPalette LibraryWindow ComponentList ComponentTile WorkingDots ResetToTemplateButton
    ColorMenuCatcher LibraryGallery LookTile ItemCountChoice LooksPage ComponentHint
    HintText SectionDivider TemplateCornersLink ColorRoleRow StylesTab PalettePopup
    PreviewShadowLayer PreviewTextLine PreviewNameCard PreviewFigureCard LibraryPreview
    LookPreviewCard PreviewBackdrop LibraryNotice)
  list(APPEND pane_qml_files ${library_dir}/${component}.qml)
endforeach()
set_source_files_properties(${library_dir}/LibraryPalette.qml
  PROPERTIES QT_QML_SINGLETON_TYPE TRUE)
# The gallery's component pictures.
qt_add_resources(corvella_pane_ui pane_library_icons
  PREFIX /corvella/icons/library
  BASE ${library_dir}/icons
  FILES
    ${library_dir}/icons/gallery/agenda.svg
    ${library_dir}/icons/gallery/kpis.svg
    ${library_dir}/icons/gallery/process.svg
    ${library_dir}/icons/gallery/timeline.svg
    ${library_dir}/icons/gallery/swot.svg
    ${library_dir}/icons/gallery/pillars.svg)

# The library window's tests, one program: the frame, components, keys, pictures and safety; the
# details side (looks page, count row, look tiles, hint) on its own and inside the window; the
# Colors & Styles tab (its model, its rows and popup, its preview).
pane_qt_test(pane_library_tests
  SOURCES
    ${library_dir}/tests/library_fixture.h
    ${library_dir}/tests/frame_test.cpp
    ${library_dir}/tests/components_test.cpp
    ${library_dir}/tests/keys_test.cpp
    ${library_dir}/tests/snapshot_test.cpp
    ${library_dir}/tests/safety_test.cpp
    ${library_dir}/tests/looks_page_test.cpp
    ${library_dir}/tests/details_window_test.cpp
    ${library_dir}/tests/styles_model_test.cpp
    ${library_dir}/tests/styles_tab_test.cpp
    ${library_dir}/tests/styles_preview_test.cpp
    ${library_dir}/tests/styles_snapshot_test.cpp
  DEPS corvella_pane_ui)
target_include_directories(pane_library_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support
  ${library_dir}/../window/tests)
target_compile_definitions(pane_library_tests PRIVATE
  PANE_LIBRARY_SNAPSHOT_DIR="${library_dir}/tests/snapshots"
  PANE_LIBRARY_SNAPSHOT_OUT_DIR="${CMAKE_CURRENT_BINARY_DIR}/library-snapshot-failures")
qt_add_resources(pane_library_tests library_test_previews
  PREFIX /library-test
  BASE ${library_dir}/tests/previews
  FILES
    ${library_dir}/tests/previews/columns.svg
    ${library_dir}/tests/previews/grid.svg
    ${library_dir}/tests/previews/rows.svg)
