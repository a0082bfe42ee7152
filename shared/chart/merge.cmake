# The element tree of chart parts and the three-way merge over it (part of corvella_chart).
find_package(EXPAT REQUIRED)
target_sources(corvella_chart PRIVATE src/merge/element_tree.cpp src/merge/merge.cpp src/merge/build.cpp
  src/merge/workbook_gate.cpp src/merge/replaced_data.cpp)
target_link_libraries(corvella_chart PRIVATE EXPAT::EXPAT)

list(APPEND chart_test_sources
  tests/merge/merge_tests.cpp tests/merge/build_tests.cpp
  tests/merge/workbook_road_tests.cpp tests/merge/workbook_gate_tests.cpp
  tests/merge/workbook_layout_tests.cpp)

corvella_fuzz(fuzz_element_tree ENTRY fuzz/fuzz_element_tree.cpp
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/element_trees DEPS corvella_chart)
