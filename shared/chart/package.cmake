# The worksheet, the workbook, the clipboard package and the copied-package reader (part of
# corvella_chart).
find_package(PkgConfig REQUIRED)
pkg_check_modules(CHART_LIBZIP REQUIRED IMPORTED_TARGET libzip)
# The archives are written over zlib; libzip reads copied packages.
find_package(ZLIB REQUIRED)
target_sources(corvella_chart PRIVATE
  src/package/worksheet.cpp src/package/package.cpp src/package/copied/read.cpp
  src/package/chart_package.cpp
  src/waterfall/sheet.cpp src/scatter/sheet.cpp src/scatter/menu_entries.cpp)
target_link_libraries(corvella_chart PRIVATE PkgConfig::CHART_LIBZIP ZLIB::ZLIB)

list(APPEND chart_test_sources
  tests/package/worksheet_tests.cpp tests/package/workbook_tests.cpp
  tests/package/workbook_edit_tests.cpp
  tests/package/clipboard_tests.cpp tests/package/copied_tests.cpp
  tests/package/scatter_menu_tests.cpp)

corvella_fuzz(fuzz_copied_package ENTRY fuzz/fuzz_copied_package.cpp
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/packages DEPS corvella_chart)
