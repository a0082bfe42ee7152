/*
 * Fills in `${NAME}` and `${NAME:-fallback}` from the process environment in a single pass from
 * left to right. Inserted text is not scanned again, so a variable whose value contains `${` goes
 * in as it is.
 */
#include "gantry/mcp_client/env_vars.h"

#include <cstdlib>
#include <optional>

#include <fmt/format.h>

#include "json/utf8.h"

namespace gantry_mcp_client {

namespace {

// The variable's value when it is set and valid UTF-8. An empty name names no variable.
std::optional<std::string_view> variable(const std::string& name) {
  if (name.empty()) return std::nullopt;
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  std::string_view text(value);
  if (!json::utf8::is_valid(text)) return std::nullopt;
  return text;
}

}  // namespace

std::expected<std::string, std::string> expand_env_vars(std::string_view value,
                                                        std::string_view key) {
  std::string out;
  std::size_t cursor = 0;
  for (;;) {
    const auto open = value.find("${", cursor);
    if (open == std::string_view::npos) {
      out.append(value.substr(cursor));
      return out;
    }
    out.append(value.substr(cursor, open - cursor));
    // The first `}` closes, so a fallback cannot contain one. In `a${X:-b}c`, open is 1 and close
    // is 7, the body is `X:-b`, and the scan goes on at 8.
    const auto close = value.find('}', open + 2);
    if (close == std::string_view::npos) {
      return std::unexpected(fmt::format("`{}`: a `${{` is not closed", key));
    }
    const auto body = value.substr(open + 2, close - open - 2);
    const auto split = body.find(":-");
    // Without `:-`, split is npos and substr takes the whole body as the name.
    const std::string name(body.substr(0, split));
    const auto found = variable(name);
    if (split != std::string_view::npos) {
      const auto fallback = body.substr(split + 2);
      // A variable that is set but empty also gives way to the fallback; without a fallback its
      // empty value is accepted.
      out.append(found && !found->empty() ? *found : fallback);
    } else if (found) {
      out.append(*found);
    } else {
      return std::unexpected(fmt::format("`{}`: ${{{}}} is not set", key, name));
    }
    cursor = close + 1;
  }
}

}  // namespace gantry_mcp_client
