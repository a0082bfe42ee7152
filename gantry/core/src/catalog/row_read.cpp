// Reading a catalog row and the records it holds, straight from the text with the pull reader.
#include <bitset>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "gantry/core/catalog/row.h"

namespace gantry_core::catalog {

namespace {

using json::Reader;
using json::Result;
using json::Token;

// Evaluates a Result once and, if it failed, returns its error from the function or lambda around
// it. Inside a lambda it therefore leaves only the lambda, and the caller of that lambda has to
// pass the error on. The do/while wrapper makes the macro a single statement, and the value of a
// successful Result is dropped, so calls whose value is needed test it by hand.
#define CATALOG_TRY(expr)                                            \
  do {                                                               \
    if (auto catalog_try_result = (expr); !catalog_try_result) {     \
      return std::unexpected(std::move(catalog_try_result).error()); \
    }                                                                \
  } while (false)

// The shape of a record: its JSON keys in declaration order, which fields take a default when
// an array ends early, and the texts of its errors.
struct Shape {
  std::string_view expected;  // "struct Row"
  // A key's position here is also its place in the array form, its bit in `defaults` and the index
  // handed to read_field, so reordering keys means changing those with it. A record can have at
  // most 64 keys, since `defaults` and the set of seen keys hold 64 bits.
  std::span<const std::string_view> keys;
  std::uint64_t defaults = 0;    // bit i: field i defaults when the array form ends before it
  // Read only when an array ends before a field without a default; a shape whose fields all
  // default does not use it.
  std::string_view length_text;  // "struct Row with 23 elements"
};

// Mask with the low `count` bits set: 2 gives (1 << 2) - 1 = 0b11 and 7 gives 127. Shifting a
// 64-bit value by 64 is undefined, so counts from 64 up take the all-ones branch instead.
constexpr std::uint64_t all_fields(std::size_t count) {
  return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}

// Walks a record in object or array form; read_field(index) reads the value of field `index`.
// Unknown keys are skipped, a key given twice fails, an array longer than the record fails with
// "trailing characters", and one that ends early fails at the first field without a default.
template <class ReadField>
Result<void> read_struct(Reader& reader, const Shape& shape, ReadField&& read_field) {
  // Peeking leaves the value in place, so callers may peek at the same token first to learn which
  // form they are about to read.
  auto token = reader.peek();
  if (!token) return std::unexpected(token.error());
  const std::size_t count = shape.keys.size();
  if (*token == Token::array) {
    CATALOG_TRY(reader.begin_array());
    std::size_t index = 0;
    for (;; ++index) {
      auto more = reader.next_element();
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      // Tested before the callback runs, so read_field gets no index past the last key. The slot
      // helpers index fixed arrays with it and do no check of their own.
      if (index == count) return std::unexpected(reader.error("trailing characters"));
      CATALOG_TRY(read_field(index));
    }
    // `index` is now the number of elements read. A row array of 13 elements stops at 13: bits 13
    // and 14 are set and pass, bit 15 is not, so the error names length 15, not 13. With 22
    // elements only field 22 is left, it defaults, and the row is accepted.
    for (; index < count; ++index) {
      if ((shape.defaults >> index & 1) == 0) {
        return std::unexpected(reader.invalid_length(index, shape.length_text));
      }
    }
    return {};
  }
  // A null ends up here as well, so a record that may be null has to be tested with at_null before
  // read_struct is called.
  if (*token != Token::object) return std::unexpected(reader.invalid_type(shape.expected));
  CATALOG_TRY(reader.begin_object());
  // Tracks repeats only. A key that is absent from the object is not reported here: its field
  // keeps its initial value, and readers with required fields check for them afterwards.
  std::bitset<64> seen;
  for (;;) {
    auto key = reader.next_key_view();
    if (!key) return std::unexpected(key.error());
    if (!*key) break;
    // Linear search over the declared keys. For a tier, "size" stops at index 1, while an unknown
    // key runs to `count`, 2, and has its value skipped. The key view is last used here, before
    // the value is read.
    std::size_t index = 0;
    while (index < count && shape.keys[index] != **key)
      ++index;
    if (index == count) {
      CATALOG_TRY(reader.skip_value());
      continue;
    }
    if (seen[index]) return std::unexpected(reader.duplicate_field(shape.keys[index]));
    // Marked before the value is read, so a null counts as given too: {"input":null,"input":1}
    // fails as a duplicate.
    seen[index] = true;
    CATALOG_TRY(read_field(index));
  }
  return {};
}

// ---- leaves ----

Result<void> read_text(Reader& reader, std::optional<std::string>& out) {
  if (reader.at_null()) return reader.read_null();
  auto text = reader.read_string();
  if (!text) return std::unexpected(text.error());
  out = std::move(*text);
  return {};
}

// Three outcomes stay apart: null gives an empty optional, false gives an optional holding false,
// and another type fails with `out` left as it was. The writer relies on this, as it leaves out an
// empty flag but writes a false one.
Result<void> read_flag(Reader& reader, std::optional<bool>& out) {
  if (reader.at_null()) {
    out.reset();
    return reader.read_null();
  }
  auto flag = reader.read_bool();
  if (!flag) return std::unexpected(flag.error());
  out = *flag;
  return {};
}

Result<void> read_rate(Reader& reader, std::optional<double>& out) {
  if (reader.at_null()) {
    out.reset();
    return reader.read_null();
  }
  auto value = reader.read_f64();
  if (!value) return std::unexpected(value.error());
  out = *value;
  return {};
}

Result<void> read_count(Reader& reader, std::optional<std::uint64_t>& out) {
  if (reader.at_null()) {
    out.reset();
    return reader.read_null();
  }
  auto value = reader.read_u64();
  if (!value) return std::unexpected(value.error());
  out = *value;
  return {};
}

Result<void> read_u32_option(Reader& reader, std::optional<std::uint32_t>& out) {
  if (reader.at_null()) {
    out.reset();
    return reader.read_null();
  }
  auto value = reader.read_u32();
  if (!value) return std::unexpected(value.error());
  out = *value;
  return {};
}

// A value of a set: its name as a string or {"name": null}.
template <class E>
Result<void> read_set_value(Reader& reader, std::string_view set,
                            std::span<const std::string_view> names, std::optional<E>& out) {
  if (reader.at_null()) {
    out.reset();
    return reader.read_null();
  }
  auto variant = json::read_variant(reader, set, names);
  if (!variant) return std::unexpected(variant.error());
  // The position in `names` becomes the enumerator, so the table must list the names in the order
  // of E's values. The writer indexes the same tables the other way round.
  out = static_cast<E>(variant->index);
  return {};
}

template <class E>
Result<void> read_set_list(Reader& reader, std::string_view set,
                           std::span<const std::string_view> names,
                           std::optional<std::vector<E>>& out) {
  if (reader.at_null()) {
    out.reset();
    return reader.read_null();
  }
  CATALOG_TRY(reader.begin_array());
  // Filled aside and moved into `out` only once the array has ended, so an error halfway leaves
  // `out` unchanged. An empty array gives an empty list, which differs from the empty optional
  // that null gives.
  std::vector<E> list;
  for (;;) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    auto variant = json::read_variant(reader, set, names);
    if (!variant) return std::unexpected(variant.error());
    list.push_back(static_cast<E>(variant->index));
  }
  out = std::move(list);
  return {};
}

// ---- prices and limits ----

constexpr std::string_view rate_keys[] = {"input",     "output",      "cache_read",  "cache_write",
                                          "reasoning", "input_audio", "output_audio"};
// The first seven names must keep the order of cost_rate_slot. read_cost sends index 7 to the
// tiers and index 8 to the rates over 200k.
constexpr std::string_view cost_keys[] = {"input",        "output",    "cache_read",
                                          "cache_write",  "reasoning", "input_audio",
                                          "output_audio", "tiers",     "context_over_200k"};
constexpr std::string_view limit_keys[] = {"context", "input", "output"};
constexpr std::string_view tier_keys[] = {"type", "size"};

// All seven bits are set, so the array form may stop after any element and the remaining rates
// stay empty.
const Shape rates_shape{"struct Rates", rate_keys, all_fields(7), ""};
// No bit is set, so the array form must give all nine elements, with null for a missing price,
// while the object form may leave out whichever keys it likes.
const Shape cost_shape{"struct Cost", cost_keys, 0, "struct Cost with 9 elements"};
const Shape limit_shape{"struct Limit", limit_keys, 0, "struct Limit with 3 elements"};
const Shape tier_shape{"struct Tier", tier_keys, 0, "struct Tier with 2 elements"};

// Maps an index in rate_keys to the field it names. The index must be below 7, and the pointer is
// good only while `rates` lives and stays in place.
std::optional<double>* rate_slot(Rates& rates, std::size_t index) {
  std::optional<double>* slots[] = {&rates.input,       &rates.output,    &rates.cache_read,
                                    &rates.cache_write, &rates.reasoning, &rates.input_audio,
                                    &rates.output_audio};
  return slots[index];
}

// The same mapping for the seven prices that Cost holds directly; read_cost checks that the index
// is below 7 before calling it.
std::optional<double>* cost_rate_slot(Cost& cost, std::size_t index) {
  std::optional<double>* slots[] = {&cost.input,       &cost.output,    &cost.cache_read,
                                    &cost.cache_write, &cost.reasoning, &cost.input_audio,
                                    &cost.output_audio};
  return slots[index];
}

Result<Rates> read_rates(Reader& reader) {
  Rates rates;
  CATALOG_TRY(read_struct(reader, rates_shape, [&](std::size_t index) {
    return read_rate(reader, *rate_slot(rates, index));
  }));
  return rates;
}

// Adds null to what read_rates accepts. An empty object is not the same as null: it gives a Rates
// with no price set, and the writer then puts out an empty object rather than nothing.
Result<void> read_optional_rates(Reader& reader, std::optional<Rates>& out) {
  if (reader.at_null()) {
    out.reset();
    return reader.read_null();
  }
  auto rates = read_rates(reader);
  if (!rates) return std::unexpected(rates.error());
  out = std::move(*rates);
  return {};
}

Result<Tier> read_tier(Reader& reader) {
  Tier tier;
  // Both fields of a tier are required, but read_struct does not report keys missing from an
  // object, so the callback notes which ones came.
  std::bitset<2> given;
  // The form has to be learned now, since read_struct consumes the opening bracket and does not
  // tell which form it found.
  auto token = reader.peek();
  if (!token) return std::unexpected(token.error());
  CATALOG_TRY(read_struct(reader, tier_shape, [&](std::size_t index) -> Result<void> {
    given[index] = true;
    if (index == 0) {
      auto text = reader.read_string();
      if (!text) return std::unexpected(text.error());
      tier.kind = std::move(*text);
      return {};
    }
    auto size = reader.read_u64();
    if (!size) return std::unexpected(size.error());
    tier.size = *size;
    return {};
  }));
  // Needed for the object form only. A short array has already failed in read_struct, as
  // tier_shape has no defaults: one element fails at index 1.
  if (*token == Token::object) {
    if (!given[0]) return std::unexpected(reader.missing_field("type"));
    if (!given[1]) return std::unexpected(reader.missing_field("size"));
  }
  return tier;
}

// A tier holds its rates beside "tier": the other members wait until the object ends, and only
// then are the rate names among them read.
Result<CostTier> read_cost_tier(Reader& reader) {
  auto token = reader.peek();
  if (!token) return std::unexpected(token.error());
  if (*token != Token::object) return std::unexpected(reader.invalid_type("struct CostTier"));
  CATALOG_TRY(reader.begin_object());
  CostTier tier;
  bool has_tier = false;
  // Members other than "tier", in the order they came. Since they are checked only after the
  // object ends, a fault inside "tier" is reported ahead of a wrong rate that stands before it in
  // the text.
  std::vector<std::pair<std::string, json::Value>> held;
  for (;;) {
    auto key = reader.next_key();
    if (!key) return std::unexpected(key.error());
    if (!*key) break;
    if (**key == "tier") {
      if (has_tier) return std::unexpected(reader.duplicate_field("tier"));
      auto bound = read_tier(reader);
      if (!bound) return std::unexpected(bound.error());
      tier.tier = std::move(*bound);
      has_tier = true;
      continue;
    }
    auto value = reader.read_value();
    if (!value) return std::unexpected(value.error());
    held.emplace_back(std::move(**key), std::move(*value));
  }
  // Repeats are caught among the seven rate names only. Other held names are dropped without a
  // check, so an unknown member may appear twice.
  std::bitset<7> seen;
  for (auto& [key, value] : held) {
    std::size_t index = 0;
    while (index < std::size(rate_keys) && rate_keys[index] != key)
      ++index;
    if (index == std::size(rate_keys)) continue;
    if (seen[index]) return std::unexpected(reader.duplicate_field(rate_keys[index]));
    seen[index] = true;
    // Comes after `seen` is set, so a null leaves the price empty but still uses up its name: a
    // second "input" fails even if the first was null.
    if (value.is_null()) continue;
    // Integers pass this test as well as fractions, and get<double> converts them, so a price of 3
    // is accepted like 3.5.
    if (!value.is_number()) {
      return std::unexpected(reader.error(json::errors::invalid_type(value, "f64").message));
    }
    *rate_slot(tier.rates, index) = value.get<double>();
  }
  // Checked last, so a duplicate or mistyped rate is reported before a missing "tier".
  if (!has_tier) return std::unexpected(reader.missing_field("tier"));
  return tier;
}

// Null clears the list, while an empty array sets an empty one. The writer keeps the two apart,
// leaving the first out and writing "tiers":[] for the second.
Result<void> read_tiers(Reader& reader, std::optional<std::vector<CostTier>>& out) {
  if (reader.at_null()) {
    out.reset();
    return reader.read_null();
  }
  CATALOG_TRY(reader.begin_array());
  std::vector<CostTier> tiers;
  for (;;) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    auto tier = read_cost_tier(reader);
    if (!tier) return std::unexpected(tier.error());
    tiers.push_back(std::move(*tier));
  }
  out = std::move(tiers);
  return {};
}

