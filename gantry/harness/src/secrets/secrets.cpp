#include "gantry/harness/secrets/secrets.h"

#include "json/utf8.h"
#include "system/process.h"

namespace gantry_harness::secrets {

std::string secret_variable(std::string_view name) {
  std::string variable(secret_prefix);
  variable.reserve(variable.size() + name.size());
  for (char c : name) {
    if (c >= 'a' && c <= 'z') {
      variable += static_cast<char>(c - 'a' + 'A');
    } else if (c == '-') {
      variable += '_';
    } else {
      variable += c;
    }
  }
  return variable;
}

std::optional<std::string> secret_value(const Secrets& secrets, std::string_view name) {
  auto found = secrets.values.find(secret_variable(name));
  if (found == secrets.values.end()) return std::nullopt;
  std::string_view value = found->second;
  // A byte order mark (a key saved by an editor that writes one) is no part of the key either.
  constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
  if (value.starts_with(byte_order_mark)) value.remove_prefix(byte_order_mark.size());
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!value.empty() && blank(value.front()))
    value.remove_prefix(1);
  while (!value.empty() && blank(value.back()))
    value.remove_suffix(1);
  return std::string(value);
}

Secrets secrets_from_environment() {
  Secrets secrets;
  for (const std::string& entry : corvella_system::environment_entries()) {
    auto equals = entry.find('=');
    if (equals == std::string::npos || equals == 0) continue;
    if (!json::utf8::is_valid(entry)) continue;
    secrets.values.emplace(entry.substr(0, equals), entry.substr(equals + 1));
  }
  return secrets;
}

}  // namespace gantry_harness::secrets
