# Shared target conventions: warnings, sanitizers, test registration.

add_library(corvella_options INTERFACE)
# g++ 12 warns about every member a designated initializer leaves out, the very use of
# designated initializers (g++ 13 no longer does).
target_compile_options(corvella_options INTERFACE -Wall -Wextra -Wno-missing-field-initializers)
if(CORVELLA_WERROR)
  # g++ 12 reports these falsely at -O2; keep them visible but not fatal here: scripts/test fails
  # a run whose build printed any warning, once the build is done (mend the code, or word it so
  # that g++ 12 sees no fault).
  target_compile_options(corvella_options INTERFACE -Werror
    -Wno-error=maybe-uninitialized -Wno-error=restrict -Wno-error=dangling-pointer
    -Wno-error=array-bounds -Wno-error=stringop-overflow)
endif()
# mold links in a fraction of the time and memory of GNU ld; it is used whenever it is installed.
# A shared library becomes a dependency of a program only when the program uses one of its
# symbols: what a static library links for a part that a program does not take in (libsecret and
# glib for the credential store) is neither loaded nor paid for at start. A library wanted for its
# load alone is linked between --push-state,--no-as-needed and --pop-state.
add_link_options(LINKER:--as-needed)
# A program exports nothing (cmake/program-exports.map); the shared libraries export their
# interface through version scripts of their own.
add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:LINKER:--version-script=${CMAKE_CURRENT_LIST_DIR}/program-exports.map>")
find_program(CORVELLA_MOLD mold)
if(CORVELLA_MOLD)
  # --no-fork: by default mold answers from a child that still holds the output mapped, so a
  # program run at once after its link (the test discovery step) could fail "Text file busy".
  # A target linked by another linker sets CORVELLA_OTHER_LINKER.
  add_link_options(-fuse-ld=mold
    "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:CORVELLA_OTHER_LINKER>>>:LINKER:--no-fork>")
endif()
# The presets compile their line tables compressed (-gz); the linker reads them in and would write
# them out whole in every program and shared library, where they were most of a sanitizer build's
# test programs. It compresses them again: the symbolizers (llvm-symbolizer, addr2line, the
# sanitizers' own) read compressed sections, so reports keep their function names and file:line.
string(TOUPPER "${CMAKE_BUILD_TYPE}" corvella_build_type)
if(" ${CMAKE_CXX_FLAGS_${corvella_build_type}} " MATCHES " -gz ")
  add_link_options(LINKER:--compress-debug-sections=zlib)
endif()
# The static libraries are thin archives: each names its objects in the build folder instead of
# holding a copy of them, which was as much of the folder again as the libraries' objects.
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
endforeach()
# Each function and object in a section of its own, and the linker drops those nothing reaches:
# the programs carry only the template instances they call. (Not under the sanitizers, whose
# instrumented globals are registered through sections of their own.)
if(NOT CORVELLA_SANITIZE AND NOT CORVELLA_TSAN)
  add_compile_options(-ffunction-sections -fdata-sections)
  add_link_options(LINKER:--gc-sections)
endif()
if(CORVELLA_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${CORVELLA_UNITY_BATCH})
  set(corvella_test_unity_batch ${CORVELLA_UNITY_TEST_BATCH})
  # A source file compiled inside a batch counts, for this warning, as a header: its own
  # anonymous-namespace types in a coroutine's frame or a lambda's closure would be reported as
  # if they could be seen from other files.
  add_compile_options(-Wno-subobject-linkage)
endif()
# corvella_unity_batch(LIBRARIES TESTS): the targets made after it in the current folder and its
# subfolders put LIBRARIES sources in a batch, test programs TESTS (the agent framework's files
# each instantiate much of its templates, its tests more: their batches are smaller, so that no
# one compile takes much more memory than the rest).
macro(corvella_unity_batch libraries tests)
  if(CORVELLA_UNITY)
    set(CMAKE_UNITY_BUILD_BATCH_SIZE ${libraries})
    set(corvella_test_unity_batch ${tests})
  endif()
endmacro()
if(CORVELLA_SANITIZE AND CORVELLA_TSAN)
  message(FATAL_ERROR "CORVELLA_SANITIZE and CORVELLA_TSAN cannot be combined")
endif()
if(CORVELLA_SANITIZE)
  # Without the null, alignment and vptr checks: at -O0 they put a source-location record with
  # relocations beside nearly every member access, which made each test program several hundred
  # megabytes (the build folder over 60 GB). A null access still faults and fails its test;
  # AddressSanitizer and the other undefined-behaviour checks stay.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=null,alignment,vptr
    -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # The test programs link as fixed-address programs: in a position-independent one every pointer
  # of the instrumentation's records (each global's and each check's source location) needs a
  # relocation at start, which were a fifth of each program.
  add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>")