// ---- overrides and modes ----

constexpr std::string_view override_keys[] = {"npm", "api", "shape", "body", "headers"};
// Each of the five fields may be missing in both forms, so {} and [] both read as an override with
// nothing set.
const Shape override_shape{"struct ProviderOverride", override_keys, all_fields(5), ""};
constexpr std::string_view mode_keys[] = {"cost", "provider"};
const Shape mode_shape{"struct Mode", mode_keys, all_fields(2), ""};

// Takes an object only, with no null branch, and each header value must be a string. An absent
// "headers" and an empty object both end as an empty map.
Result<void> read_headers(Reader& reader, std::map<std::string, std::string>& out) {
  CATALOG_TRY(reader.begin_object());
  out.clear();
  for (;;) {
    auto key = reader.next_key();
    if (!key) return std::unexpected(key.error());
    if (!*key) return {};
    auto value = reader.read_string();
    if (!value) return std::unexpected(value.error());
    // A header name given twice does not fail, unlike a record's key: the later value replaces the
    // earlier one. Both values must still be strings, since both are read.
    out.insert_or_assign(std::move(**key), std::move(*value));
  }
}

// ---- facts ----

constexpr std::string_view facts_keys[] = {"format",
                                           "reasoning_default",
                                           "reasoning_control",
                                           "cache",
                                           "sampling",
                                           "reasoning_field",
                                           "adaptive_thinking",
                                           "thinking_off",
                                           "mid_conversation_system",
                                           "rejects_forced_tool_choice",
                                           "binds_context",
                                           "prompt_cache_options",
                                           "chat_tools",
                                           "prefill",
                                           "pinned"};
