// A template's look settings: the corner radius, the shadow, the look of items and the theme
// colour each colour role takes, as the user set them for the template.
//
// The slide library keeps a template's record in its styles file and reads it back with
// `read_styles`; the python tool's job file carries the record with its styles stamp
// (`design_style_json`), which tells the runner when to write its style file again.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.h"

namespace corvella::templates {

// The colour roles that a record can point elsewhere, in role-number order.
enum class LookRole : std::uint8_t { primary, secondary, tertiary, text };
enum class ShadowLevel : std::uint8_t { none, sm, md, lg };
enum class LookKind : std::uint8_t { light, filled };

inline constexpr std::array<std::string_view, 4> look_role_words{"primary", "secondary", "tertiary",
                                                                 "text"};
inline constexpr std::array<std::string_view, 4> shadow_level_words{"none", "sm", "md", "lg"};
inline constexpr std::array<std::string_view, 2> look_kind_words{"light", "filled"};

struct Styles {
  std::optional<float> radius;  // points
  std::optional<ShadowLevel> shadow;
  std::optional<LookKind> look;
  // Per role the user set, the theme colour it takes ("Accent 2", "Accent 1, darker 25%").
  std::map<LookRole, std::string> roles;
  // Two records that hold the same settings are equal; a radius that is not a number equals
  // another such radius, as both are written alike.
  bool operator==(const Styles& other) const;
  bool empty() const { return !radius && !shadow && !look && roles.empty(); }
};

std::string_view word_of(LookRole role);
std::string_view word_of(ShadowLevel level);
std::string_view word_of(LookKind kind);

// The value a word names, exactly and in lower case; the error names the text and the words.
std::expected<LookRole, json::Error> look_role_word(std::string_view text);
std::expected<ShadowLevel, json::Error> shadow_level_word(std::string_view text);
std::expected<LookKind, json::Error> look_kind_word(std::string_view text);

// The `roles` object at the reader's position: every key a role word, every value a string; a
// role given twice keeps its later text. On a refusal nothing of the map is kept.
json::Result<std::map<LookRole, std::string>> parse_look_roles_map(json::Reader& reader);

// The whole record at the reader's position, as an object (unknown keys skipped, a repeated key
// refused) or as the array of its fields in the order radius, shadow, look, roles.
json::Result<Styles> read_styles(json::Reader& reader);
// One whole document holding a record and nothing else.
json::Result<Styles> read_styles_text(std::string_view text);

// The record's canonical text: a compact object of the fields that are set, in field order.
std::string styles_canonical_text(const Styles& styles);
// The record as a JSON value with the same members as its canonical text.
json::Value styles_json(const Styles& styles);
// The styles stamp: the 64-bit FNV-1a hash of the canonical text as sixteen lower-case
// hexadecimal digits.
std::string design_style_json(const Styles& styles);

}  // namespace corvella::templates