endif()
find_program(CORVELLA_STRIP NAMES strip)
if(CORVELLA_SANITIZE OR CORVELLA_TSAN)
  # A sanitizer build's test programs are large: the linker keeps less in memory at some cost in
  # speed, so that links running side by side fit the machine.
  add_link_options(LINKER:--no-keep-memory)
  # Their symbol tables (the mangled name of every instantiation, a third of a program) are
  # dropped once linked; the line tables stay, from which the reports' symbolizers take each
  # frame's function name and file:line as before.
  if(CORVELLA_STRIP)
    list(APPEND CMAKE_CXX_LINK_EXECUTABLE
      "${CORVELLA_STRIP} --strip-all \"--keep-section=.debug_*\" <TARGET>")
  endif()
endif()
if(CORVELLA_TSAN)
  # -Wno-tsan: asio uses thread fences, which the sanitizer does not model; it warns in every user.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -Wno-tsan)
  add_link_options(-fsanitize=thread)
endif()

# corvella_library(name SOURCES ... DEPS ...): one static library per folder.
function(corvella_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE corvella_options ${ARG_PRIVATE_DEPS})
endfunction()

# What every test runs with: the maker's service at a closed port of this computer, so that an
# add-in connected in a test checks for updates and renews its account without reaching the
# network. A test that talks to the service stand-in points the setting at it.
# Every slide the simulated program saves in a test is held to the schema's child order.
set(CORVELLA_TEST_ENVIRONMENT "CORVELLA_SERVICE_URL=http://127.0.0.1:1"
  "HOSTSIM_CHECK_SCHEMA_ORDER=1")

# Gives the tests registered so far in the current folder the common test environment.
function(corvella_test_environment)
  get_property(tests DIRECTORY PROPERTY TESTS)
  if(tests)
    set_property(TEST ${tests} APPEND PROPERTY ENVIRONMENT "${CORVELLA_TEST_ENVIRONMENT}")
  endif()
endfunction()

# corvella_test_part(name): with CORVELLA_TEST_PART k of CORVELLA_TEST_PARTS n, the unit
# programs are dealt into n parts in the order they are made, and those of the other parts are
# left out of the default build (their tests stay registered). CI builds the sanitizer build's
# unit programs so, a part at a time, each run and removed before the next is linked
# (scripts/test, scripts/built-tests): together they are more than a CI machine's disk may hold
# beside the rest.
function(corvella_test_part name)
  if(NOT CORVELLA_TEST_PART)
    return()
  endif()
  get_property(made GLOBAL PROPERTY corvella_unit_programs_made)
  if(NOT made)
    set(made 0)
  endif()
  math(EXPR made "${made} + 1")
  set_property(GLOBAL PROPERTY corvella_unit_programs_made ${made})
  math(EXPR part "(${made} % ${CORVELLA_TEST_PARTS}) + 1")
  if(NOT part EQUAL CORVELLA_TEST_PART)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

# corvella_test(name LABEL unit|integration|peer|ooxml SOURCES ... DEPS ... [SERIAL filter]
#               [LONG filter] [OPTIMISED_ONLY filter])
# SERIAL names (as a gtest filter) the program's tests that read a figure of the whole machine,
# such as the host's shared memory in /proc/meminfo: they run alone, since any test beside them
# would move that figure. LONG names tests that take minutes beside the others: ctest starts them
# first (their COST), so that they end with the rest instead of after it. OPTIMISED_ONLY names
# tests that judge what the kernel holds for programs the test starts (their own code is not
# instrumented, and the host's part of the road is run by the program's other tests there): the
# sanitizer builds leave them out, where they would take minutes alone for no other finding.
function(corvella_test name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT;SERIAL;LONG;OPTIMISED_ONLY" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  if(CORVELLA_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD_BATCH_SIZE ${corvella_test_unity_batch})
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} corvella_options GTest::gtest GTest::gmock GTest::gtest_main)
  # Small helpers every test may use (tests/support).
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  # The sanitizer builds run only the unit tests (and the fuzz entries): a program of integration,
  # peer or package tests is left out of their build and registers no tests there.
  if(CORVELLA_SANITIZE OR CORVELLA_TSAN)
    if(NOT "unit" IN_LIST ARG_LABEL)
      set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
      return()
    endif()
  endif()
  corvella_test_part(${name})
  # Discovered tests take one environment entry; the program sets the others itself
  # (tests/support/test_environment.cpp).
  list(GET CORVELLA_TEST_ENVIRONMENT 0 environment)
  target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/test_environment.cpp)
  # The tests the plain discovery leaves to the others (SERIAL, LONG and, in the sanitizer builds,
  # OPTIMISED_ONLY), and the SERIAL and LONG filters less the OPTIMISED_ONLY tests there.
  set(apart_list "")
  foreach(kind SERIAL LONG)
    if(ARG_${kind})
      list(APPEND apart_list "${ARG_${kind}}")
    endif()
    set(${kind}_filter "${ARG_${kind}}")
  endforeach()
  if(ARG_OPTIMISED_ONLY AND (CORVELLA_SANITIZE OR CORVELLA_TSAN))
    list(APPEND apart_list "${ARG_OPTIMISED_ONLY}")
    foreach(kind SERIAL LONG)
      if(ARG_${kind})
        set(${kind}_filter "${ARG_${kind}}-${ARG_OPTIMISED_ONLY}")
      endif()
    endforeach()
  endif()
  list(JOIN apart_list ":" apart)
  if(apart)
    gtest_discover_tests(${name}
      TEST_FILTER "-${apart}"
      PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "${environment}"
      DISCOVERY_TIMEOUT 60)
  else()
    gtest_discover_tests(${name}
      PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "${environment}"
      DISCOVERY_TIMEOUT 60)
  endif()
  if(ARG_LONG)
    gtest_discover_tests(${name}
      TEST_FILTER "${LONG_filter}"
      PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT} COST 100000
        ENVIRONMENT "${environment}"
      DISCOVERY_TIMEOUT 60)
  endif()
  if(ARG_SERIAL)
    gtest_discover_tests(${name}
      TEST_FILTER "${SERIAL_filter}"
      PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT} RUN_SERIAL TRUE
        ENVIRONMENT "${environment}"
      DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# corvella_test_areas(prefix DEPS ... [INCLUDES ...] [DEFINITIONS ...] [AREA_DIR_DEFINITION name]