// The order of facts_keys is the order of the case numbers in read_facts. No field defaults, so an
// array must give all 15, using null for those not set.
const Shape facts_shape{"struct Facts", facts_keys, 0, "struct Facts with 15 elements"};

// A wire format is a plain string, refused with its own text when it names none of the three.
Result<void> read_wire_format(Reader& reader, std::optional<WireFormat>& out) {
  if (reader.at_null()) {
    out.reset();
    return reader.read_null();
  }
  auto text = reader.read_string();
  if (!text) return std::unexpected(text.error());
  // The position of the matching name becomes the WireFormat value, so wire_format_names must
  // follow the order of the enumerators. The comparison is exact, including case.
  for (std::size_t i = 0; i < std::size(wire_format_names); ++i) {
    if (wire_format_names[i] == *text) {
      out = static_cast<WireFormat>(i);
      return {};
    }
  }
  return std::unexpected(reader.error(
      fmt::format("`{}` is not a protocol family (openai, anthropic, gemini)", *text)));
}

// ---- the row's own records ----

constexpr std::string_view option_keys[] = {"type", "values", "min", "max"};
// Only bit 1, "values", is set, and the fields after it have no default, so an array still needs
// all four elements. The bit changes just the error: a one-element array passes index 1 and is
// reported at index 2.
const Shape option_shape{"struct ReasoningOption", option_keys, 0b0010,
                         "struct ReasoningOption with 4 elements"};
