// The catalog row reader: the shapes it accepts, the texts it refuses with, and the compact
// writer that gives the built-in text's bytes back.
#include <gtest/gtest.h>

#include "gantry/core/catalog/debug.h"
#include "gantry/core/catalog/providers.h"
#include "gantry/core/catalog/row.h"

namespace gantry_core::catalog {
namespace {

// For texts that must be accepted. A refusal is recorded with the text and its error, and an empty
// row is returned so the caller can go on without dereferencing a failed result. Since that row
// equals `Row{}`, the expectation is what tells a refusal from a genuinely empty row.
Row read_ok(std::string_view text) {
  auto row = read_row_text(text);
  EXPECT_TRUE(row) << text << ": " << (row ? "" : row.error().text());
  return row ? *row : Row{};
}

// A value of the wrong JSON kind is an invalid type, while an integer outside the range is an
// invalid value: 4294967296 is one more than a u32 holds. A number written with a fraction or
// exponent counts as floating point even when whole, so `1e3` is refused as `1000.0`. Repeating a
// known key is an error, and unknown keys are skipped but must still be well-formed JSON, hence
// the trailing comma case.
TEST(catalog_rows, refusals_carry_the_exact_texts) {
  struct Case {
    std::string_view text;
    // The message alone, without the line and column that the full error text appends.
    std::string_view message;
  };
  // Arrays fill a record by position. Too many elements give `trailing characters`; too few give
  // `invalid length`, whose number is the position of the first missing element that has no
  // default, not the count supplied. Thirteen nulls therefore report 15, because elements 13 and
  // 14, counted from zero, may be left out, and `["effort"]` reports 2 because its values may be.
  // A cost tier has no array form at all, though the `tier` inside it does.
  const Case cases[] = {
      {R"("x")", "invalid type: string \"x\", expected struct Row"},
      {R"({"name":"a","name":"b"})", "duplicate field `name`"},
      {R"({"type":"a","type":"b"})", "duplicate field `type`"},
      {R"({"reasoning":"true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"name":1})", "invalid type: integer `1`, expected a string"},
      {R"({"reasoning_options":{}})", "invalid type: map, expected a sequence"},
      {R"({"reasoning_options":[1]})",
       "invalid type: integer `1`, expected struct ReasoningOption"},
      {R"({"reasoning_options":[{"values":["low"]}]})", "missing field `type`"},
      {R"({"reasoning_options":[{"type":"effort","values":[1]}]})",
       "invalid type: integer `1`, expected a string"},
      {R"({"reasoning_options":[{"type":"b","min":4294967296}]})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"reasoning_options":[{"type":"b","min":-1}]})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"reasoning_options":[{"type":"b","max":1.5}]})",
       "invalid type: floating point `1.5`, expected u32"},
      {R"({"reasoning_options":[{"type":"b","max":1e3}]})",
       "invalid type: floating point `1000.0`, expected u32"},
      {R"({"reasoning_options":[[]]})",
       "invalid length 0, expected struct ReasoningOption with 4 elements"},
      {R"({"reasoning_options":[["effort"]]})",
       "invalid length 2, expected struct ReasoningOption with 4 elements"},
      {R"({"reasoning_options":[["effort",[],null]]})",
       "invalid length 3, expected struct ReasoningOption with 4 elements"},
      {R"({"interleaved":"x"})", "data did not match any variant of untagged enum Interleaved"},
      {R"({"interleaved":1})", "data did not match any variant of untagged enum Interleaved"},
      {R"({"interleaved":[true]})", "data did not match any variant of untagged enum Interleaved"},
      {R"({"interleaved":{}})", "data did not match any variant of untagged enum Interleaved"},
      {R"({"modalities":{"input":null}})", "invalid type: null, expected a sequence"},
      {R"({"modalities":"text"})", "invalid type: string \"text\", expected struct RowModalities"},
      {R"({"modalities":{"input":[],"input":[]}})", "duplicate field `input`"},
      {R"({"limit":null})", "invalid type: null, expected struct Limit"},
      {R"({"cost":null})", "invalid type: null, expected struct Cost"},
      {R"({"gantry":null})", "invalid type: null, expected struct Facts"},
      {R"({"experimental":1})", "invalid type: integer `1`, expected struct Experimental"},
      {R"({"experimental":{"modes":null}})", "invalid type: null, expected a map"},
      {R"({"experimental":{"modes":{"fast":null}}})", "invalid type: null, expected struct Mode"},
      {R"({"experimental":{"modes":{"fast":[null,null,null]}}})", "trailing characters"},
      {R"({"experimental":{"modes":{"fast":{"cost":{},"cost":{}}}}})", "duplicate field `cost`"},
      {R"({"experimental":{"modes":{"fast":{"cost":"x"}}}})",
       "invalid type: string \"x\", expected struct Rates"},
      {R"(["a","b","c","d","e",null,null,null,null,null,null,null,null,{},{},null,null,null,null,null,null])",
       "invalid length 21, expected struct Row with 23 elements"},
      {R"([null,null,null,null,null,null,null,null,null,null,null,null,null])",
       "invalid length 15, expected struct Row with 23 elements"},
      {R"([])", "invalid length 0, expected struct Row with 23 elements"},
      {R"({"x":[1,]})", "trailing comma"},
      // prices and limits
      {R"({"cost":{"input":"3"}})", "invalid type: string \"3\", expected f64"},
      {R"({"cost":{"input":1,"input":2}})", "duplicate field `input`"},
      {R"({"cost":[1,2,3,4,5,6,7,null]})",
       "invalid length 8, expected struct Cost with 9 elements"},
      {R"({"cost":{"tiers":{}}})", "invalid type: map, expected a sequence"},
      {R"({"cost":{"tiers":[[1]]}})", "invalid type: sequence, expected struct CostTier"},
      {R"({"cost":{"tiers":[{"input":1}]}})", "missing field `tier`"},
      {R"({"cost":{"tiers":[{"input":1,"tier":{"type":"context"}}]}})", "missing field `size`"},
      {R"({"cost":{"tiers":[{"tier":{}}]}})", "missing field `type`"},
      {R"({"cost":{"tiers":[{"tier":{"type":1,"size":2}}]}})",
       "invalid type: integer `1`, expected a string"},
      {R"({"cost":{"tiers":[{"tier":["context"]}]}})",
       "invalid length 1, expected struct Tier with 2 elements"},
      {R"({"cost":{"tiers":[{"tier":null}]}})", "invalid type: null, expected struct Tier"},
      {R"({"cost":{"tiers":[{"input":"x","tier":["context",1]}]}})",
       "invalid type: string \"x\", expected f64"},
      {R"({"cost":{"tiers":[{"input":1,"input":2,"tier":["context",1]}]}})",
       "duplicate field `input`"},
      {R"({"cost":{"context_over_200k":1}})", "invalid type: integer `1`, expected struct Rates"},
      {R"({"limit":{"context":128000.5}})",
       "invalid type: floating point `128000.5`, expected u64"},
      {R"({"limit":{"context":-1}})", "invalid value: integer `-1`, expected u64"},
      {R"({"limit":{"context":"1"}})", "invalid type: string \"1\", expected u64"},
      {R"({"limit":[1,2,3,4]})", "trailing characters"},
      {R"({"limit":[1]})", "invalid length 1, expected struct Limit with 3 elements"},
      // overrides
      {R"({"provider":{"npm":1}})", "invalid type: integer `1`, expected a string"},
      {R"({"provider":{"npm":"a","npm":"b"}})", "duplicate field `npm`"},
      {R"({"provider":{"headers":{},"headers":{}}})", "duplicate field `headers`"},
      {R"({"provider":{"headers":null}})", "invalid type: null, expected a map"},
      {R"({"provider":{"headers":{"a":1}}})", "invalid type: integer `1`, expected a string"},
      {R"({"provider":[null,null,null,null,{},1]})", "trailing characters"},
      {R"({"provider":"x"})", "invalid type: string \"x\", expected struct ProviderOverride"},
      // facts
      {R"({"gantry":{"format":"claude"}})",
       "`claude` is not a protocol family (openai, anthropic, gemini)"},
      {R"({"gantry":{"format":"OpenAI"}})",
       "`OpenAI` is not a protocol family (openai, anthropic, gemini)"},
      {R"({"gantry":{"reasoning_default":"none"}})",
       "unknown variant `none`, expected one of `minimal`, `low`, `medium`, `high`, `xhigh`, "
       "`max`"},
      {R"({"gantry":{"sampling":"sometimes"}})",
       "unknown variant `sometimes`, expected one of `any`, `reasoning_off`, `never`"},
      {R"({"gantry":{"pinned":["limit"]}})",
       "unknown variant `limit`, expected one of `name`, "
       "`description`, `family`, `type`, `reasoning`, "
       "`reasoning_options`, `tool_call`, "
       "`structured_output`, `temperature`, `attachment`, "
       "`interleaved`, `modalities`, `limit.context`, "
       "`limit.input`, `limit.output`, `cost.input`, "
       "`cost.output`, `cost.cache_read`, "
       "`cost.cache_write`, `cost.reasoning`, "
       "`cost.input_audio`, `cost.output_audio`, "
       "`cost.tiers`, `cost.context_over_200k`, "
       "`knowledge`, `release_date`, `last_updated`, "
       "`open_weights`, `status`, `provider`, "
       "`experimental`"},
      {R"({"gantry":{"adaptive_thinking":true,"adaptive_thinking":false}})",
       "duplicate field `adaptive_thinking`"},
      {R"({"gantry":[null,null,null,null,null,null,null,null,null,null,null,null,null,null]})",
       "invalid length 14, expected struct Facts with 15 elements"},
  };
  for (const Case& c : cases) {
    auto row = read_row_text(c.text);
    // Fatal, since reading the error of an accepted row is not allowed.
    ASSERT_FALSE(row) << c.text;
    EXPECT_EQ(row.error().message, c.message) << c.text;
    // Lines count from 1, so zero would mean the error never received a position.
    EXPECT_GT(row.error().line, 0u) << c.text;
  }
}

// The column is that of the last character of the refused value. On the second line a space, the
// quoted key, the colon and another space fill columns 1 to 10, so `null` spans 11 to 14.
TEST(catalog_rows, error_positions_count_within_the_row_text) {
  auto row = read_row_text("{\"name\":\"a\",\n \"limit\": null}");
  ASSERT_FALSE(row);
  EXPECT_EQ(row.error().text(), "invalid type: null, expected struct Limit at line 2 column 14");
}

// For the optional fields here null reads the same as a missing key, while `[]` and `false` are
// values in their own right. Losing that difference would turn a stated "no" into "not known".
TEST(catalog_rows, optional_fields_keep_absent_false_and_empty_apart) {
  Row empty = read_ok("{}");
  EXPECT_EQ(empty, Row{});

  // The unknown key `x` is skipped whole, including the repeated `a` inside it; the duplicate
  // check applies to known fields.
  Row row = read_ok(R"({"kind":"image","type":"video","reasoning":null,"reasoning_options":[],
    "tool_call":false,"x":{"deep":[1,{"a":null,"a":2}]},"modalities":{"input":["text"]}})");
  // The field is filled from the key `type`. A key spelled `kind` is unknown and ignored, so
  // `image` leaves no trace and does not count as a duplicate.
  EXPECT_EQ(row.kind, "video");
  EXPECT_FALSE(row.reasoning.has_value());
  ASSERT_TRUE(row.reasoning_options);
  EXPECT_TRUE(row.reasoning_options->empty());
  // An empty optional does not equal `false`, so this passes only if the value was really stored.
  EXPECT_EQ(row.tool_call, false);
  // The missing `output` list reads as empty.
  EXPECT_EQ(row.modalities, (RowModalities{{"text"}, {}}));
  EXPECT_FALSE(read_ok("{}").reasoning_options.has_value());
}

