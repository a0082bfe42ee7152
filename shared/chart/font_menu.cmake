# The chart menus' font action: the family of a target's texts and the submenu of fonts.
target_sources(corvella_chart PRIVATE src/command/font_menu.cpp)
list(APPEND chart_test_sources
  tests/font_menu_tests.cpp)
