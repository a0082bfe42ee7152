// toml++'s compiled functions, linked into the program itself rather than taken from
// libtomlplusplus.so (see ../CMakeLists.txt): the one source that library is built from.
#define TOML_IMPLEMENTATION
#include <toml++/toml.h>