constexpr std::string_view modality_keys[] = {"input", "output"};
const Shape modalities_shape{"struct RowModalities", modality_keys, 0b11, ""};
constexpr std::string_view experimental_keys[] = {"modes"};
const Shape experimental_shape{"struct Experimental", experimental_keys, 0b1, ""};
// `limit`, `cost` and `gantry` default when a row's array ends before them.
const Shape row_shape{
    "struct Row", row_keys,
    (std::uint64_t{1} << 13) | (std::uint64_t{1} << 14) | (std::uint64_t{1} << 22),
    "struct Row with 23 elements"};

// Reads one option in either form. "type" is required and must be a string, "min" and "max" may be
// null, and absent fields keep the defaults of ReasoningOption.
Result<ReasoningOption> read_reasoning_option(Reader& reader) {
  auto token = reader.peek();
  if (!token) return std::unexpected(token.error());
  ReasoningOption option;
  bool has_kind = false;
  CATALOG_TRY(read_struct(reader, option_shape, [&](std::size_t index) -> Result<void> {
    switch (index) {
      case 0: {
        auto text = reader.read_string();
        if (!text) return std::unexpected(text.error());
        option.kind = std::move(*text);
        has_kind = true;
        return {};
      }
      case 1:
        return reader.read_strings(option.values);
      case 2:
        return read_u32_option(reader, option.min);
      default:
        return read_u32_option(reader, option.max);
    }
  }));
  // Only the object form can get here without a kind, because an empty array has already failed at
  // index 0, which has no default.
  if (*token == Token::object && !has_kind) return std::unexpected(reader.missing_field("type"));
  return option;
}

