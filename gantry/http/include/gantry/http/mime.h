// Media types as Content-Type headers carry them: `type/subtype; name=value; name="quoted"`.
// Type, subtype and parameter names compare without regard to case and are kept in lower case;
// parameter values are kept as written (quoted strings unquoted).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gantry_http {

struct MediaType {
  std::string type;
  std::string subtype;
  std::vector<std::pair<std::string, std::string>> parameters;

  std::optional<std::string_view> parameter(std::string_view name) const;
};

// The text says what is wrong ("a media type needs a slash between type and subtype", ...).
std::expected<MediaType, std::string> parse_media_type(std::string_view text);

}  // namespace gantry_http
