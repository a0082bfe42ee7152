# Writes the built-in catalog text as a byte array in a C++ source, so that the program carries
# exactly the bytes of data/catalog.json. Run by the build (see ../CMakeLists.txt).
#   cmake -DINPUT=<catalog.json> -DOUTPUT=<file> -P embed_catalog.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
# Sixteen bytes a line.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT} by embed_catalog.cmake; do not edit.
#include <cstddef>

namespace gantry_core::catalog::detail {

extern const unsigned char builtin_catalog_bytes[];
extern const std::size_t builtin_catalog_size;

const unsigned char builtin_catalog_bytes[] = {
    ${bytes}0x00};
const std::size_t builtin_catalog_size = ${size};

}  // namespace gantry_core::catalog::detail
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
