// The catalog text the program carries: its layout, that it loads without a skipped part, and
// that its rows are sane and cover every feature of the row format.
#include <algorithm>
#include <cmath>
#include <set>

#include <gtest/gtest.h>

#include "gantry/core/catalog/catalog.h"
#include "gantry/core/catalog/providers.h"

namespace gantry_core::catalog {
namespace {

// Splits on '\n' into views that point into `text`, so the caller's text must outlive the result.
// A final newline adds no empty last line: "a\n" gives {"a"}, while "a\n\nb" gives "a", "" and
// "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(0, end));
    // Drops the line together with its newline. The clamp matters for a last line without one: for
    // "ab", end is 2, and removing 3 characters from a view of 2 would be undefined behaviour.
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

TEST(catalog_data, loads_with_no_skipped_part) {
  auto loaded = load_builtin_catalog(builtin_catalog_text());
  ASSERT_TRUE(loaded) << loaded.error().message;
  // A load can succeed and still have skipped sections or rows, so success alone proves too
  // little. `builtin_load_fault` also turns skips into a fault, and nullopt means there were none.
  EXPECT_EQ(builtin_load_fault(loaded), std::nullopt);
  EXPECT_GT(loaded->catalog.entries.size(), 100u);
}

// One header line per section, one line per model holding the compact row, in byte order.
TEST(catalog_data, every_line_is_in_the_shipped_layout) {
  const std::string_view text = builtin_catalog_text();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  for (char c : text) {
    // The cast is needed where plain char is signed: a byte of 128 or more would then be negative
    // and pass the `< 128` test.
    ASSERT_TRUE(static_cast<unsigned char>(c) < 128 && c != '\r' && c != '\t') << int(c);
  }
  auto lines = lines_of(text);
  // With at least two lines, the opening and closing braces are separate lines, and the loop below
  // can leave both out.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.front(), "{");
  EXPECT_EQ(lines.back(), "}");

  auto loaded = load_builtin_catalog(text);
  ASSERT_TRUE(loaded);
  // Runs over the whole catalog and is not reset at a section, so the lines and the loaded entries
  // are walked in step.
  std::size_t next_entry = 0;
  std::string section;
  std::string previous_model;
  std::string previous_section;
  // Stopping one short of the closing brace also keeps `lines[i + 1]` below in range.
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    std::string_view line = lines[i];
    SCOPED_TRACE(testing::Message() << "line " << i + 1);
    if (!line.starts_with("  ")) {
      if (line == "}}," || line == "}}") {
        // The close without a comma belongs to the last section alone, where one line, the final
        // brace, is left. With 10 lines that is index 8, since 8 + 2 == 10.
        EXPECT_EQ(line == "}}", i + 2 == lines.size());
        continue;
      }
      ASSERT_TRUE(line.starts_with('"') && line.ends_with("\": {\"models\": {")) << line;
      // The opening quote takes 1 character and the tail after the id 15, hence 16. For the id zai
      // the line is 19 characters long and the substring is the 3 from index 1.
      section = std::string(line.substr(1, line.size() - 16));
      // Strictly less, so a repeated section fails as well as one out of order. The first section
      // is compared with the empty string.
      EXPECT_LT(previous_section, section);
      EXPECT_TRUE(provider_defaults(section)) << section;
      previous_section = section;
      // Model order starts afresh in each section. Without this, a section's first model would be
      // compared with the last model of the section before.
      previous_model.clear();
      continue;
    }
    // `  "<model id>": <row>` and a comma unless it is the section's last.
    std::string_view rest = line.substr(2);
    // Whether a row is its section's last is read from the line after it, which must then be a
    // section close.
    const bool last = lines[i + 1] == "}}," || lines[i + 1] == "}}";
    if (!last) {
      ASSERT_TRUE(rest.ends_with(',')) << line;
      rest.remove_suffix(1);
    }
    // The reader takes just the quoted id, so escapes in it are decoded properly, and its offset
    // then marks the end of the closing quote. For `"m": {}` the offset is 3 and the row text
    // starts at 5.
    json::Reader reader(rest);
    auto id = reader.read_string();
    ASSERT_TRUE(id) << line;
    ASSERT_EQ(rest.substr(reader.offset(), 2), ": ") << line;
    std::string_view row_text = rest.substr(reader.offset() + 2);
    auto row = read_row_text(row_text);
    ASSERT_TRUE(row) << row.error().text();
    // Writing the parsed row must give back the same bytes. This fails on extra spaces, another
    // key order or a field that the reader drops.
    EXPECT_EQ(write_row(*row), row_text) << *id;
    EXPECT_LT(previous_model, *id);
    previous_model = *id;
    // The text's order is the catalog's order.
    ASSERT_LT(next_entry, loaded->catalog.entries.size());
    const Entry& entry = loaded->catalog.entries[next_entry++];
    EXPECT_EQ(entry.provider_id(), section);
    EXPECT_EQ(entry.model_id(), *id);
  }
  // Catches the opposite mismatch: loaded entries left over after the last line.
  EXPECT_EQ(next_entry, loaded->catalog.entries.size());
}

// An absent price passes. Zero passes too, as a free model is a valid case, while infinity needs
// the `isfinite` test because it is also >= 0.
void expect_price(const std::optional<double>& price, const std::string& where) {
  if (!price) return;
  EXPECT_TRUE(std::isfinite(*price) && *price >= 0) << where << ": " << *price;
}

void expect_rates(const Rates& r, const std::string& where) {
  for (const auto* p : {&r.input, &r.output, &r.cache_read, &r.cache_write, &r.reasoning,
                        &r.input_audio, &r.output_audio}) {
    expect_price(*p, where);
  }
}

TEST(catalog_data, prices_and_limits_are_sane) {
  auto catalog = builtin_catalog();
  for (const Entry& entry : catalog->entries) {
    const std::string where =
        std::string(entry.provider_id()) + "/" + std::string(entry.model_id());
    const Row& row = *entry.row;
    const Cost& c = row.cost;
    // `Cost` holds these seven rates as its own members, so they are gathered into a `Rates` to go
    // through the same check as tiers and modes. The initializer is positional and has to follow
    // the member order of `Rates`.
    expect_rates(Rates{c.input, c.output, c.cache_read, c.cache_write, c.reasoning, c.input_audio,
                       c.output_audio},
                 where);
    if (c.tiers) {
      for (const CostTier& tier : *c.tiers)
        expect_rates(tier.rates, where);
    }
    if (c.context_over_200k) expect_rates(*c.context_over_200k, where);
    if (row.experimental) {
      for (const auto& [name, mode] : row.experimental->modes) {
        if (mode.cost) expect_rates(*mode.cost, where + " mode " + name);
      }
    }
    // Compared when both limits are known. Equality is allowed, since an output limit may be as
    // large as the context.
    if (row.limit.context && row.limit.output) {
      EXPECT_LE(*row.limit.output, *row.limit.context) << where;
    }
    // Built-in rows leave the wire format to the provider's default, and none names the npm
    // package that the loader refuses for providers other than Gemini.
    EXPECT_FALSE(row.gantry.format) << where;
    EXPECT_FALSE(row.provider && row.provider->npm == "@ai-sdk/google") << where;
  }
}

TEST(catalog_data, every_feature_of_the_row_format_appears) {
  std::set<std::string> seen;
  auto catalog = builtin_catalog();
  for (const Entry& entry : catalog->entries) {
    const Row& row = *entry.row;
    if (row.cost.tiers && !row.cost.tiers->empty()) seen.insert("tiers");
    if (row.cost.context_over_200k) seen.insert("context_over_200k");
    if (row.experimental) {
      for (const auto& [name, mode] : row.experimental->modes) {
        if (mode.provider) seen.insert("mode with provider override");
      }
    }
    if (row.provider) seen.insert("provider");
    if (row.reasoning_options) {
      // The kind becomes part of the name, so an option of kind effort is recorded as "option
      // effort", the spelling used in the list below.
      for (const auto& option : *row.reasoning_options)
        seen.insert("option " + option.kind);
    }
    if (row.interleaved) {
      seen.insert(std::holds_alternative<bool>(row.interleaved->value) ? "interleaved flag"
                                                                       : "interleaved field");
    }
    if (row.status) seen.insert("status");
    if (row.kind) seen.insert("type");
    // A thin row sets nothing beyond name, modalities and the `gantry` facts. Copying those three
    // into an empty row and comparing finds any other field: a row with a limit, for example,
    // differs from its copy.
    Row thin;
    thin.name = row.name;
    thin.modalities = row.modalities;
    thin.gantry = row.gantry;
    if (row == thin && row.name && row.modalities) seen.insert("thin");
    const Facts& f = row.gantry;
    if (f.reasoning_default) seen.insert("reasoning_default");
    if (f.reasoning_control) seen.insert("reasoning_control");
    if (f.cache) seen.insert("cache");
    if (f.sampling) seen.insert("sampling");
    if (f.reasoning_field) seen.insert("reasoning_field");
    if (f.adaptive_thinking) seen.insert("adaptive_thinking");
    if (f.thinking_off) seen.insert("thinking_off");
    if (f.mid_conversation_system) seen.insert("mid_conversation_system");
    if (f.rejects_forced_tool_choice) seen.insert("rejects_forced_tool_choice");
    if (f.binds_context) seen.insert("binds_context");
    if (f.prompt_cache_options) seen.insert("prompt_cache_options");
    if (f.chat_tools) seen.insert("chat_tools");
    if (f.prefill) seen.insert("prefill");
    if (f.pinned) seen.insert("pinned");
  }
  for (const char* feature : {"tiers",
                              "context_over_200k",
                              "mode with provider override",
                              "provider",
                              "option effort",
                              "option toggle",
                              "option budget_tokens",
                              "interleaved flag",
                              "interleaved field",
                              "status",
                              "type",
                              "thin",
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
                              "pinned"}) {
    // The check runs one way: each listed feature must occur in some row, but a feature in `seen`
    // that the list lacks does not fail. A new feature therefore needs an entry in the list as
    // well as an insert above.
    EXPECT_TRUE(seen.contains(feature)) << feature;
  }
}

// Rates checked against the providers' published price tables (USD per million tokens); the
// date each row last changed is in data/catalog-notes.md.
TEST(catalog_data, checked_rates_are_the_published_ones) {
  struct Case {
    std::string_view provider;
    std::string_view model;
    double cache_read;
  } cases[] = {
      {"gcp.gemini", "gemini-2.5-pro", 0.125},
      {"gcp.gemini", "gemini-2.5-flash", 0.03},
  };
  auto catalog = builtin_catalog();
  for (const auto& c : cases) {
    auto found = std::ranges::find_if(catalog->entries, [&](const Entry& entry) {
      return entry.provider_id() == c.provider && entry.model_id() == c.model;
    });
    // Has to stop the test when the model is missing, as the next line dereferences `found`. The
    // rate is then compared exactly, without a tolerance.
    ASSERT_NE(found, catalog->entries.end()) << c.provider << "/" << c.model;
    EXPECT_EQ(found->row->cost.cache_read, c.cache_read) << c.provider << "/" << c.model;
  }
}

}  // namespace
}  // namespace gantry_core::catalog
