/*
 * Reads a look-settings record from JSON, compares records and writes them back as one canonical
 * text. Reading goes through `read_styles`, which hands each field to a reader of its own; the
 * enum words are looked up in the arrays that also serve for writing. The JSON value and the stamp
 * are both made from the canonical text, so a change to field order, words or number format alters
 * the stamps as well.
 */
#include "template/styles.h"

#include <cmath>
#include <span>
#include <utility>

#include <fmt/format.h>

namespace corvella::templates {

namespace {

// The position of a name here is the index that the switch in `read_styles` receives, so the two
// must be changed together.
constexpr std::string_view styles_fields[] = {"radius", "shadow", "look", "roles"};

// The position of the word is cast straight to the enum, so each word array must follow its
// enumerators, which count from 0: "md" is found at 2 and becomes ShadowLevel::md.
template <class Enum, std::size_t N>
std::expected<Enum, json::Error> styles_word_lookup(std::string_view text,
                                                    const std::array<std::string_view, N>& words) {
  for (std::size_t i = 0; i < N; ++i) {
    if (words[i] == text) return static_cast<Enum>(i);
  }
  return std::unexpected(json::errors::unknown_variant(text, words));
}

// null for none, else the word as a string or as an object {"word": null}.
template <class Enum, std::size_t N>
json::Result<std::optional<Enum>> read_styles_word(json::Reader& reader, std::string_view name,
                                                   const std::array<std::string_view, N>& words) {
  // Null is handled before the variant reader, giving a successful result that holds no value,
  // which the caller stores as unset.
  if (reader.at_null()) {
    if (auto r = reader.read_null(); !r) return std::unexpected(r.error());
    return std::optional<Enum>();
  }
  auto variant = json::read_variant(reader, name, words);
  if (!variant) return std::unexpected(variant.error());
  return std::optional<Enum>(static_cast<Enum>(variant->index));
}

void write_styles_radius(std::string& out, float radius) {
  // JSON has no notation for NaN or infinity, so writing them as numbers would make the text
  // unreadable.
  if (!std::isfinite(radius)) {
    out += "null";
    return;
  }
  json::write_f32(out, radius);
}

}  // namespace

bool Styles::operator==(const Styles& other) const {
  // Comparing has_value first ensures that both radii are set before either is dereferenced. NaN
  // never equals itself, so without the last test a record with such a radius would differ from
  // its own copy.
  const bool same_radius =
      radius.has_value() == other.radius.has_value() &&
      (!radius || *radius == *other.radius || (std::isnan(*radius) && std::isnan(*other.radius)));
  return same_radius && shadow == other.shadow && look == other.look && roles == other.roles;
}

// The value must be one of the enumerators, as it indexes the word array unchecked; the same holds
// for the two overloads below.
std::string_view word_of(LookRole role) {
  return look_role_words[static_cast<std::size_t>(role)];
}
std::string_view word_of(ShadowLevel level) {
  return shadow_level_words[static_cast<std::size_t>(level)];
}
std::string_view word_of(LookKind kind) {
  return look_kind_words[static_cast<std::size_t>(kind)];
}

std::expected<LookRole, json::Error> look_role_word(std::string_view text) {
  return styles_word_lookup<LookRole>(text, look_role_words);
}
std::expected<ShadowLevel, json::Error> shadow_level_word(std::string_view text) {
  return styles_word_lookup<ShadowLevel>(text, shadow_level_words);
}
std::expected<LookKind, json::Error> look_kind_word(std::string_view text) {
  return styles_word_lookup<LookKind>(text, look_kind_words);
}

json::Result<std::map<LookRole, std::string>> parse_look_roles_map(json::Reader& reader) {
  auto token = reader.peek();
  if (!token) return std::unexpected(token.error());
  // begin_object takes a level of the nesting budget and refuses any other value as "a map".
  if (auto r = reader.begin_object(); !r) return std::unexpected(r.error());
  std::map<LookRole, std::string> roles;
  while (true) {
    auto key = reader.next_key_view();
    if (!key) return std::unexpected(key.error());
    // A successful read without a key marks the end of the object.
    if (!*key) break;
    auto role = look_role_word(**key);
    // The lookup knows nothing of the input, so its message is raised again through the reader.
    if (!role) return std::unexpected(reader.error(role.error().message));
    auto token_of_value = reader.peek();
    if (!token_of_value) return std::unexpected(token_of_value.error());
    if (*token_of_value != json::Token::string) {
      return std::unexpected(reader.invalid_type("a string"));
    }
    auto text = reader.read_string();
    if (!text) return std::unexpected(text.error());
    // A plain insert would keep the earlier text of a repeated role.
    roles.insert_or_assign(*role, std::move(*text));
  }
  return roles;
}

json::Result<Styles> read_styles(json::Reader& reader) {
  Styles styles;
  const json::RecordShape shape{"Styles", styles_fields, 0};
  // The callback fills the local record field by field; if a later field fails, the half-filled
  // record is dropped with the error.
  auto read = json::read_record(reader, shape, [&](std::size_t index) -> json::Result<void> {
    switch (index) {
      case 0: {
        if (reader.at_null()) {
          styles.radius.reset();
          return reader.read_null();
        }
        auto radius = reader.read_f32();
        if (!radius) return std::unexpected(radius.error());
        styles.radius = *radius;
        return {};
      }
      case 1: {
        auto shadow = read_styles_word<ShadowLevel>(reader, "ShadowLevel", shadow_level_words);
        if (!shadow) return std::unexpected(shadow.error());
        styles.shadow = *shadow;
        return {};
      }
      case 2: {
        auto look = read_styles_word<LookKind>(reader, "LookKind", look_kind_words);
        if (!look) return std::unexpected(look.error());
        styles.look = *look;
        return {};
      }
      // Index 3, the roles. Unlike the other fields they accept no null, since begin_object
      // refuses it; leaving the key out is what keeps the map empty.
      default: {
        auto roles = parse_look_roles_map(reader);
        if (!roles) return std::unexpected(roles.error());
        styles.roles = std::move(*roles);
        return {};
      }
    }
  });
  if (!read) return std::unexpected(read.error());
  return styles;
}

json::Result<Styles> read_styles_text(std::string_view text) {
  json::Reader reader(text);
  auto styles = read_styles(reader);
  if (!styles) return styles;
  // Text left after the record is an error here, whereas `read_styles` leaves the reader in place
  // for a caller with more to read.
  if (auto r = reader.finish(); !r) return std::unexpected(r.error());
  return styles;
}

// A record with shadow md and one role gives {"shadow":"md","roles":{"text":"Accent 2"}}, and an
// empty record gives {}.
std::string styles_canonical_text(const Styles& styles) {
  std::string out = "{";
  bool first = true;
  auto key = [&](std::string_view name) {
    if (!first) out += ',';
    first = false;
    json::write_string(out, name);
    out += ':';
  };
  // A radius that is set but not finite still writes its key, as {"radius":null}, so its text and
  // stamp differ from those of an empty record.
  if (styles.radius) {
    key("radius");
    write_styles_radius(out, *styles.radius);
  }
  if (styles.shadow) {
    key("shadow");
    json::write_string(out, word_of(*styles.shadow));
  }
  if (styles.look) {
    key("look");
    json::write_string(out, word_of(*styles.look));
  }
  if (!styles.roles.empty()) {
    key("roles");
    out += '{';
    bool first_role = true;
    // The map iterates in enumerator order, so the order in which roles were set does not affect
    // the text.
    for (const auto& [role, text] : styles.roles) {
      if (!first_role) out += ',';
      first_role = false;
      json::write_string(out, word_of(role));
      out += ':';
      json::write_string(out, text);
    }
    out += '}';
  }
  out += '}';
  return out;
}

json::Value styles_json(const Styles& styles) {
  // The canonical text is valid JSON by construction.
  auto value = json::parse(styles_canonical_text(styles));
  return value ? std::move(*value) : json::Value::object();
}

std::string design_style_json(const Styles& styles) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char byte : styles_canonical_text(styles)) {
    // Where char is signed, a byte above 0x7F would be sign-extended and flip the upper bits of
    // the hash; the cast keeps the stamp the same on every platform. The product wraps modulo
    // 2^64, as unsigned arithmetic defines.
    hash ^= static_cast<unsigned char>(byte);
    hash *= 0x100000001b3ULL;
  }
  // Zero padding keeps the stamp at sixteen digits even when the hash has leading zeros.
  return fmt::format("{:016x}", hash);
}

}  // namespace corvella::templates
