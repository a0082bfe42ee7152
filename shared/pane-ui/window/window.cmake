# The task pane window's parts: its conditional sub-trees, popovers, dialogs and the small
# components they are built from. Appends to pane_controls_qml; the window's icons go into the
# icon resources.
set(window_dir ${CMAKE_CURRENT_LIST_DIR})
foreach(component
    Place ModelCount PopupCard IconButton LinkText ActionButton SegmentedChoice
    DecimalFieldRow FieldLabel IntegerBox NumberFieldRow PickListRow SectionLabel ColorSwatch SwatchRow ThemeColorGrid
    PopoverScrim StripDivider FormatColorRow FormatColorsPopover ColorPalettePopover
    PickListPopup AccountPanel FileDropOverlay NoticeBanner HintCard EmptyStateCard
    TemplateCheckSummary FindingsList CheckPage
    DeleteChatConfirmation MenuRowItem HistoryGroupHeader ChatHistoryRow ChatHistoryEntry
    ChatSearchPlaceholder ShowAllDecksRow ChatListEmptyState WelcomeView ChatHistoryPanel
    ArrangeDialog MatrixDialog SliceMultiplyDialog CircleDialog ProcessChainDialog
    TextMarginsDialog SideSheet ColorStrip PaneScrollBar ScrollBars FindingNumberBadge FindingRow PaletteCell
    PaneWindowGallery HistoryGallery)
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
    ${window_dir}/icons/pane/more.svg
    ${window_dir}/icons/pane/paperclip.svg
    ${window_dir}/icons/pane/person.svg
    ${window_dir}/icons/pane/rename.svg
    ${window_dir}/icons/pane/search-accent.svg
    ${window_dir}/icons/pane/search.svg)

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
    ${window_dir}/tests/window_values_test.cpp
    ${window_dir}/tests/scroll_bar_test.cpp
    ${window_dir}/tests/frame_test.cpp
    ${window_dir}/tests/check_page_test.cpp
    ${window_dir}/tests/account_column_test.cpp
    ${window_dir}/tests/arrange_controls_test.cpp
    ${window_dir}/tests/arrange_dialogs_test.cpp
  DEPS corvella_pane_ui)
target_compile_definitions(pane_task_window_tests PRIVATE
  PANE_WINDOW_SNAPSHOT_DIR="${window_dir}/tests/snapshots"
  PANE_WINDOW_SNAPSHOT_OUT_DIR="${CMAKE_CURRENT_BINARY_DIR}/window-snapshot-failures")
