# The task pane window's parts: its conditional sub-trees, popovers, dialogs and the small
# components they are built from. Appends to pane_controls_qml; the window's icons go into the
# icon resources.
set(window_dir ${CMAKE_CURRENT_LIST_DIR})
foreach(component
    Place ModelCount PopupCard IconButton LinkText ActionButton SegmentedChoice
    DecimalFieldRow FieldLabel IntegerBox NumberFieldRow ToolMenuRow PopoverHeading ColorSwatch RecentColorStrip PaletteGrid
    PopoverScrim FormatColorDivider FormatColorRow FormatColorsColumn FormatColorsPopover NoColorButton PickingRow ColorActionRow
    ToolMenuPopup AccountPanel FileDropOverlay NoticeBanner HintCard EmptyStateCard
    TemplateCheckSummary FindingsList CheckPage
    DeleteChatConfirmation MenuRowItem HistoryGroupHeader ChatHistoryRow ChatHistoryEntry
    ChatSearchPlaceholder ShowAllDecksRow ChatListEmptyState SignInPanel ChatHistoryPanel
    ArrangeDialog MatrixDialog SliceMultiplyDialog CircleDialog ProcessChainDialog
    TextMarginsDialog SideSheet ColorStrip StripGroup StripTool GroupDivider ReferenceGlyph
    SplitToolButton ColorButton PaneScrollBar ScrollBars FindingNumberBadge FindingRow SwatchCell
    PaneWindowGallery AccountGallery HistoryGallery RowsScroller FocusRing)
  list(APPEND pane_controls_qml ${window_dir}/${component}.qml)
endforeach()
list(APPEND pane_controls_qml ${window_dir}/AnchorGrid.qml)
qt_add_resources(corvella_pane_ui pane_window_icons
  PREFIX /corvella/icons
  BASE ${window_dir}/icons
  FILES
    ${window_dir}/icons/check/shield.svg
    ${window_dir}/icons/pane/chats.svg
    ${window_dir}/icons/pane/close.svg
    ${window_dir}/icons/pane/delete.svg
    ${window_dir}/icons/pane/logo.svg
    ${window_dir}/icons/pane/more.svg
    ${window_dir}/icons/pane/paperclip.svg
    ${window_dir}/icons/pane/person.svg
    ${window_dir}/icons/pane/rename.svg
    ${window_dir}/icons/pane/search-accent.svg
    ${window_dir}/icons/pane/search.svg
    ${window_dir}/icons/strip/add-recent.svg
    ${window_dir}/icons/strip/align-bottom.svg
    ${window_dir}/icons/strip/align-center.svg
    ${window_dir}/icons/strip/align-left.svg
    ${window_dir}/icons/strip/align-middle.svg
    ${window_dir}/icons/strip/align-right.svg
    ${window_dir}/icons/strip/align-top.svg
    ${window_dir}/icons/strip/apply-position.svg
    ${window_dir}/icons/strip/bullets.svg
    ${window_dir}/icons/strip/center-bottom-left.svg
    ${window_dir}/icons/strip/center-bottom-right.svg
    ${window_dir}/icons/strip/center-top-left.svg
    ${window_dir}/icons/strip/center-top-right.svg
    ${window_dir}/icons/strip/circle.svg
    ${window_dir}/icons/strip/close-row.svg
    ${window_dir}/icons/strip/color-strip.svg
    ${window_dir}/icons/strip/distribute-h.svg
    ${window_dir}/icons/strip/distribute-v.svg
    ${window_dir}/icons/strip/dock-bottom.svg
    ${window_dir}/icons/strip/dock-left.svg
    ${window_dir}/icons/strip/dock-right.svg
    ${window_dir}/icons/strip/dock-top.svg
    ${window_dir}/icons/strip/duplicate-down.svg
    ${window_dir}/icons/strip/duplicate-left.svg
    ${window_dir}/icons/strip/duplicate-right.svg
    ${window_dir}/icons/strip/duplicate-up.svg
    ${window_dir}/icons/strip/extend-down.svg
    ${window_dir}/icons/strip/extend-left.svg
    ${window_dir}/icons/strip/extend-right.svg
    ${window_dir}/icons/strip/extend-up.svg
    ${window_dir}/icons/strip/eyedropper.svg
    ${window_dir}/icons/strip/fill.svg
    ${window_dir}/icons/strip/fit-text.svg
    ${window_dir}/icons/strip/indent.svg
    ${window_dir}/icons/strip/margins-all-less.svg
    ${window_dir}/icons/strip/margins-all-more.svg
    ${window_dir}/icons/strip/margins-bottom-less.svg
    ${window_dir}/icons/strip/margins-bottom-more.svg
    ${window_dir}/icons/strip/margins-h-less.svg
    ${window_dir}/icons/strip/margins-h-more.svg
    ${window_dir}/icons/strip/margins-left-less.svg
    ${window_dir}/icons/strip/margins-left-more.svg
    ${window_dir}/icons/strip/margins-right-less.svg
    ${window_dir}/icons/strip/margins-right-more.svg
    ${window_dir}/icons/strip/margins-top-less.svg
    ${window_dir}/icons/strip/margins-top-more.svg
    ${window_dir}/icons/strip/margins-v-less.svg
    ${window_dir}/icons/strip/margins-v-more.svg
    ${window_dir}/icons/strip/match-corners.svg
    ${window_dir}/icons/strip/matrix.svg
    ${window_dir}/icons/strip/merge-text.svg
    ${window_dir}/icons/strip/numbering.svg
    ${window_dir}/icons/strip/outdent.svg
    ${window_dir}/icons/strip/outline.svg
    ${window_dir}/icons/strip/palette.svg
    ${window_dir}/icons/strip/process-chain.svg
    ${window_dir}/icons/strip/same-height.svg
    ${window_dir}/icons/strip/same-size.svg
    ${window_dir}/icons/strip/same-width.svg
    ${window_dir}/icons/strip/save-position.svg
    ${window_dir}/icons/strip/slice.svg
    ${window_dir}/icons/strip/split-text.svg
    ${window_dir}/icons/strip/stack-h.svg
    ${window_dir}/icons/strip/stack-v.svg
    ${window_dir}/icons/strip/stretch-bottom.svg
    ${window_dir}/icons/strip/stretch-left.svg
    ${window_dir}/icons/strip/stretch-right.svg
    ${window_dir}/icons/strip/stretch-top.svg
    ${window_dir}/icons/strip/swap-center.svg
    ${window_dir}/icons/strip/swap-h-center.svg
    ${window_dir}/icons/strip/swap-h.svg
    ${window_dir}/icons/strip/swap-v-center.svg
    ${window_dir}/icons/strip/swap-v.svg
    ${window_dir}/icons/strip/swap.svg
    ${window_dir}/icons/strip/text-color.svg
    ${window_dir}/icons/strip/text-margins.svg
    ${window_dir}/icons/strip/wrap.svg
    ${window_dir}/icons/tools/align-center.svg
    ${window_dir}/icons/tools/align-left.svg
    ${window_dir}/icons/tools/align-right.svg
    ${window_dir}/icons/tools/distribute-horizontal.svg)

