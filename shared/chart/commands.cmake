# The model side of chart commands, chart equality and the commands' text form.
target_sources(corvella_chart PRIVATE src/style/model_commands.cpp src/style/format_commands.cpp
                                     src/style/equality.cpp src/style/scatter_points.cpp
                                     src/style/command_text.cpp src/style/command_reader.cpp)
# The toolbar's chart record comes with `build_loaded_chart`; its comparison joins it there.
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include/chart/loaded_chart.h)
  target_sources(corvella_chart PRIVATE src/style/loaded_chart_eq.cpp)
  list(APPEND chart_test_sources
  tests/loaded_chart_eq_tests.cpp)
endif()

list(APPEND chart_test_sources
  tests/command_model_tests.cpp tests/command_equality_tests.cpp
  tests/command_text_tests.cpp)

corvella_fuzz(fuzz_command_text ENTRY fuzz/fuzz_command_text.cpp
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/commands DEPS corvella_chart)

# The chart action catalog the chart menu and the toolbar pick their rows from, and the
# operations of its entries.
target_sources(corvella_chart PRIVATE src/command/catalog.cpp src/command/element_entries.cpp)
# The menu families the catalog's rows call: colours, choices, annotation names and proposals,
# axes, scatter and bubble settings, option entries, and the typed values of the fields.
target_sources(corvella_chart PRIVATE src/command/colour_menus.cpp src/command/choice_menus.cpp
                                     src/command/annotation_names.cpp src/command/axis_menus.cpp
                                     src/command/annotation_menu.cpp
                                     src/command/scatter_entries.cpp
                                     src/command/option_entries.cpp src/command/text_fields.cpp)
list(APPEND chart_test_sources
  tests/command/text_field_tests.cpp tests/command/menu_family_tests.cpp)
corvella_fuzz(fuzz_typed_values ENTRY fuzz/fuzz_typed_values.cpp
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/typed_values DEPS corvella_chart)
list(APPEND chart_test_sources
  tests/catalog_tests.cpp tests/element_entries_tests.cpp)
