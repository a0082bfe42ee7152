// The one error of resolving, selecting and connecting a model, with its display texts. No
// variant ever holds or shows a key.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "gantry/core/catalog/row.h"

namespace gantry_core::catalog {

// Tells why a provider or wire format could not be chosen; it is also one alternative of
// RegistryError, so a failed selection travels on with its fields intact.
struct SelectionError {
  struct UnknownProvider {
    std::string name;
    bool operator==(const UnknownProvider&) const = default;
  };
  struct NoEndpoint {
    std::string provider_id;
    // Set this explicitly: an error built without a format reads as one about openai.
    WireFormat format = WireFormat::openai;
    std::vector<std::string> selections;
    bool operator==(const NoEndpoint&) const = default;
  };
  struct Ambiguous {
    std::string text;
    std::vector<std::string> selections;
    bool operator==(const Ambiguous&) const = default;
  };
  struct NotAFormat {
    std::string text;
    bool operator==(const NotAFormat&) const = default;
  };
  struct NotASelection {
    std::string text;
    bool operator==(const NotASelection&) const = default;
  };
  // Holds exactly one cause; a default-constructed error is UnknownProvider with an empty name,
  // the first alternative.
  std::variant<UnknownProvider, NoEndpoint, Ambiguous, NotAFormat, NotASelection> value;
  bool operator==(const SelectionError&) const = default;

  std::string text() const;
};

// A model reference the catalog does not list, with up to five suggestions, best first.
struct UnknownModel {
  std::string reference;
  // Order counts in equality, so the same names ranked differently make two unequal errors.
  std::vector<std::string> suggestions;
  bool operator==(const UnknownModel&) const = default;

  std::string text() const;
};

struct RegistryError {
  struct NoModel {
    std::string reference;
    bool operator==(const NoModel&) const = default;
  };
  struct Unservable {
    std::string provider_id;
    std::string sentence;
    bool operator==(const Unservable&) const = default;
  };
  struct NoKey {
    std::string provider_id;
    std::vector<std::string> variables;
    bool operator==(const NoKey&) const = default;
  };
  struct Other {
    std::string text;
    bool operator==(const Other&) const = default;
  };
  struct BadVariable {
    std::string variable;
    // An empty string is still a reason here; only nullopt marks a failed read.
    std::optional<std::string> reason;  // none: the read failed
    bool operator==(const BadVariable&) const = default;
  };
  // Carries no data but still needs its equality, because the defaulted comparison of
  // RegistryError compares the variant, which requires == of each alternative.
  struct NoHttpClient {
    bool operator==(const NoHttpClient&) const = default;
  };
  std::variant<NoModel, Unservable, UnknownModel, SelectionError, NoKey, Other, BadVariable,
               NoHttpClient>
      value;
  bool operator==(const RegistryError&) const = default;

  std::string text() const;
  // Looks only at the outer alternative: an UnknownModel or SelectionError gives false, as does
  // BadVariable.
  bool is_no_key() const { return std::holds_alternative<NoKey>(value); }
};

}  // namespace gantry_core::catalog
