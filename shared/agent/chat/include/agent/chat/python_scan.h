// What a python call will work on, read from its arguments before anything runs.
//
// The python tool's arguments name a layout for a new slide, or an existing slide, or neither.
// The sandbox's code scan, which decides from the code whether a call that names neither reads
// the deck, is not built yet: until it is, such a call counts as plain code that touches no
// slide. The activity lines use this to word a python call; the job call will use it to decide
// what to prepare.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "agent/tools/arguments.h"

namespace corvella::agent {

struct PythonScan {
  enum class Kind : std::uint8_t {
    new_slide,       // a new slide on `layout`
    existing_slide,  // the slide the call names
    read_deck,       // names no slide, but the code works on the deck's slides
    plain,           // touches no slide
  };
  std::string code;  // as given, not trimmed
  Kind kind = Kind::plain;
  std::string layout;  // new_slide: the layout's name, trimmed
  bool operator==(const PythonScan&) const = default;
};

// Refuses blank code ("give the Python code to run") and a call that names both a layout and a
// slide; the workspace is where the code's own modules would be looked for.
std::expected<PythonScan, std::string> scan_python_code(
    Python python, const std::optional<std::filesystem::path>& workspace);

}  // namespace corvella::agent
