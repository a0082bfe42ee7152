# Writes the built-in root set: the Mozilla CA certificates of the system's CA package, in file
# name order, as PEM texts in a C++ source. Run by the build (see ../CMakeLists.txt).
#   cmake -DCA_DIR=<dir> -DOUTPUT=<file> -P embed_roots.cmake
file(GLOB certs "${CA_DIR}/*.crt")
list(SORT certs)
list(LENGTH certs count)
if(count EQUAL 0)
  message(FATAL_ERROR "no CA certificates in ${CA_DIR}: install the ca-certificates package")
endif()
set(body "")
foreach(cert IN LISTS certs)
  file(READ "${cert}" pem)
  string(STRIP "${pem}" pem)
  string(APPEND body "    R\"pem(${pem}\n)pem\",\n")
endforeach()
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${CA_DIR} by embed_roots.cmake; do not edit.
#include <string_view>

namespace gantry_http_client::detail {

extern const std::string_view builtin_roots[];
extern const unsigned builtin_root_count;

const std::string_view builtin_roots[] = {
${body}};
const unsigned builtin_root_count = ${count};

}  // namespace gantry_http_client::detail
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
