// What a python call will run and on which slide, decided from its arguments before anything
// runs.
//
// A call names a layout for a new slide, or an existing slide, or neither; for neither, the code
// is read to tell whether it touches the deck at all, so that a run that only reads files or
// computes needs no copy of the presentation.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "agent/tools/arguments.h"

namespace corvella::sandbox {

struct NewSlide {
  std::string layout;                    // trimmed
  std::optional<agent::SlideRef> after;  // as given
  bool operator==(const NewSlide&) const = default;
};
struct ExistingSlide {
  agent::SlideRef slide;
  bool operator==(const ExistingSlide&) const = default;
};
// Neither given, and the code works on the deck's slides.
struct ReadDeck {
  bool operator==(const ReadDeck&) const = default;
};
// Neither given, and the code touches no slide.
struct NoDeck {
  bool operator==(const NoDeck&) const = default;
};
using Target = std::variant<NewSlide, ExistingSlide, ReadDeck, NoDeck>;

struct Request {
  std::string code;  // as given, not trimmed
  Target target = NoDeck{};
  bool operator==(const Request&) const = default;
};

// Refuses blank code ("give the Python code to run") and a call that names both a layout and a
// slide. `workspace` is where the code's own modules are looked for; without one, only the
// library's module names count.
std::expected<Request, std::string> python_request(
    agent::Python python, const std::optional<std::filesystem::path>& workspace);

// Whether the code uses the deck: a deck word outside comments, or else an import of the
// library's drawing modules, of the whole helpers module, or of a module the workspace holds.
bool scan_python_code(std::string_view code, const std::optional<std::filesystem::path>& workspace);

// Whether `name` is a Python identifier (a start character, then continue characters).
bool is_python_identifier(std::string_view name);

}  // namespace corvella::sandbox
