# The model picker's markup: the pop-up's body with its rail, search box, header, list entries
# and rows, notes and the gallery; components of the Corvella.Pane module (included by the
# module's folder before the module is made), with their icons.
set(picker_dir ${CMAKE_CURRENT_LIST_DIR})
foreach(component
    PickerPalette SquareIconButton HarnessButton SearchPlaceholder ProviderHeader ModelListEntry
    ModelRow EmptyListNotice SwitchNote TextField KeyPrompt SignInNote RemoveKeyLink ApiKeySection
    CompactionThresholdField SectionGap StepsLabel StepLimitField StepLimitHelp ProviderStatusNote
    ProviderSettings EffortChip EffortRow ModelPicker ModelPickerGallery ModelSettingsGallery)
  list(APPEND pane_qml_files ${picker_dir}/${component}.qml)
endforeach()
set_source_files_properties(${picker_dir}/PickerPalette.qml PROPERTIES QT_QML_SINGLETON_TYPE TRUE)
set(picker_icons)
foreach(icon check gear picture search star star-filled)
  list(APPEND picker_icons ${picker_dir}/icons/picker/${icon}.svg)
endforeach()
qt_add_resources(corvella_pane_ui pane_picker_icons
  PREFIX /corvella/icons
  BASE ${picker_dir}/icons
  FILES ${picker_icons})
