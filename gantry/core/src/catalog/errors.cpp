// Display texts of the registry's errors.
#include "gantry/core/catalog/errors.h"

#include <fmt/format.h>

namespace gantry_core::catalog {

namespace {

// Puts the separator between items only, so one item comes back bare and an empty list gives an
// empty string.
std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

// Merges one lambda per alternative into a single callable, so std::visit picks the branch by the
// type held. The using-declaration is needed because operator() inherited from several bases would
// otherwise be ambiguous. The visitors here have no catch-all branch, so a new, unrelated
// alternative stops the build until it gets its own text.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Deduces the pack from the lambdas, whose closure types cannot be spelled out.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

std::string SelectionError::text() const {
  return std::visit(
      Overloaded{
          [](const UnknownProvider& e) {
            return fmt::format("no registered provider is named `{}`", e.name);
          },
          [](const NoEndpoint& e) {
            return fmt::format("`{}` speaks no {} endpoint in this build (it speaks {})",
                               e.provider_id, name(e.format), join(e.selections, ", "));
          },
          [](const Ambiguous& e) {
            return fmt::format("`{}` names more than one registered selection: name one of {}",
                               e.text, join(e.selections, ", "));
          },
          [](const NotAFormat& e) {
            return fmt::format("`{}` is not a protocol family (openai, anthropic, gemini)", e.text);
          },
          [](const NotASelection& e) {
            return fmt::format(
                "`{}` is not a provider selection: expected `vendor` or `vendor/format`", e.text);
          },
      },
      value);
}

std::string UnknownModel::text() const {
  std::string out = fmt::format("the catalog lists no model `{}`", reference);
  // With no suggestions neither branch runs and the text ends after the reference.
  if (suggestions.size() == 1) {
    out += fmt::format("; did you mean `{}`?", suggestions.front());
  } else if (suggestions.size() > 1) {
    // The format string supplies the outermost backticks and the separator closes and reopens them
    // in between, so each suggestion ends up in its own pair.
    out += fmt::format("; did you mean one of `{}`?", join(suggestions, "`, `"));
  }
  return out;
}

// UnknownModel and SelectionError supply their own text unchanged, and Other carries a finished
// one; the remaining branches compose theirs here.
std::string RegistryError::text() const {
  return std::visit(
      Overloaded{
          [](const NoModel& e) {
            return fmt::format("`{}` names no model: expected `vendor/model`", e.reference);
          },
          [](const Unservable& e) {
            return fmt::format("the registry cannot connect to `{}`: its models are served by {}",
                               e.provider_id, e.sentence);
          },
          [](const UnknownModel& e) { return e.text(); },
          [](const SelectionError& e) { return e.text(); },
          [](const NoKey& e) {
            // Names are quoted before they are joined, so the word "or" between two variables
            // stays outside the backticks.
            std::vector<std::string> quoted;
            for (const auto& variable : e.variables)
              quoted.push_back("`" + variable + "`");
            return fmt::format("no key for `{}`: set {} or pass one with `ConnectOptions::api_key`",
                               e.provider_id, join(quoted, " or "));
          },
          [](const Other& e) { return e.text; },
          [](const BadVariable& e) {
            if (e.reason) {
              return fmt::format("environment variable `{}` is invalid: {}", e.variable, *e.reason);
            }
            return fmt::format("environment variable `{}` is not set or is invalid", e.variable);
          },
          [](const NoHttpClient&) {
            return std::string("no HTTP client: pass one with `ConnectOptions::http`");
          },
      },
      value);
}

}  // namespace gantry_core::catalog
