# Writes icons/phosphor.json as a C++ source holding its text byte for byte, so that the program
# carries the icon index with no file beside it. Run by the build (see ../CMakeLists.txt).
#   cmake -DINPUT=<phosphor.json> -DOUTPUT=<file> -P embed_icons.cmake
#
# The text goes in as one raw string literal, not as a list of byte values: the compiler reads a
# literal of six megabytes in a fraction of a second, where six million initialisers take it many
# seconds and gigabytes. The delimiter must not occur in the text.
set(delimiter "phosphor_json")
file(READ "${INPUT}" text)
string(FIND "${text}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the literal's delimiter )${delimiter}\" at ${clash}")
endif()
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT} by embed_icons.cmake; do not edit.
#include <cstddef>

namespace corvella::agent::detail {

extern const char builtin_icons_text[];
extern const std::size_t builtin_icons_size;

const char builtin_icons_text[] = R\"${delimiter}(${text})${delimiter}\";
const std::size_t builtin_icons_size = sizeof(builtin_icons_text) - 1;

}  // namespace corvella::agent::detail
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