Result<void> read_reasoning_options(Reader& reader,
                                    std::optional<std::vector<ReasoningOption>>& out) {
  if (reader.at_null()) {
    out.reset();
    return reader.read_null();
  }
  CATALOG_TRY(reader.begin_array());
  std::vector<ReasoningOption> options;
  for (;;) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    auto option = read_reasoning_option(reader);
    if (!option) return std::unexpected(option.error());
    options.push_back(std::move(*option));
  }
  out = std::move(options);
  return {};
}

// Untagged: the value is read whole, then matched against the two variants.
Result<void> read_interleaved(Reader& reader, std::optional<Interleaved>& out) {
  if (reader.at_null()) {
    out.reset();
    return reader.read_null();
  }
  // Takes the whole value off the reader first, because its type decides the variant. A bool is
  // kept as it is; an object needs a string "field", and its other members are ignored, so
  // {"field":"x","n":1} is accepted and {"field":1} is refused.
  auto value = reader.read_value();
  if (!value) return std::unexpected(value.error());
  if (value->is_boolean()) {
    out = Interleaved{value->get<bool>()};
    return {};
  }
  if (value->is_object()) {
    auto field = value->find("field");
    if (field != value->end() && field->is_string()) {
      out = Interleaved{Interleaved::Field{field->get<std::string>()}};
      return {};
    }
  }
  return std::unexpected(
      reader.error("data did not match any variant of untagged enum Interleaved"));
}

Result<void> read_modalities(Reader& reader, std::optional<RowModalities>& out) {
  if (reader.at_null()) {
    out.reset();
    return reader.read_null();
  }
  // Built aside, so `out` changes only when both lists have been read. A missing list stays empty
  // and does not fail.
  RowModalities modalities;
  CATALOG_TRY(read_struct(reader, modalities_shape, [&](std::size_t index) {
    return reader.read_strings(index == 0 ? modalities.input : modalities.output);
  }));
  out = std::move(modalities);
  return {};
}

