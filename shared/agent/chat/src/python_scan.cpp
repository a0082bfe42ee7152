#include "agent/chat/python_scan.h"

#include <array>
#include <string_view>
#include <utility>

#include "text.h"

namespace corvella::agent {

namespace {

constexpr std::array<std::string_view, 4> python_keys = {"code", "layout", "after", "slide"};

// One member of the arguments into its field of `Python`; null leaves an optional field unset.
std::expected<void, std::string> read_python_member(std::size_t index, const json::Value& value,
                                                    Python& python) {
  auto wrong_type = [&](std::string_view what) {
    return std::unexpected(json::errors::invalid_type(value, what).message);
  };
  switch (index) {
    case 0:
      if (!value.is_string()) return wrong_type("a string");
      python.code = value.get<std::string>();
      return {};
    case 1:
      if (value.is_null()) return {};
      if (!value.is_string()) return wrong_type("a string");
      python.layout = value.get<std::string>();
      return {};
    default: {
      // A slide reference is read in full where it is used; here it only has to be one of the
      // kinds a reference can be written as.
      if (value.is_null()) return {};
      if (!value.is_string() && !value.is_number()) return wrong_type("a slide reference");
      (index == 2 ? python.after : python.slide) = value;
      return {};
    }
  }
}

}  // namespace

std::expected<Python, std::string> read_python_args(const json::Value& args) {
  Python python;
  bool has_code = false;
  if (args.is_array()) {
    if (args.size() > python_keys.size()) {
      return std::unexpected(
          json::errors::invalid_length(args.size(), "fewer elements in array").message);
    }
    if (args.empty()) {
      return std::unexpected(
          json::errors::invalid_length(0, "struct Python with 4 elements").message);
    }
    for (std::size_t index = 0; index < args.size(); ++index) {
      if (auto read = read_python_member(index, args[index], python); !read) {
        return std::unexpected(read.error());
      }
    }
    return python;
  }
  if (!args.is_object()) {
    return std::unexpected(json::errors::invalid_type(args, "struct Python").message);
  }
  for (const auto& [key, value] : args.items()) {
    std::size_t index = 0;
    while (index < python_keys.size() && python_keys[index] != key)
      ++index;
    if (index == python_keys.size()) continue;
    if (auto read = read_python_member(index, value, python); !read) {
      return std::unexpected(read.error());
    }
    if (index == 0) has_code = true;
  }
  if (!has_code) return std::unexpected(json::errors::missing_field("code").message);
  return python;
}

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
