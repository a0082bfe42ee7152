# The chart windows' markup, components of the Corvella.Pane module (included by the module's
# folder before the module is made), and the chart toolbar's icons.
foreach(component
    ChartMenuWindow ToolbarHint ToolbarDivider DismissLayer ButtonGroup ChartToolsStrip
    AnnotateMenuCard AnnotateMenu AnnotatePreview PreviewPath AnnotateChoiceRow
    AnnotateMeasureRow MenuSeparator OnChartHeading ChartToolbarWindow DataSheetWindow DataSheetRow DataSheetCell SheetButton)
  list(APPEND pane_qml_files ${CMAKE_CURRENT_LIST_DIR}/${component}.qml)
endforeach()
# The chart overlay window and its layers (overlay/), with the palette they share.
foreach(component ChartOverlayWindow OverlayPalette DragFeedbackBox AnnotationBoxFrame HandleCaption
    BadgeChip)
  list(APPEND pane_qml_files ${CMAKE_CURRENT_LIST_DIR}/overlay/${component}.qml)
endforeach()
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/overlay/OverlayPalette.qml
  PROPERTIES QT_QML_SINGLETON_TYPE TRUE)
qt_add_resources(corvella_pane_ui pane_chart_tool_icons
  PREFIX /corvella/icons
  BASE ${CMAKE_CURRENT_LIST_DIR}/icons
  FILES
    ${CMAKE_CURRENT_LIST_DIR}/icons/chart-tools/same-scale.svg
    ${CMAKE_CURRENT_LIST_DIR}/icons/chart-tools/same-size.svg
    ${CMAKE_CURRENT_LIST_DIR}/icons/chart-tools/align-plots.svg)
# The chart overlay's parts, which the overlay window's layers show (overlay/).
foreach(component
    HandleMarker OutlineBoxRow OutlinePathRow SelectionGhostOutline ResizeBoxOutline
    SelectionGlowFrame TargetBoxMarker PathLayer GuideRowBox HighlightRowBox SoftGlow SlotRowBox
    WarningBadge LabelEditor)
  list(APPEND pane_qml_files ${CMAKE_CURRENT_LIST_DIR}/overlay/${component}.qml)
endforeach()
