// The system library's reading of errno after a failed call.
#pragma once

#include <cerrno>
#include <system_error>

namespace corvella_system::detail {

// errno as an error code of the generic category.
inline std::error_code last_error() {
  return {errno, std::generic_category()};
}

}  // namespace corvella_system::detail
