# The chart menus' font action: the family of a target's texts and the submenu of fonts.
target_sources(corvella_chart PRIVATE src/command/font_menu.cpp)
corvella_test(chart_font_menu_tests LABEL unit
  SOURCES tests/font_menu_tests.cpp
  DEPS corvella_chart)