// One row mixes both notations, down to an array nested in an object nested in an array. The
// unknown keys `other`, `currency`, `note` and the `tiers` under `gantry` are there to be skipped;
// that last name is known only inside `cost`.
TEST(catalog_rows, records_read_in_object_and_array_forms) {
  Row row = read_ok(
      R"({"reasoning_options":[{"type":"toggle"},{"type":"budget_tokens","min":1024,"max":null},
      ["effort",["low"],null,4294967295]],
    "interleaved":{"field":"reasoning_details","other":1},
    "cost":{"input":3,"output":15.0,"cache_read":0.3,"currency":"usd",
      "tiers":[{"input":6,"output":22.5,"tier":{"type":"context","size":200000},"note":"x"},
               {"tier":["context",100000],"cache_write":1}],
      "context_over_200k":[6,22.5]},
    "limit":[0,null,8192],
    "experimental":{"modes":{"pro":[{"input":1}],"fast":{"provider":["@x"]}}},
    "gantry":{"sampling":{"never":null},"cache":["short","long","short"],"pinned":["limit.context","cost.tiers"],
      "tiers":1,"reasoning_control":"none"}})");
  // Fatal, because the lines below index the list.
  ASSERT_EQ(row.reasoning_options->size(), 3u);
  EXPECT_EQ((*row.reasoning_options)[0], (ReasoningOption{"toggle", {}, {}, {}}));
  // An explicit null for `max` gives the same option as leaving the key out.
  EXPECT_EQ((*row.reasoning_options)[1], (ReasoningOption{"budget_tokens", {}, 1024u, {}}));
  // 4294967295 is the largest u32 and is accepted; the refusal cases hold the next integer up.
  EXPECT_EQ((*row.reasoning_options)[2], (ReasoningOption{"effort", {"low"}, {}, 4294967295u}));
  EXPECT_EQ(row.interleaved, (Interleaved{Interleaved::Field{"reasoning_details"}}));
  EXPECT_EQ(row.cost.input, 3.0);
  EXPECT_EQ(row.cost.output, 15.0);
  EXPECT_EQ(row.cost.cache_read, 0.3);
  ASSERT_EQ(row.cost.tiers->size(), 2u);
  // The prices sit beside the `tier` key in the JSON but are gathered into a `Rates` of their own.
  EXPECT_EQ((*row.cost.tiers)[0],
            (CostTier{Rates{.input = 6, .output = 22.5}, Tier{"context", 200000}}));
  // Key order does not matter: here the `tier` comes before the price, and it is itself written as
  // an array.
  EXPECT_EQ((*row.cost.tiers)[1], (CostTier{Rates{.cache_write = 1}, Tier{"context", 100000}}));
  // Two positional numbers are enough, as the remaining rates may be left out. `Limit` is stricter
  // and needs all three elements, with null for an absent one.
  EXPECT_EQ(row.cost.context_over_200k, (Rates{.input = 6, .output = 22.5}));
  // A zero limit stays a value; only the null in the middle becomes absent.
  EXPECT_EQ(row.limit, (Limit{0, std::nullopt, 8192}));
  ASSERT_EQ(row.experimental->modes.size(), 2u);
  // Modes are held sorted by name, not in the order of the text, where `pro` comes first.
  EXPECT_EQ(row.experimental->modes.begin()->first, "fast");
  EXPECT_EQ(row.experimental->modes.at("fast").provider->npm, "@x");
  EXPECT_EQ(row.experimental->modes.at("pro").cost, (Rates{.input = 1}));
  // The text gives this variant as an object, `{"never":null}`, which reads the same as the plain
  // string.
  EXPECT_EQ(row.gantry.sampling, Allowance::never);
  // The list keeps its order and its repeats; nothing is sorted or merged.
  EXPECT_EQ(row.gantry.cache,
            (std::vector<CacheRetention>{CacheRetention::short_term, CacheRetention::long_term,
                                         CacheRetention::short_term}));
  EXPECT_EQ(row.gantry.pinned,
            (std::vector<RowField>{RowField::limit_context, RowField::cost_tiers}));
  // `none` is a stated choice here, distinct from an absent control, whereas `reasoning_default`
  // refuses the same word.
  EXPECT_EQ(row.gantry.reasoning_control, ReasoningControl::none);

  // Only 22 of the 23 elements are given. The last may be left out, which is why `gantry` comes
  // back as default facts; stopping one element earlier is refused with length 21.
  Row array = read_ok(
      R"(["n",null,null,null,null,true,null,null,null,null,null,false,null,{},{},null,null,null,null,null,null,null])");
  EXPECT_EQ(array.name, "n");
  // A `false` in this position is stored as a value, not treated as absent.
  EXPECT_EQ(array.interleaved, (Interleaved{false}));
  EXPECT_EQ(array.gantry, Facts{});
  // Fifteen nulls fill every position and leave each fact unset; fourteen are refused, so the
  // array form has no short version here.
  Facts facts =
      read_ok(
          R"({"gantry":[null,null,null,null,null,null,null,null,null,null,null,null,null,null,null]})")
          .gantry;
  EXPECT_EQ(facts, Facts{});
}