Result<void> read_experimental(Reader& reader, std::optional<Experimental>& out) {
  if (reader.at_null()) {
    out.reset();
    return reader.read_null();
  }
  Experimental experimental;
  // The shape has a single key, so the index can only be 0 and is not looked at. An absent "modes"
  // leaves the map empty but `out` still set.
  CATALOG_TRY(read_struct(reader, experimental_shape, [&](std::size_t) -> Result<void> {
    auto modes = read_mode_map(reader);
    if (!modes) return std::unexpected(modes.error());
    experimental.modes = std::move(*modes);
    return {};
  }));
  out = std::move(experimental);
  return {};
}

}  // namespace

// Null is refused for the record itself, since read_struct takes only an object or an array, but
// each member may be null. The nine indices split into seven prices, then tiers, then the rates
// over 200k.
json::Result<Cost> read_cost(json::Reader& reader) {
  Cost cost;
  CATALOG_TRY(read_struct(reader, cost_shape, [&](std::size_t index) -> Result<void> {
    if (index < 7) return read_rate(reader, *cost_rate_slot(cost, index));
    if (index == 7) return read_tiers(reader, cost.tiers);
    return read_optional_rates(reader, cost.context_over_200k);
  }));
  return cost;
}

json::Result<Limit> read_limit(json::Reader& reader) {
  Limit limit;
  // In the order of limit_keys, which supplies the index. The pointers refer to the local `limit`,
  // which outlives the read_struct call that uses them.
  std::optional<std::uint64_t>* slots[] = {&limit.context, &limit.input, &limit.output};
  CATALOG_TRY(read_struct(reader, limit_shape,
                          [&](std::size_t index) { return read_count(reader, *slots[index]); }));
  return limit;
}

// Has two layers of result: a failed Result is a read error, while a successful one holding an
// empty optional means the value was null. Callers must test the outer layer before moving the
// inner one out.
json::Result<std::optional<ProviderOverride>> read_provider_override(json::Reader& reader) {
  if (reader.at_null()) {
    CATALOG_TRY(reader.read_null());
    return std::optional<ProviderOverride>();
  }
  ProviderOverride override_;
  CATALOG_TRY(read_struct(reader, override_shape, [&](std::size_t index) -> Result<void> {
    switch (index) {
      case 0:
        return read_text(reader, override_.npm);
      case 1:
        return read_text(reader, override_.api);
      case 2:
        return read_text(reader, override_.shape);
      case 3: {
        // A null body is stored as no body, not as a JSON null, so the writer leaves the key out.
        if (reader.at_null()) {
          override_.body.reset();
          return reader.read_null();
        }
        auto body = reader.read_value();
        if (!body) return std::unexpected(body.error());
        json::merge_duplicate_keys(*body);
        override_.body = std::move(*body);
        return {};
      }
      default:
        return read_headers(reader, override_.headers);
    }
  }));
  return std::optional<ProviderOverride>(std::move(override_));
}

// Both members are optional and may be null, so an empty object is a valid mode with no cost and
// no provider.
json::Result<Mode> read_mode(json::Reader& reader) {
  Mode mode;
  CATALOG_TRY(read_struct(reader, mode_shape, [&](std::size_t index) -> Result<void> {
    if (index == 0) return read_optional_rates(reader, mode.cost);
    auto provider = read_provider_override(reader);
    if (!provider) return std::unexpected(provider.error());
    mode.provider = std::move(*provider);
    return {};
  }));
  return mode;
}

// Takes an object only: null fails at begin_object, and so does an array. The names are free, so
// none is refused as unknown.
json::Result<ModeMap> read_mode_map(json::Reader& reader) {
  CATALOG_TRY(reader.begin_object());
  ModeMap modes;
  for (;;) {
    auto key = reader.next_key();
    if (!key) return std::unexpected(key.error());
    if (!*key) return modes;
    auto mode = read_mode(reader);
    if (!mode) return std::unexpected(mode.error());
    // When a mode name repeats, the later mode replaces the earlier one whole; their members are
    // not merged. The earlier one has still been read in full, so an error in it fails the map.
    modes.insert_or_assign(std::move(**key), std::move(*mode));
  }
}

