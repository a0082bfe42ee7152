# Writes the slide library's catalogue as a C++ source: library.json's text byte for byte and
# every PNG of the previews folder, in file name order, so that the program carries them with no
# file beside it. Run by the build (see ../CMakeLists.txt).
#   cmake -DCATALOGUE=<library.json> -DPREVIEWS=<dir> -DOUTPUT=<file> -P embed_library.cmake
set(delimiter "library_json")
file(READ "${CATALOGUE}" text)
string(FIND "${text}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${CATALOGUE} holds the literal's delimiter )${delimiter}\" at ${clash}")
endif()
file(GLOB pictures RELATIVE "${PREVIEWS}" "${PREVIEWS}/*.png")
list(SORT pictures)
list(LENGTH pictures count)
set(arrays "")
set(entries "")
set(index 0)
foreach(picture IN LISTS pictures)
  file(READ "${PREVIEWS}/${picture}" bytes HEX)
  # Every byte as its own \x escape, so that no escape runs into the next character.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${bytes}")
  string(LENGTH "${bytes}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(APPEND arrays "const char preview_${index}[] = \"${escaped}\";\n")
  string(APPEND entries
    "    {\"${picture}\", reinterpret_cast<const unsigned char*>(preview_${index}), ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
if(count EQUAL 0)
  set(entries "    {\"\", nullptr, 0},\n")
endif()
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${CATALOGUE} and ${PREVIEWS} by embed_library.cmake; do not edit.
#include <cstddef>

namespace corvella::agent::detail {

struct BuiltinPreview {
  const char* name;
  const unsigned char* bytes;
  std::size_t size;
};

extern const char builtin_library_json[];
extern const std::size_t builtin_library_json_size;
extern const BuiltinPreview builtin_previews[];
extern const std::size_t builtin_preview_count;

const char builtin_library_json[] = R\"${delimiter}(${text})${delimiter}\";
const std::size_t builtin_library_json_size = sizeof(builtin_library_json) - 1;

namespace {
${arrays}}  // namespace

const BuiltinPreview builtin_previews[] = {
${entries}};
const std::size_t builtin_preview_count = ${count};

}  // namespace corvella::agent::detail
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