#                     [ONE_PROGRAM]):
# one test program per folder tests/<area> of the current folder that holds .cpp files, named
# <prefix>_<area>_tests and linked against DEPS, with tests/ and INCLUDES on its include path and
# DEFINITIONS defined. An area whose name ends in "peer" runs real peers and gets the label peer,
# the others unit. AREA_DIR_DEFINITION names a definition that gives each program its area's
# folder. The areas made are left in <prefix>_test_areas for callers that add to some programs.
# With ONE_PROGRAM the areas of one label share a program instead: <prefix>_tests holds the unit
# areas, <prefix>_peer_tests the peer ones (their unity batches then share the headers' parse and
# the templates' instantiations across areas); no area has a folder definition of its own there.
function(corvella_test_areas prefix)
  cmake_parse_arguments(ARG "ONE_PROGRAM" "AREA_DIR_DEFINITION" "DEPS;INCLUDES;DEFINITIONS" ${ARGN})
  if(ARG_ONE_PROGRAM AND ARG_AREA_DIR_DEFINITION)
    message(FATAL_ERROR "corvella_test_areas(${prefix}): ONE_PROGRAM and AREA_DIR_DEFINITION exclude each other")
  endif()
  file(GLOB area_dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*)
  set(made)
  set(programs)
  foreach(area_dir ${area_dirs})
    if(NOT IS_DIRECTORY ${area_dir})
      continue()
    endif()
    get_filename_component(area ${area_dir} NAME)
    file(GLOB area_tests CONFIGURE_DEPENDS ${area_dir}/*.cpp)
    if(NOT area_tests)
      continue()
    endif()
    set(label unit)
    if(area MATCHES "peer$")
      set(label peer)
    endif()
    if(ARG_ONE_PROGRAM)
      set(target ${prefix}_tests)
      if(label STREQUAL "peer")
        set(target ${prefix}_peer_tests)
      endif()
    else()
      set(target ${prefix}_${area}_tests)
    endif()
    if(NOT target IN_LIST programs)
      list(APPEND programs ${target})
      set(label_${target} ${label})
      set(sources_${target})
      set(area_dir_${target} ${area_dir})
    endif()
    list(APPEND sources_${target} ${area_tests})
    list(APPEND made ${area})
  endforeach()
  foreach(target ${programs})
    corvella_test(${target} LABEL ${label_${target}} SOURCES ${sources_${target}} DEPS ${ARG_DEPS})
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests ${ARG_INCLUDES})
    if(ARG_DEFINITIONS)
      target_compile_definitions(${target} PRIVATE ${ARG_DEFINITIONS})
    endif()
    if(ARG_AREA_DIR_DEFINITION)
      target_compile_definitions(${target} PRIVATE ${ARG_AREA_DIR_DEFINITION}="${area_dir_${target}}")
    endif()
  endforeach()
  set(${prefix}_test_areas ${made} PARENT_SCOPE)
endfunction()

# corvella_fuzz(name ENTRY file.cpp CORPUS dir DEPS ... [ENVIRONMENT ...]): a fuzz entry over bytes, run in CI as a
# bounded, seeded random-mutation test. The entry uses the libFuzzer signature so a
# coverage-guided fuzzer can link the same file later. With CORVELLA_FUZZ_TESTS off (the optimised
# ci preset, whose tests leave the fuzz runs to the sanitizer build) the entries are left out of
# the default build and of the tests; the corvella_fuzzers target still builds them all.
add_custom_target(corvella_fuzzers)
function(corvella_fuzz name)
  cmake_parse_arguments(ARG "" "ENTRY;CORPUS;SECONDS" "DEPS;ENVIRONMENT" ${ARGN})
  if(NOT ARG_SECONDS)
    set(ARG_SECONDS 4)
  endif()
  if(CORVELLA_FUZZ_TESTS AND CORVELLA_FUZZ_IN_ALL)
    add_executable(${name} ${ARG_ENTRY})
  else()
    add_executable(${name} EXCLUDE_FROM_ALL ${ARG_ENTRY})
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} corvella_options corvella_fuzz_driver)
  add_dependencies(corvella_fuzzers ${name})
  if(NOT CORVELLA_FUZZ_TESTS)
    return()
  endif()
  add_test(NAME fuzz.${name}
    COMMAND ${name} --seed=1 --seconds=${ARG_SECONDS} --corpus=${ARG_CORPUS})
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 120)
  if(ARG_ENVIRONMENT)
    set_tests_properties(fuzz.${name} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
endfunction()

# corvella_project_targets(out): every target the project's folders define.
function(corvella_project_targets out)
  set(targets)
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(dir_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND targets ${dir_targets})
  endwhile()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# corvella_unity_alone(list_file): every source named in list_file (one path a line from the
# source folder, '#' starts a comment) is compiled on its own in every target that holds it.
function(corvella_unity_alone list_file)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
  file(STRINGS ${list_file} lines)
  set(alone)
  foreach(line ${lines})
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" line)
    if(line)
      list(APPEND alone ${PROJECT_SOURCE_DIR}/${line})
    endif()
  endforeach()
  corvella_project_targets(targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source ${sources})
      if(NOT IS_ABSOLUTE "${source}")
        set(source "${source_dir}/${source}")
      endif()
      cmake_path(NORMAL_PATH source)
      if(source IN_LIST alone)
        set_source_files_properties(${source} TARGET_DIRECTORY ${target}
          PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
endfunction()

# corvella_cxx_sources(target out): the target's C++ sources as absolute, normal paths.
function(corvella_cxx_sources target out)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(found)
  foreach(source ${sources})
    if(NOT source MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    if(NOT IS_ABSOLUTE "${source}")
      set(source "${source_dir}/${source}")
    endif()
    cmake_path(NORMAL_PATH source)
    list(APPEND found ${source})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# corvella_test_code(): the test code (test programs, the libraries that hold their shared fixtures
# and the test host's add-in: what links GoogleTest or has all its sources in a tests folder)
# compiles at CORVELLA_TEST_OPTIMIZE in the optimised builds (corvella_test_optimize, set in the
# top folder), the shipped code at the build's level. Optimising a test's own code is most of its compile (GoogleTest's assertions expand into
# much code that runs once) and buys nothing: the code under test keeps its own level. Such
# targets are marked CORVELLA_TEST_CODE, which the unity batches and precompiled headers read.
function(corvella_test_code)
  corvella_project_targets(targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    corvella_usage_closure(${target} closure)
    set(test_code OFF)
    if("GTest::gtest" IN_LIST closure)
      set(test_code ON)
    else()
      corvella_cxx_sources(${target} sources)
      set(in_tests 0)
      set(elsewhere 0)
      foreach(source ${sources})
        cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE relative)
        if(relative MATCHES "(^|/)tests/")
          math(EXPR in_tests "${in_tests} + 1")
        else()
          math(EXPR elsewhere "${elsewhere} + 1")
        endif()
      endforeach()
      if(in_tests GREATER 0 AND elsewhere EQUAL 0)
        set(test_code ON)
      endif()
    endif()
    if(test_code)
      set_target_properties(${target} PROPERTIES CORVELLA_TEST_CODE ON)
      if(corvella_test_optimize)
        target_compile_options(${target} PRIVATE ${corvella_test_optimize})
      endif()
      # A test program keeps its line tables (the debugger's and a failure's backtrace) but not
      # its symbol table, most of it the names of GoogleTest's instantiations. (The sanitizer
      # builds strip every program as it links.)
      if(type STREQUAL "EXECUTABLE" AND CORVELLA_STRIP AND NOT CORVELLA_SANITIZE
          AND NOT CORVELLA_TSAN)
        set_target_properties(${target} PROPERTIES
          RULE_LAUNCH_LINK ${PROJECT_SOURCE_DIR}/scripts/strip-after-link)
      endif()
    endif()
  endforeach()
endfunction()

# corvella_usage_closure(target out): the targets whose usage requirements (definitions, include
# folders) reach target's own compiles: the ones it links, and what those pass on through their
# interface, transitively. A $<LINK_ONLY:...> item passes on nothing but the link.
function(corvella_usage_closure target out)
  set(seen)
  get_target_property(queue ${target} LINK_LIBRARIES)
  if(NOT queue)
    set(queue)
  endif()
  while(queue)
    list(POP_FRONT queue item)
    if(item IN_LIST seen)
      continue()
    endif()
    # Imported targets found in a subfolder (Qt's) are not visible from here: named, not walked.
    list(APPEND seen ${item})
    if(NOT TARGET "${item}")
      continue()
    endif()
    get_target_property(interface ${item} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND queue ${interface})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# corvella_json_literals_declared(): every file that includes <nlohmann/json.hpp> gets the build's
# copy of it (written here from the installed one, in the build folder), where nlohmann's two string
# literals `_json` and `_json_pointer` are declared but not defined; lib/json defines them once
# (src/value.cpp). Defined inline, their bodies made each file instantiate the whole parser of the
# std::map flavour of nlohmann::json (which only a few tests and benchmarks use), whether or not
# it used a literal: with the precompiled header of the standard library and json, an empty file
# took 1.78 billion instructions to compile, 0.68 billion without them, and every compile of the
# build paid the difference. A header whose literals read otherwise (another version of the
# library) is left as installed.
function(corvella_json_literals_declared)
  get_target_property(dirs nlohmann_json::nlohmann_json INTERFACE_INCLUDE_DIRECTORIES)
  find_file(corvella_nlohmann_header nlohmann/json.hpp PATHS ${dirs} NO_DEFAULT_PATH)
  if(NOT corvella_nlohmann_header)
    return()
  endif()
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${corvella_nlohmann_header})
  file(READ ${corvella_nlohmann_header} text)
  set(value_literal [=[inline nlohmann::json operator "" _json(const char* s, std::size_t n)
{
    return nlohmann::json::parse(s, s + n);
}]=])
  set(pointer_literal [=[inline nlohmann::json::json_pointer operator "" _json_pointer(const char* s, std::size_t n)
{
    return nlohmann::json::json_pointer(std::string(s, n));
}]=])
  string(FIND "${text}" "${value_literal}" value_at)
  string(FIND "${text}" "${pointer_literal}" pointer_at)
  if(value_at EQUAL -1 OR pointer_at EQUAL -1)
    message(STATUS "nlohmann/json.hpp: its literals are not the expected ones, left inline")
    return()
  endif()
  string(REPLACE "${value_literal}" [=[#define CORVELLA_JSON_LITERALS_OUT_OF_LINE 1
nlohmann::json operator "" _json(const char* s, std::size_t n);]=] text "${text}")
  string(REPLACE "${pointer_literal}"
    [=[nlohmann::json::json_pointer operator "" _json_pointer(const char* s, std::size_t n);]=]
    text "${text}")
  set(folder ${CMAKE_BINARY_DIR}/json-literals-declared)
  # Written through configure_file, which leaves an unchanged copy (and its time) alone.
  file(WRITE ${folder}/json.hpp.in "${text}")
  configure_file(${folder}/json.hpp.in ${folder}/nlohmann/json.hpp COPYONLY)
  # -isystem: searched before the installed headers' folder; the copy's own includes of
  # <nlohmann/...> find the installed headers.
  target_include_directories(nlohmann_json::nlohmann_json SYSTEM BEFORE INTERFACE ${folder})
endfunction()

# corvella_precompiled_headers(): every C++ library and program of the project compiles with a
# precompiled header of the standard library, json and fmt, and in test programs GoogleTest; the
# agent framework's targets also of asio, the ECS and lib/json; the interface's (Qt Quick) targets
# of the Qt headers most of their files include instead. The parse of those headers is most of a
# small file's compile (of a Qt file's, about two fifths). One header is built for each kind of
# target (what it links; programs and libraries alike), by a target of its own that links the same
# interface targets, so that its definitions match those of the files that use it; g++ refuses
# (and -Winvalid-pch reports) a header built with other settings.
function(corvella_precompiled_headers)
  set(std_headers <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdlib> <cstring>
    <deque> <expected> <filesystem> <fstream> <functional> <limits> <map> <memory> <mutex>
    <optional> <set> <span> <sstream> <string> <string_view> <system_error> <thread>
    <unordered_map> <utility> <variant> <vector> <nlohmann/json.hpp>)
  set(agent_headers <asio/any_io_executor.hpp> <asio/awaitable.hpp> <asio/co_spawn.hpp>
    <asio/detached.hpp> <asio/io_context.hpp> <asio/post.hpp> <asio/steady_timer.hpp>
    <asio/strand.hpp> <asio/use_awaitable.hpp>
    ${PROJECT_SOURCE_DIR}/lib/ecs/include/ecs/ecs.h
    ${PROJECT_SOURCE_DIR}/lib/json/include/json/json.h)
  # The agent framework's own message model, in its libraries, programs and test programs: most
  # of their files include these, and their parse is seconds of every such compile (in the test
  # programs' batches about a tenth of each, measured against the header without them). No tier
  # adds the agent world's headers: each header a tier adds makes the tier's own compile seconds
  # longer (the precompiled state grows with it, and writing it takes most of that compile),
  # while in unity batches its parse is shared by the batch's files anyway.
  set(core_headers
    ${PROJECT_SOURCE_DIR}/gantry/core/include/gantry/core/completion/message.h
    ${PROJECT_SOURCE_DIR}/gantry/core/include/gantry/core/completion/request.h
    ${PROJECT_SOURCE_DIR}/gantry/core/include/gantry/core/conversation/conversation.h)
  set(anchor_source ${CMAKE_BINARY_DIR}/corvella_pch_anchor.cpp)
  file(CONFIGURE OUTPUT ${anchor_source}
    CONTENT "// The precompiled header's own target compiles nothing else.\n")
  set(anchors)
  corvella_project_targets(targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    if(NOT sources MATCHES "\\.(cpp|cc|cxx)(;|$)")
      continue()
    endif()
    get_target_property(no_pch ${target} CORVELLA_NO_PCH)
    if(no_pch)
      continue()
    endif()
    corvella_usage_closure(${target} closure)
    if(closure MATCHES "Qt6::")
      corvella_qt_precompiled_header(${target} "${closure}" "${std_headers}" anchor)
      if(anchor)
        if(NOT anchor IN_LIST anchors)
          list(APPEND anchors ${anchor})
        endif()
        target_precompile_headers(${target} REUSE_FROM ${anchor})
      endif()
      continue()
    endif()
    if(type STREQUAL "EXECUTABLE")
      # A program's own files compile as position independent code like the libraries it links
      # (which are most of its code), so that programs and libraries share each header: g++
      # refuses a header built -fPIC in a -fPIE compile, and each header is over 100 MiB of the
      # build folder. Nothing interposes a program's functions: they stay inlined as under -fPIE.
      target_compile_options(${target} PRIVATE -fPIC -fno-semantic-interposition)
    endif()
    set(key std)
    set(links corvella_options nlohmann_json::nlohmann_json)
    set(headers ${std_headers})
    if("fmt::fmt" IN_LIST closure)
      string(APPEND key _fmt)
      list(APPEND links fmt::fmt)
      list(APPEND headers <fmt/format.h>)
    endif()
    if("corvella_ecs" IN_LIST closure AND "corvella_async" IN_LIST closure
        AND "corvella_json" IN_LIST closure)
      string(APPEND key _agent)
      list(APPEND links corvella_ecs corvella_async corvella_json)
      list(APPEND headers ${agent_headers})
      # Every such test program takes them (the few that do not link the message model would
      # otherwise need a header of their own for a handful of compiles).
      if("corvella_gantry_core" IN_LIST closure OR "GTest::gtest" IN_LIST closure)
        string(APPEND key _core)
        list(APPEND links corvella_gantry_core)
        list(APPEND headers ${core_headers})
      endif()
    endif()
    if("GTest::gtest" IN_LIST closure)
      string(APPEND key _gtest)
      # GoogleTest only: no test uses GoogleMock's matchers or mocks.
      list(APPEND links GTest::gtest)
      list(APPEND headers <gtest/gtest.h>)
    endif()
    set(anchor corvella_pch_${key})
    if(NOT TARGET ${anchor})
      # An object library compiles the header, as position independent code (-fPIC).
      add_library(${anchor} OBJECT ${anchor_source})
      target_link_libraries(${anchor} PRIVATE ${links})
      target_precompile_headers(${anchor} PRIVATE ${headers})
      if(key MATCHES "_gtest$" AND corvella_test_optimize)
        # Only test code uses it: built at the test code's level (corvella_test_code).
        target_compile_options(${anchor} PRIVATE ${corvella_test_optimize})
      endif()
      list(APPEND anchors ${anchor})
    endif()
    target_precompile_headers(${target} REUSE_FROM ${anchor})
  endforeach()
  list(LENGTH anchors count)
  message(STATUS "Precompiled headers: ${count} (${anchors})")
endfunction()

# corvella_qt_precompiled_header(target closure std_headers out): the precompiled header of a target
# that uses Qt Quick (its usage closure names Qt6::Quick), made on first use, its anchor's name in
# out (empty for a target that uses less of Qt: too few to be worth a header of their own). A
# header is made for each combination that changes what the headers define or how they compile:
# QT_NO_KEYWORDS (a definition of the target or passed on by what it links; it takes away Qt's
# signals/slots/emit macros), GoogleTest, and test code's own optimisation level
# (corvella_test_code). fmt is left out, which few of these files use, and so is QtTest: its
# headers read the test's own folders, which it defines in each test program differently. Qt's files are position independent code
# (Qt's targets ask for it), programs and libraries alike.
function(corvella_qt_precompiled_header target closure std_headers out)
  set(${out} "" PARENT_SCOPE)
  # Not in the sanitizer builds: there each of these headers is over 200 MiB of a build folder
  # that is at its limit, and their compiles are well within theirs.
  if(NOT "Qt6::Quick" IN_LIST closure OR CORVELLA_SANITIZE OR CORVELLA_TSAN)
    return()
  endif()
  # The Qt packages were found in the interface's folders; their imported targets are seen only
  # there and below, so the anchors (in the top folder) look them up again.
  find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Qml Quick)
  set(no_keywords OFF)
  foreach(item ${target} ${closure})
    if(NOT TARGET "${item}")
      continue()
    endif()
    set(definitions)
    get_target_property(interface ${item} INTERFACE_COMPILE_DEFINITIONS)
    if(interface)
      list(APPEND definitions ${interface})
    endif()
    if(item STREQUAL target)
      get_target_property(own ${item} COMPILE_DEFINITIONS)
      if(own)
        list(APPEND definitions ${own})
      endif()
    endif()
    if("QT_NO_KEYWORDS" IN_LIST definitions)
      set(no_keywords ON)
    endif()
  endforeach()
  get_target_property(test_code ${target} CORVELLA_TEST_CODE)
  set(key qt)
  set(links corvella_options nlohmann_json::nlohmann_json Qt6::Core Qt6::Gui Qt6::Qml Qt6::Quick)
  set(headers ${std_headers})
  if(no_keywords)
    string(APPEND key _nokw)
  endif()
  list(APPEND headers <QByteArray> <QColor> <QCoreApplication> <QFont> <QFontMetricsF>
    <QGuiApplication> <QImage> <QList> <QMetaObject> <QObject> <QPointF> <QQmlEngine>
    <QQmlProperty> <QQuickItem> <QQuickWindow> <QRectF> <QString> <QStringList> <QUrl>
    <QVariant>)
  if("GTest::gtest" IN_LIST closure)
    string(APPEND key _gtest)
    list(APPEND links GTest::gtest)
    list(APPEND headers <gtest/gtest.h>)
  endif()
  if(test_code AND corvella_test_optimize)
    string(APPEND key _test)
  endif()
  set(anchor corvella_pch_${key})
  if(NOT TARGET ${anchor})
    add_library(${anchor} OBJECT ${CMAKE_BINARY_DIR}/corvella_pch_anchor.cpp)
    target_link_libraries(${anchor} PRIVATE ${links})
    if(no_keywords)
      target_compile_definitions(${anchor} PRIVATE QT_NO_KEYWORDS)
    endif()
    target_precompile_headers(${anchor} PRIVATE ${headers})
    if(test_code AND corvella_test_optimize)
      target_compile_options(${anchor} PRIVATE ${corvella_test_optimize})
    endif()
  endif()
  get_target_property(automoc ${target} AUTOMOC)
  if(automoc)
    # The moc's output of a target with no QObject class of its own is empty: loading the header
    # for it would be all its compile (two seconds, against none). A target that lists headers
    # with such classes has the moc's output of each of them compiled in that one file, which
    # parses the same Qt headers the precompiled one holds (up to 17 s without it).
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(mocked OFF)
    foreach(source ${sources})
      if(source MATCHES "\\.(h|hpp)$")
        if(NOT IS_ABSOLUTE "${source}")
          set(source "${source_dir}/${source}")
        endif()
        if(EXISTS "${source}")
          file(STRINGS "${source}" classes REGEX "^[ \t]*(Q_OBJECT|Q_GADGET)")
          if(classes)
            set(mocked ON)
            break()
          endif()
        endif()
      endif()
    endforeach()
    if(NOT mocked)
      get_target_property(binary_dir ${target} BINARY_DIR)
      set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp
        TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endif()
  set(${out} ${anchor} PARENT_SCOPE)
endfunction()

# corvella_unity_groups(costs_file): batches each unity target's sources by what they cost to
# compile, not by count. costs_file has one "seconds path" line a source: the path from the source
# folder (a generated source's from the build folder, as <build>/path), the seconds with one
# decimal, as measured alone in an optimised build (scripts/build-report --costs). A batch costs
# far less than its sources alone sum to: its files share the headers' parse and most template
# instantiations (measured on the agent framework's batches of four and eight: a third to a half
# of the sum, less the more alike the files). A batch is taken to cost its dearest source plus
# CORVELLA_UNITY_SHARE percent of the others, above what most batches measured took (files that
# share little, such as the host program's, take more). In source order, a batch takes sources
# while that estimate stays within CORVELLA_UNITY_BUDGET and their count within the target's
# UNITY_BUILD_BATCH_SIZE (a generated source counting a quarter); a source that alone costs the budget or more compiles on its own, as do
# the sources already marked to. A source not in the file counts CORVELLA_UNITY_UNKNOWN_COST
# seconds, a generated one (Qt's compiled QML and resources, the embedded catalog: small files) 2.
function(corvella_unity_groups costs_file)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${costs_file})
  file(STRINGS ${costs_file} lines)
  foreach(line ${lines})
    string(REGEX REPLACE "#.*" "" line "${line}")
    if(line MATCHES "^ *([0-9]+)\\.([0-9]) +([^ ]+) *$")
      string(MAKE_C_IDENTIFIER "${CMAKE_MATCH_3}" id)
      math(EXPR tenths "${CMAKE_MATCH_1} * 10 + ${CMAKE_MATCH_2}")
      set(cost_${id} ${tenths})
    endif()
  endforeach()
  math(EXPR budget "${CORVELLA_UNITY_BUDGET} * 10")
  math(EXPR unknown "${CORVELLA_UNITY_UNKNOWN_COST} * 10")
  set(share ${CORVELLA_UNITY_SHARE})
  corvella_project_targets(targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(unity ${target} UNITY_BUILD)
    if(NOT unity)
      continue()
    endif()
    get_target_property(batch ${target} UNITY_BUILD_BATCH_SIZE)
    if(NOT batch)
      set(batch 8)
    endif()
    math(EXPR batch_quarters "${batch} * 4")
    corvella_cxx_sources(${target} sources)
    # Test code compiled at its own, lower level costs a part of what was measured.
    set(scale 100)
    get_target_property(test_code ${target} CORVELLA_TEST_CODE)
    if(test_code AND corvella_test_optimize)
      set(scale ${CORVELLA_UNITY_TEST_COST})
    endif()
    set(group 0)
    set(group_dearest 0)
    set(group_rest 0)
    set(group_count 0)
    foreach(source ${sources})
      get_source_file_property(skip ${source} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
      if(skip)
        continue()
      endif()
      cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${source}" NORMALIZE generated)
      if(generated)
        cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${CMAKE_BINARY_DIR} OUTPUT_VARIABLE relative)
        set(relative "<build>/${relative}")
      else()
        cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE relative)
      endif()
      string(MAKE_C_IDENTIFIER "${relative}" id)
      if(DEFINED cost_${id})
        set(cost ${cost_${id}})
      elseif(generated)
        set(cost 20)
      else()
        set(cost ${unknown})
      endif()
      math(EXPR cost "${cost} * ${scale} / 100")
      if(cost GREATER_EQUAL budget)
        continue()
      endif()
      # The batch's estimate with this source: the dearest source whole, the others in part.
      if(cost GREATER group_dearest)
        math(EXPR next_rest "${group_rest} + ${group_dearest}")
        set(next_dearest ${cost})
      else()
        math(EXPR next_rest "${group_rest} + ${cost}")
        set(next_dearest ${group_dearest})
      endif()
      math(EXPR next_estimate "${next_dearest} + ${next_rest} * ${share} / 100")
      # The count is kept in quarters: a generated source (compiled QML, an embedded resource)
      # counts a quarter, so that a target's hundreds of such small files batch by the budget
      # rather than eight at a time.
      if(generated)
        set(weight 1)
      else()
        set(weight 4)
      endif()
      math(EXPR next_count "${group_count} + ${weight}")
      if(group_count GREATER 0 AND (next_count GREATER batch_quarters OR next_estimate GREATER budget))
        math(EXPR group "${group} + 1")
        set(group_dearest ${cost})
        set(group_rest 0)
        set(group_count ${weight})
      else()
        set(group_dearest ${next_dearest})
        set(group_rest ${next_rest})
        set(group_count ${next_count})
      endif()
      set_source_files_properties(${source} TARGET_DIRECTORY ${target}
        PROPERTIES UNITY_GROUP "${target}_${group}")
    endforeach()
    set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
  endforeach()
endfunction()

# corvella_link_closure(target out): every project target that target's link takes in: the ones
# it links and, transitively, what they link (privately too: a static library's private links go
# into every program that links it). Items that are no target of ours (flags, system libraries,
# imported targets) are left out.
function(corvella_link_closure target out)
  set(seen)
  get_target_property(queue ${target} LINK_LIBRARIES)
  if(NOT queue)
    set(queue)
  endif()
  while(queue)
    list(POP_FRONT queue item)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(item IN_LIST seen OR NOT TARGET "${item}")
      continue()
    endif()
    get_target_property(imported ${item} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      set(item ${aliased})
    endif()
    list(APPEND seen ${item})
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(links ${item} ${property})
      if(links)
        list(APPEND queue ${links})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# corvella_beside_addin(program): after each link, program is also found beside the add-in
# library (a link of the same name in its folder), where the add-in looks for the programs it
# starts; the add-in loaded by the host from its build folder finds them there. Called in the
# program's own folder.
function(corvella_beside_addin program)
  if(NOT TARGET corvella_addin)
    return()
  endif()
  add_custom_command(TARGET ${program} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:corvella_addin>
    COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:${program}>
            $<TARGET_FILE_DIR:corvella_addin>/$<TARGET_FILE_NAME:${program}>
    VERBATIM)
endfunction()

# corvella_export_check(): the test exports.only_each_files_interface, which reads the dynamic
# symbol table of every shared library and program the build makes (scripts/check-exports):
# the add-in and the test server export their two server entry points, the interface and platform
# libraries their own namespaces, a program nothing. A library only tests load and link
# (CORVELLA_TEST_FIXTURE) is no file the product ships and is passed over. Call it once every
# target is defined.
function(corvella_export_check)
  corvella_project_targets(targets)
  set(files)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(excluded ${target} EXCLUDE_FROM_ALL)
    get_target_property(fixture ${target} CORVELLA_TEST_FIXTURE)
    if(excluded OR fixture OR NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    list(APPEND files "$<TARGET_FILE:${target}>")
  endforeach()
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/export-check-files.txt
       CONTENT "$<JOIN:${files},\n>\n")
  add_test(NAME exports.only_each_files_interface
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-exports
            --list ${PROJECT_BINARY_DIR}/export-check-files.txt)
  set_tests_properties(exports.only_each_files_interface PROPERTIES LABELS unit TIMEOUT 300)
endfunction()
