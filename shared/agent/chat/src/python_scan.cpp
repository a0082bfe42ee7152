#include "agent/chat/python_scan.h"

#include <utility>

#include "text.h"

namespace corvella::agent {

std::expected<PythonScan, std::string> scan_python_code(
    Python python, const std::optional<std::filesystem::path>& /*workspace*/) {
  if (detail::trim_white_space(python.code).empty()) {
    return std::unexpected("give the Python code to run");
  }
  // A layout of only white space counts as none.
  std::string layout(python.layout ? detail::trim_white_space(*python.layout) : std::string_view{});
  if (!layout.empty()) {
    if (python.slide) {
      return std::unexpected(
          "give `layout` for a new slide or `slide` for an existing one, not both");
    }
    return PythonScan{std::move(python.code), PythonScan::Kind::new_slide, std::move(layout)};
  }
  if (python.slide) return PythonScan{std::move(python.code), PythonScan::Kind::existing_slide, {}};
  return PythonScan{std::move(python.code), PythonScan::Kind::plain, {}};
}

}  // namespace corvella::agent