// The case numbers are positions in facts_keys, and the default case takes the last one, 14,
// "pinned". A key added at the end therefore needs its own case, or it would be read as "pinned".
// Two fields share the allowance names: "sampling" and "chat_tools".
json::Result<Facts> read_facts(json::Reader& reader) {
  Facts facts;
  CATALOG_TRY(read_struct(reader, facts_shape, [&](std::size_t index) -> Result<void> {
    switch (index) {
      case 0:
        return read_wire_format(reader, facts.format);
      case 1:
        return read_set_value(reader, "Effort", completion::effort_names, facts.reasoning_default);
      case 2:
        return read_set_value(reader, "ReasoningControl", reasoning_control_names,
                              facts.reasoning_control);
      case 3:
        return read_set_list(reader, "CacheRetention", completion::cache_retention_names,
                             facts.cache);
      case 4:
        return read_set_value(reader, "Allowance", allowance_names, facts.sampling);
      case 5:
        return read_text(reader, facts.reasoning_field);
      case 6:
        return read_flag(reader, facts.adaptive_thinking);
      case 7:
        return read_text(reader, facts.thinking_off);
      case 8:
        return read_flag(reader, facts.mid_conversation_system);
      case 9:
        return read_flag(reader, facts.rejects_forced_tool_choice);
      case 10:
        return read_flag(reader, facts.binds_context);
      case 11:
        return read_flag(reader, facts.prompt_cache_options);
      case 12:
        return read_set_value(reader, "Allowance", allowance_names, facts.chat_tools);
      case 13:
        return read_flag(reader, facts.prefill);
      default:
        return read_set_list(reader, "RowField", row_field_names, facts.pinned);
    }
  }));
  return facts;
}

// The case numbers are positions in row_keys, and the default case takes index 22. Inserting a key
// shifts the cases after it and the default bits 13, 14 and 22 in row_shape, and these must move
// together.
json::Result<Row> read_row(json::Reader& reader) {
  Row row;
  CATALOG_TRY(read_struct(reader, row_shape, [&](std::size_t index) -> Result<void> {
    switch (index) {
      case 0:
        return read_text(reader, row.name);
      case 1:
        return read_text(reader, row.description);
      case 2:
        return read_text(reader, row.family);
      case 3:
        return read_text(reader, row.kind);
      case 4:
        return read_text(reader, row.canonical_model_id);
      case 5:
        return read_flag(reader, row.reasoning);
      case 6:
        return read_reasoning_options(reader, row.reasoning_options);
      case 7:
        return read_flag(reader, row.tool_call);
      case 8:
        return read_flag(reader, row.structured_output);
      case 9:
        return read_flag(reader, row.temperature);
      case 10:
        return read_flag(reader, row.attachment);
      case 11:
        return read_interleaved(reader, row.interleaved);
      case 12:
        return read_modalities(reader, row.modalities);
      // The limit, the cost and the last record are plain members, not optionals, so null is
      // refused for them: leaving the key out is the way to give none.
      case 13: {
        auto limit = read_limit(reader);
        if (!limit) return std::unexpected(limit.error());
        row.limit = std::move(*limit);
        return {};
      }
      case 14: {
        auto cost = read_cost(reader);
        if (!cost) return std::unexpected(cost.error());
        row.cost = std::move(*cost);
        return {};
      }
      case 15:
        return read_text(reader, row.knowledge);
      case 16:
        return read_text(reader, row.release_date);
      case 17:
        return read_text(reader, row.last_updated);
      case 18:
        return read_flag(reader, row.open_weights);
      case 19:
        return read_text(reader, row.status);
      case 20: {
        auto provider = read_provider_override(reader);
        if (!provider) return std::unexpected(provider.error());
        row.provider = std::move(*provider);
        return {};
      }
      case 21:
        return read_experimental(reader, row.experimental);
      default: {
        auto facts = read_facts(reader);
        if (!facts) return std::unexpected(facts.error());
        row.gantry = std::move(*facts);
        return {};
      }
    }
  }));
  return row;
}

json::Result<Row> read_row_text(std::string_view text) {
  // Values skipped or kept whole (unknown members, a body) may repeat a key: the later wins.
  json::Reader reader(text, json::ReadOptions{json::Duplicates::keep_last});
  // The keep_last option does not loosen the records themselves: read_struct and read_cost_tier do
  // their own duplicate checks, so a row with "name" twice still fails.
  auto row = read_row(reader);
  if (!row) return row;
  // Runs only after a row was read, so an error within the row is reported before one about what
  // follows it.
  CATALOG_TRY(reader.finish());
  return row;
}

}  // namespace gantry_core::catalog