// Reads the override by itself, without a row around it. The result has two layers: the outer one
// tells whether the text was accepted, the inner one whether there is an override at all.
TEST(catalog_rows, provider_overrides_read_as_their_part_says) {
  auto override_of = [](std::string_view text) {
    // Keeping the last duplicate governs free-form content such as `body`. The override's own
    // fields still refuse repeats, as the `npm` and `headers` cases in the refusal table show.
    json::Reader reader(text, {json::Duplicates::keep_last});
    auto read = read_provider_override(reader);
    EXPECT_TRUE(read) << text;
    return read ? *read : std::nullopt;
  };
  // Null means no override, while `{}` on the next line is an override that sets nothing.
  EXPECT_EQ(override_of("null"), std::nullopt);
  EXPECT_EQ(override_of("{}"), ProviderOverride{});
  // Keys match by exact case, so both spellings are unknown and their values are skipped whatever
  // their type.
  EXPECT_EQ(override_of(R"({"Npm":{"a":[1]},"NPM":2})"), ProviderOverride{});
  EXPECT_EQ(override_of(R"(["@ai-sdk/openai"])")->npm, "@ai-sdk/openai");
  auto full = override_of(
      R"({"api":"https://${AWS_REGION}.example","shape":null,"body":{"b":1,"a":{"x":"y"},"b":2},"headers":{"z":"1","a":"2","z":"3"}})");
  // The `${AWS_REGION}` placeholder is kept as written; reading does not substitute it.
  EXPECT_EQ(full->api, "https://${AWS_REGION}.example");
  EXPECT_FALSE(full->shape);
  // The repeated `b` takes its last value, 2, but stays at its first place, so it is still written
  // before `a`.
  EXPECT_EQ(json::write(*full->body), R"({"b":2,"a":{"x":"y"}})");
  // Headers also keep the last value, `3` for `z`, but end up sorted by name.
  EXPECT_EQ(full->headers, (std::map<std::string, std::string>{{"a", "2"}, {"z", "3"}}));
  // The body may be any JSON value, not just an object; null counts as no body.
  EXPECT_EQ(override_of(R"({"body":"text"})")->body, json::Value("text"));
  EXPECT_FALSE(override_of(R"({"body":null})")->body);
}

// Each line is already compact and in the writer's key order, so reading and writing must
// reproduce it byte for byte. Absent fields and empty records are left out, but
// `"reasoning_options":[]` and zero prices must survive. Prices are floating point, yet a whole
// one is written without a fraction: 10 stays `10`, not `10.0`.
TEST(catalog_rows, writing_gives_the_compact_text_back) {
  const std::string_view lines[] = {
      R"({"name":"Claude Fable 5","description":"A model.","family":"claude-fable","reasoning":true,"reasoning_options":[{"type":"effort","values":["low","high"]},{"type":"toggle"},{"type":"budget_tokens","min":1024,"max":32000}],"tool_call":true,"structured_output":true,"attachment":true,"interleaved":{"field":"reasoning_content"},"modalities":{"input":["text","image","pdf"],"output":["text"]},"limit":{"context":1000000,"output":128000},"cost":{"input":10,"output":50,"cache_read":1,"cache_write":12.5,"tiers":[{"input":0.5,"output":2.5,"tier":{"type":"context","size":100000}}],"context_over_200k":{"input":20,"output":0.075}},"knowledge":"2025-03","release_date":"2025-05-01","last_updated":"2025-05-01","open_weights":false,"status":"beta","provider":{"npm":"@ai-sdk/openai","api":"https://x/v1","shape":"responses","body":{"speed":"fast"},"headers":{"anthropic-beta":"x"}},"experimental":{"modes":{"fast":{"cost":{"input":20,"output":100},"provider":{"body":{"speed":"fast"}}}}},"gantry":{"reasoning_default":"medium","reasoning_control":"none","cache":["none","short","long"],"sampling":"never","reasoning_field":"reasoning_content","adaptive_thinking":true,"thinking_off":"between_tools","mid_conversation_system":true,"rejects_forced_tool_choice":true,"binds_context":true,"prompt_cache_options":true,"chat_tools":"reasoning_off","prefill":true,"pinned":["name","modalities"]}})",
      R"({"name":"Rerank","modalities":{"input":["text"]},"gantry":{"pinned":["name","modalities"]}})",
      R"({"type":"image","reasoning_options":[],"interleaved":true,"cost":{"input":0,"output":0}})",
      R"({})",
  };
  for (std::string_view line : lines) {
    EXPECT_EQ(write_row(read_ok(line)), line);
  }
}

// The expected strings fix field order and spelling, so reordering or renaming a member changes
// them. Absent values print as `None`, and whole floating-point numbers keep a fraction, so an
// input price of 3 shows as `3.0`.
TEST(catalog_rows, debug_texts_list_fields_in_declaration_order) {
  EXPECT_EQ(debug_text(Limit{1000, std::nullopt, 5}),
            "Limit { context: Some(1000), input: None, output: Some(5) }");
  EXPECT_EQ(debug_text(Rates{.input = 3, .cache_read = 0.25}),
            "Rates { input: Some(3.0), output: None, cache_read: Some(0.25), cache_write: None, "
            "reasoning: None, input_audio: None, output_audio: None }");
  Facts facts;
  facts.cache = {CacheRetention::short_term, CacheRetention::long_term};
  facts.pinned = {RowField::limit_context};
  facts.reasoning_default = Effort::xhigh;
  // Enumerators print under other names than in the code: `short_term` becomes `Short` and `xhigh`
  // becomes `XHigh`.
  EXPECT_EQ(debug_text(facts),
            "Facts { format: None, reasoning_default: Some(XHigh), reasoning_control: None, "
            "cache: Some([Short, Long]), sampling: None, reasoning_field: None, "
            "adaptive_thinking: None, thinking_off: None, mid_conversation_system: None, "
            "rejects_forced_tool_choice: None, binds_context: None, prompt_cache_options: None, "
            "chat_tools: None, prefill: None, pinned: Some([LimitContext]) }");
  ProviderOverride provider;
  provider.body = json::Value::parse(R"({"speed":"fast","n":[1,null]})");
  provider.headers = {{"a\"b", "v"}};
  // The body prints in the order of its text, `speed` before `n`, and the quote inside the header
  // name is escaped.
  EXPECT_EQ(debug_text(provider),
            "ProviderOverride { npm: None, api: None, shape: None, body: Some(Object {\"speed\": "
            "String(\"fast\"), \"n\": Array [Number(1), Null]}), headers: {\"a\\\"b\": \"v\"} }");
  ProviderId openai = *provider_defaults("openai");
  // The row has no name, so the display name falls back to the id `m`.
  ModelSpec spec = spec_from_row(openai, read_ok(R"({"interleaved":true,"reasoning":true})"), "m");
  // Only the start is compared, so fields further along can change without touching this check;
  // the whole text is printed if it fails.
  EXPECT_TRUE(debug_text(spec).starts_with(
      "ModelSpec { id: \"m\", provider: ProviderId(Registered(OpenAi(Dialect { name: "
      "\"openai\", .. }))), display_name: \"m\", context_window: None"))
      << debug_text(spec);
  // The row says it reasons but gives neither options nor a default, which becomes `Unknown` with
  // no default.
  EXPECT_NE(debug_text(spec).find("reasoning: Unknown { default: None }"), std::string::npos);
  EXPECT_NE(debug_text(spec).find("interleaved: Some(Supported(true))"), std::string::npos);
  EXPECT_TRUE(debug_text(Row{}).starts_with("Row { name: None, description: None"));
}

}  // namespace
}  // namespace gantry_core::catalog
