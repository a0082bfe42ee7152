// Secrets: credentials a plugin declares by name and receives through the environment.
//
// A secret named `gateway-key` comes in as the variable `GANTRY_SECRET_GATEWAY_KEY`. `Secrets`
// maps the process's variables (name to value) and is filled once while the application is built;
// a value is never logged. The declaring plugin spawns an entity with `Secret`, its `Name`
// ("secret:" and the name) and the host's `Declared`, then asks `secret_value` for the value.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace gantry_harness::secrets {

inline constexpr std::string_view secret_prefix = "GANTRY_SECRET_";

// Component of a secret's declaration entity.
struct Secret {
  static constexpr std::string_view type_path = "gantry_harness::secrets::Secret";
  std::string name;         // as the plugin wrote it, e.g. "gateway-key"
  std::string description;  // one line for the user
  bool operator==(const Secret&) const = default;
};

// Resource: environment-variable name to value, ordered by name.
struct Secrets {
  static constexpr std::string_view type_path = "gantry_harness::secrets::Secrets";
  std::map<std::string, std::string, std::less<>> values;
  bool operator==(const Secrets&) const = default;
};

// "GANTRY_SECRET_" and the name with a-z upper-cased and '-' turned to '_'; nothing else changes.
std::string secret_variable(std::string_view name);

// The value of the secret's variable (empty when set empty or blank), or none. Blanks (spaces,
// tabs, line breaks) at either end, as a key read from a file or pasted ends, and a leading byte
// order mark are no part of it and are left out; what is inside stays.
std::optional<std::string> secret_value(const Secrets& secrets, std::string_view name);

// A snapshot of the process's environment; entries that are not valid UTF-8 are left out.
Secrets secrets_from_environment();

}  // namespace gantry_harness::secrets
