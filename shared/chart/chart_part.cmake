# The chart part writer (part of corvella_chart).
target_sources(corvella_chart PRIVATE src/package/xml_text.cpp src/package/clean_text.cpp
  src/package/properties.cpp src/package/labels.cpp src/package/axes.cpp src/package/chart_part.cpp src/package/scatter_part.cpp)

list(APPEND chart_test_sources
  tests/package/xml_text_tests.cpp tests/package/menu_tests.cpp
  tests/package/properties_tests.cpp tests/package/chart_part_tests.cpp
  tests/package/part_pieces_tests.cpp tests/package/plot_elements_tests.cpp)