pane_qt_test(pane_task_window_tests
  SOURCES
    ${window_dir}/tests/window_fixture.h
    ${window_dir}/tests/window_tree_test.cpp
    ${window_dir}/tests/window_places_test.cpp
    ${window_dir}/tests/chat_history_test.cpp
    ${window_dir}/tests/history_rows_test.cpp
    ${window_dir}/tests/popovers_test.cpp
    ${window_dir}/tests/window_snapshot_test.cpp
    ${window_dir}/tests/finding_rows_test.cpp
    ${window_dir}/tests/color_swatch_test.cpp
    ${window_dir}/tests/color_tools_test.cpp
    ${window_dir}/tests/window_values_test.cpp
    ${window_dir}/tests/scroll_bar_test.cpp
    ${window_dir}/tests/frame_test.cpp
    ${window_dir}/tests/check_page_test.cpp
    ${window_dir}/tests/account_column_test.cpp
    ${window_dir}/tests/account_screens_test.cpp
    ${window_dir}/tests/arrange_controls_test.cpp
    ${window_dir}/tests/arrange_dialogs_test.cpp
    ${window_dir}/tests/format_panel_test.cpp
    ${window_dir}/tests/tool_menu_test.cpp
    ${window_dir}/tests/files_panel_test.cpp
    ${window_dir}/tests/accessibility_test.cpp
    ${window_dir}/tests/layer_placement_test.cpp
  DEPS corvella_pane_ui)
target_include_directories(pane_task_window_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
# The keyboard's and the pointer's road to every control, a case per page or layer (run side by
# side).
pane_qt_test(pane_keyboard_road_tests
  SOURCES ${window_dir}/tests/keyboard_road_test.cpp
  DEPS corvella_pane_ui)
target_compile_definitions(pane_task_window_tests PRIVATE
  PANE_WINDOW_SNAPSHOT_DIR="${window_dir}/tests/snapshots"
  PANE_WINDOW_SNAPSHOT_OUT_DIR="${CMAKE_CURRENT_BINARY_DIR}/window-snapshot-failures")
