# Writes every Python file of the python tool's modules (ROOT, found at configure time and named
# in FILES, ';'-separated) as byte arrays in a C++ source with a table of their paths relative to
# ROOT, so that the add-in carries exactly those bytes. Run by the build (see CMakeLists.txt).
#   cmake -DROOT=<dir> -DFILES=<a;b> -DOUTPUT=<file> -P embed_python.cmake
set(arrays "")
set(rows "")
set(index 0)
list(SORT FILES)
foreach(file IN LISTS FILES)
  file(RELATIVE_PATH relative "${ROOT}" "${file}")
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")
  string(APPEND arrays "const unsigned char python_file_${index}[] = {\n    ${bytes}0x00};\n")
  string(APPEND rows "    {\"${relative}\", {reinterpret_cast<const char*>(python_file_${index}), ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp"
"// Generated from the Python files under ${ROOT} by embed_python.cmake; do not edit.
#include \"agent/tools/sandbox/embedded_python.h\"

namespace corvella::sandbox {

namespace {

${arrays}
const EmbeddedPythonFile python_files[] = {
${rows}    {{}, {}}};

}  // namespace

std::span<const EmbeddedPythonFile> embedded_python_files() {
  return {python_files, ${index}};
}

}  // namespace corvella::sandbox
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
