// The one copy of asio's own functions: the library is compiled apart
// (ASIO_SEPARATE_COMPILATION, set for every user of corvella_async) instead of inline in each file.
#include <asio/impl/src.hpp>
