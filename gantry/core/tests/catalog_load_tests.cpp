// Loading catalog texts: aliases, skipped sections and rows, merging, order, specs from rows,
// the holder's own copies, and the one-time built-in catalog.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "gantry/core/catalog/catalog.h"
#include "gantry/core/catalog/providers.h"

namespace gantry_core::catalog {
namespace detail {
// Redeclares the library's counter so that the last test can read it. The type and the namespace
// must match the definition, or the program will not link to the same object.
extern std::atomic<std::size_t> builtin_catalog_builds;
}
namespace {

// Loads a text that is expected to be an object. gtest's ASSERT macros work just in functions
// returning void, so a failure is recorded with EXPECT and an empty catalog is returned, which
// lets the caller run on without reading a missing value.
LoadedCatalog load(std::string_view text) {
  auto loaded = load_builtin_catalog(text);
  EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error().message);
  return loaded ? std::move(*loaded) : LoadedCatalog{};
}

// Keeps the order of the entries, so that one comparison checks both which models are present and
// how they are sorted.
std::vector<std::string> references(const Catalog& catalog) {
  std::vector<std::string> out;
  for (const Entry& entry : catalog.entries) {
    out.push_back(std::string(entry.provider_id()) + "/" + std::string(entry.model_id()));
  }
  return out;
}

Skipped invalid(std::string path, std::string text) {
  return Skipped{std::move(path), Skipped::Invalid{std::move(text)}};
}

TEST(catalog_load, only_a_text_that_is_no_object_fails) {
  // Covers empty text, a wrong top-level type, text after the object and text that breaks off.
  // These are the failures that leave no catalog at all; less serious ones are recorded as skips.
  for (std::string_view text : {"", "[]", "{} x", "{\"a\":", "null"}) {
    auto loaded = load_builtin_catalog(text);
    ASSERT_FALSE(loaded) << text;
    EXPECT_TRUE(loaded.error().message.starts_with(
        "the text is not a model catalog in the public format: "))
        << loaded.error().message;
  }
  EXPECT_EQ(load_builtin_catalog("[]").error().message,
            "the text is not a model catalog in the public format: invalid type: sequence, "
            "expected a map at line 1 column 1");
  // White space around the object is accepted, and an object without sections is a valid, empty
  // catalog.
  EXPECT_TRUE(load_builtin_catalog(" {} \n\t"));
}

TEST(catalog_load, sections_and_rows_that_cannot_be_used_are_recorded) {
  // Each section shows one outcome. "google" is an alias whose rows join those of "gcp.gemini",
  // "cohere" gives its models in array form, and "moonshot" has an empty model list, which is
  // neither an entry nor a skip. In "deepseek" the odd `env` and `doc` values are ignored, and the
  // bad row "a" does not take "b" with it.
  auto loaded = load(R"({
"google": {"models": {"gemini-x": {"name": "G"}}},
"nowhere": {"models": {"m": {}}},
"groq": {"models": null},
"mistral": {"api": "x"},
"openai": {"models": []},
"xai": {"models": {}, "models": {}},
"deepseek": {"env": ["A"], "doc": {"x": 1}, "models": {"a": {"limit": null}, "b": {}}},
"openrouter": {"models": {"g": {"gantry": {"format": "gemini"}}, "n": {"provider": {"npm": "@ai-sdk/google"}}}},
"gcp.gemini": {"models": {"g": {"gantry": {"format": "gemini"}}}},
"vertexai": {"models": {"p": {"provider": {"npm": "@ai-sdk/google"}}, "q": {"provider": {"npm": "@ai-sdk/google-vertex/anthropic"}}}},
"together": {"models": {"a": {"gantry": {"format": "anthropic"}}}},
"cohere": [{"c": {}}],
"moonshot": {"models": {}}
})");
  // Skips come in the order of the text, unlike the entries, which are sorted. The path is the
  // section alone when all of it is lost and `section.models.id` for one row. Positions count from
  // the row's own start: in `{"limit": null}` the null ends at column 14.
  EXPECT_EQ(loaded.skipped,
            (std::vector<Skipped>{
                {"nowhere", Skipped::UnknownVendor{}},
                invalid("groq", "no `models` object"),
                invalid("mistral", "no `models` object"),
                invalid("openai", "no `models` object"),
                invalid("xai", "no `models` object"),
                invalid("deepseek.models.a",
                        "invalid type: null, expected struct Limit at line 1 column 14"),
                invalid("openrouter.models.g",
                        "`gantry.format`: `openrouter` speaks no gemini endpoint in this build"),
                invalid("openrouter.models.n",
                        "`provider.npm`: `openrouter` serves the model on Google's API, which "
                        "this build reaches only at Gemini itself"),
                invalid("vertexai.models.p",
                        "`provider.npm`: `vertexai` serves the model on Google's API, which this "
                        "build reaches only at Gemini itself"),
                invalid("together.models.a",
                        "`gantry.format`: `together` speaks no anthropic endpoint in this build"),
            }));
  // The two Gemini rows come from different sections but stand under one provider id. The vertexai
  // row "q" stays because its npm package names the Anthropic format and not Google's API.
  EXPECT_EQ(references(loaded.catalog),
            (std::vector<std::string>{"cohere/c", "deepseek/b", "gcp.gemini/g",
                                      "gcp.gemini/gemini-x", "vertexai/q"}));
  // The debug text quotes and escapes its strings, so a quote, backslash or newline in a path or
  // reason cannot break its shape.
  EXPECT_EQ(debug_text(loaded.skipped[0]), R"(Skipped { path: "nowhere", reason: UnknownVendor })");
  EXPECT_EQ(debug_text(invalid("a\"b", "x\\y\n")),
            R"(Skipped { path: "a\"b", reason: Invalid("x\\y\n") })");
}

TEST(catalog_load, entries_are_in_byte_order_and_keys_keep_their_first_place) {
  // Repeats whole sections under the same spelling. Such a repeat replaces the earlier text,
  // unlike two spellings of one provider, whose rows are merged.
  auto loaded = load(R"({
"openai": {"models": {"gpt-5-mini": {"name": "first"}, "gpt-5": {}, "Zeta": {}, "gpt-5-mini": {"name": "last"}}},
"anthropic": {"models": {"b": {}}},
"openai": {"models": {"a": {}}},
"anthropic": {"models": {"c": {}}}
})");
  EXPECT_TRUE(loaded.skipped.empty());
  // The later text of a repeated key is read; "anthropic"'s first text ("b") is not.
  EXPECT_EQ(references(loaded.catalog), (std::vector<std::string>{"anthropic/c", "openai/a"}));

  loaded = load(R"({"openai": {"models": {"gpt-5-mini": {"name": "first"}, "gpt-5": {}, "Zeta": {},
    "gpt-5-mini": {"name": "last"}}}})");
  // Byte order puts capitals first, 'Z' (0x5A) before 'g' (0x67), and a prefix before the longer
  // id. The repeated model gives one entry, holding its last row.
  EXPECT_EQ(references(loaded.catalog),
            (std::vector<std::string>{"openai/Zeta", "openai/gpt-5", "openai/gpt-5-mini"}));
  EXPECT_EQ(loaded.catalog.entries[2].row->name, "last");

  // Refers into `loaded`, so `loaded` must not be assigned again while the searches below use it.
  const auto& entries = loaded.catalog.entries;
  EXPECT_EQ(search_catalog_entries(entries, "openai", "gpt-5"), (SearchResult{true, 1}));
  // On a miss the index is the place where the entry would be inserted. "gpt-4" belongs after
  // "Zeta" at 0 and before "gpt-5", hence 1; "zz" belongs at the end, 3; and a provider sorting
  // before openai gives 0.
  EXPECT_EQ(search_catalog_entries(entries, "openai", "gpt-4"), (SearchResult{false, 1}));
  EXPECT_EQ(search_catalog_entries(entries, "openai", "zz"), (SearchResult{false, 3}));
  EXPECT_EQ(search_catalog_entries(entries, "anthropic", "gpt-5"), (SearchResult{false, 0}));
  EXPECT_EQ(search_catalog_entries({}, "a", "b"), (SearchResult{false, 0}));
}

TEST(catalog_load, repeated_models_merge_field_by_field) {
  // "azure" is an alias of "azure.openai", so both sections describe the same model. The second
  // sets some fields and leaves out others, which shows for each field whether the merge keeps,
  // replaces or combines.
  auto loaded = load(R"({
"azure": {"models": {"m": {"name": "Early", "family": "f", "modalities": {"input": ["text", "image"], "output": ["text"]},
  "limit": {"context": 1000, "output": 100}, "cost": {"input": 1, "output": 2, "tiers": [{"input": 9, "tier": ["context", 5]}],
  "context_over_200k": {"input": 3, "output": 4}},
  "provider": {"npm": "early", "body": {"a": 1, "o": {"x": 1, "y": 2}, "s": "keep"}, "headers": {"h1": "a", "h2": "b"}},
  "experimental": {"modes": {"fast": {"cost": {"input": 5, "output": 6}, "provider": {"headers": {"k": "1"}}}}},
  "gantry": {"cache": ["short"], "prefill": true}}}},
"azure.openai": {"models": {"m": {"name": "Late", "modalities": {"input": [], "output": ["image"]},
  "limit": {"output": 50}, "cost": {"output": 7, "context_over_200k": {"output": 8}},
  "provider": {"api": "late", "body": {"o": {"y": 3, "z": 4}, "b": 2, "s": [1]}, "headers": {"h2": "c"}},
  "experimental": {"modes": {"fast": {"cost": {"output": 9}}, "flex": {}}},
  "gantry": {"cache": ["long", "none"]}}}}
})");
  ASSERT_TRUE(loaded.skipped.empty());
  ASSERT_EQ(references(loaded.catalog), (std::vector<std::string>{"azure.openai/m"}));
  const Row& row = *loaded.catalog.entries[0].row;
  EXPECT_EQ(row.name, "Late");
  EXPECT_EQ(row.family, "f");
  // An empty list does not override: the input kinds stay from the first section, while the
  // nonempty output list replaces the earlier one.
  EXPECT_EQ(row.modalities, (RowModalities{{"text", "image"}, {"image"}}));
  // Limits merge member by member: the context of 1000 stays, the output of 100 becomes 50, and
  // the input limit was never set.
  EXPECT_EQ(row.limit, (Limit{1000, std::nullopt, 50}));
  EXPECT_EQ(row.cost.input, 1);
  EXPECT_EQ(row.cost.output, 7);
  EXPECT_EQ(row.cost.tiers->size(), 1u);
  EXPECT_EQ(row.cost.context_over_200k, (Rates{.input = 3, .output = 8}));
  EXPECT_EQ(row.provider->npm, "early");
  EXPECT_EQ(row.provider->api, "late");
  // Objects in the body merge recursively, so `o` keeps x, takes the new y and gains z. Values of
  // different types are not combined: the array replaces the string in `s`. Earlier keys keep
  // their places, and the new `b` goes last.
  EXPECT_EQ(json::write(*row.provider->body), R"({"a":1,"o":{"x":1,"y":3,"z":4},"s":[1],"b":2})");
  EXPECT_EQ(row.provider->headers, (std::map<std::string, std::string>{{"h1", "a"}, {"h2", "c"}}));
  const ModeMap& modes = row.experimental->modes;
  // Modes are matched by name and then merged inside: "fast" keeps its input rate and its header,
  // and just the output changes from 6 to 9.
  EXPECT_EQ(modes.at("fast").cost, (Rates{.input = 5, .output = 9}));
  EXPECT_EQ(modes.at("fast").provider->headers.at("k"), "1");
  EXPECT_TRUE(modes.contains("flex"));
  // A list is replaced as a whole, so "short" is gone. `prefill`, which the second section does
  // not mention, is kept.
  EXPECT_EQ(row.gantry.cache,
            (std::vector<CacheRetention>{CacheRetention::long_term, CacheRetention::none}));
  EXPECT_EQ(row.gantry.prefill, true);
  // The spec is built again from the merged row.
  const ModelSpec& spec = *loaded.catalog.entries[0].spec;
  EXPECT_EQ(spec.display_name, "Late");
  EXPECT_EQ(spec.pricing, (Pricing{1, 7, std::nullopt, std::nullopt}));
  EXPECT_EQ(spec.max_output_tokens, 50u);
}

TEST(catalog_load, specs_resolve_provider_reasoning_and_details) {
  // Each row isolates one rule of turning a row into a spec. None of them is bad enough to be
  // skipped, which is asserted first because the lookups below rely on every row being there.
  auto loaded = load(R"({
"zai": {"models": {"a": {"gantry": {"format": "anthropic"}}, "b": {}}},
"groq": {"models": {"r": {"reasoning": true, "reasoning_options": [{"type": "effort", "values": ["high", "low", "high", "none", "turbo"]}]},
  "u": {"reasoning": true, "gantry": {"reasoning_default": "high"}},
  "n": {"reasoning": true, "gantry": {"reasoning_control": "none"}},
  "k": {"reasoning": true, "gantry": {"reasoning_control": "unknown"}},
  "b": {"reasoning": true, "limit": {"output": 0}, "reasoning_options": [{"type": "budget_tokens", "min": 5}]},
  "c": {"reasoning": true, "limit": {"output": 9000}, "reasoning_options": [{"type": "budget_tokens"}, {"type": "budget_tokens", "min": 1, "max": 2}]},
  "s": {"status": "active", "temperature": true, "modalities": {"input": ["text", "video", "PDF"], "output": []}},
  "t": {"status": "Deprecated", "cost": {"input": 3, "reasoning": 1}},
  "d": {"status": "deprecated", "cost": {"input": 0, "output": 0}, "limit": {"context": 4294967296, "input": 4294967295}}}},
"minimax": {"models": {"m": {}}},
"voyageai": {"models": {"v": {}}}
})");
  ASSERT_TRUE(loaded.skipped.empty());
  // Returns a reference into `loaded`, with no copy made, so the specs bound below stay valid as
  // long as `loaded` is unchanged.
  auto spec = [&](std::string_view provider, std::string_view model) -> const ModelSpec& {
    auto found = search_catalog_entries(loaded.catalog.entries, provider, model);
    EXPECT_TRUE(found.found) << provider << "/" << model;
    return *loaded.catalog.entries[found.index].spec;
  };
  // Both rows belong to one provider with two dialects. The row's format selects the messages one,
  // and without a format the provider's default applies.
  EXPECT_TRUE(spec("zai", "a").provider.anthropic_dialect());
  EXPECT_TRUE(spec("zai", "b").provider.openai_dialect());
  // The caller's provider takes the description the row chose.
  ProviderId section = *provider_defaults("zai");
  Row messages_row;
  messages_row.gantry.format = WireFormat::anthropic;
  // The provider is taken by reference and changed: `section` starts with zai's default OpenAI
  // description and holds the Anthropic one after the call. The returned spec is not needed here.
  spec_from_row(section, messages_row, "a");
  EXPECT_TRUE(section.anthropic_dialect());
  ProviderId groq = *provider_defaults("groq");
  // groq has no messages dialect, so the requested format has no effect on this direct call. The
  // loader refuses such a row before a spec is built from it, as the "together" section above
  // shows.
  EXPECT_TRUE(spec_from_row(groq, messages_row, "x").provider.openai_dialect());
  EXPECT_TRUE(spec("minimax", "m").provider.anthropic_dialect());
  EXPECT_TRUE(std::holds_alternative<CatalogOnly>(spec("voyageai", "v").provider.kind));
  EXPECT_TRUE(spec("groq", "r").provider.openai_dialect());

  using Listed = ReasoningSpec::Listed;
  // From high, low, high, none, turbo, the efforts become high and low in order of first
  // appearance. The repeat and the unknown "turbo" are dropped, and "none" sets the third member
  // to true instead of counting as an effort.
  EXPECT_EQ(spec("groq", "r").reasoning,
            (ReasoningSpec{Listed{{Effort::high, Effort::low}, std::nullopt, true, std::nullopt}}));
  // A reasoning model without listed options stays `Unknown`, with its default effort if the row
  // gives one. A control of "none" is different: it is a known, empty list.
  EXPECT_EQ(spec("groq", "u").reasoning, (ReasoningSpec{ReasoningSpec::Unknown{Effort::high}}));
  EXPECT_EQ(spec("groq", "n").reasoning, (ReasoningSpec{Listed{}}));
  EXPECT_EQ(spec("groq", "k").reasoning, (ReasoningSpec{ReasoningSpec::Unknown{}}));
  // A missing maximum becomes 4294967295, the largest 32-bit value, and the output limit of 0 does
  // not lower it. When a row has two budget options, as "c" does, the bounds of the later one
  // stand.
  EXPECT_EQ(std::get<Listed>(spec("groq", "b").reasoning.value).budget,
            (ReasoningSpec::Budget{5, 4294967295u}));
  EXPECT_EQ(std::get<Listed>(spec("groq", "c").reasoning.value).budget,
            (ReasoningSpec::Budget{1, 2}));

  const ModelSpec& s = spec("groq", "s");
  // "active" is the normal state, so it is not kept as a status.
  EXPECT_FALSE(s.details.status);
  EXPECT_FALSE(s.deprecated);
  EXPECT_EQ(s.sampling, Allowance::any);
  // Names of input kinds are matched exactly, so the upper-case "PDF" is ignored without spoiling
  // the others. The empty output list counts as not given.
  EXPECT_EQ(s.input, (Modalities{.text = true, .video = true}));
  EXPECT_FALSE(s.details.output);
  const ModelSpec& t = spec("groq", "t");
  // Only the exact spelling "deprecated" sets the flag, but the text "Deprecated" is still kept in
  // the details.
  EXPECT_FALSE(t.deprecated);
  EXPECT_EQ(t.details.status, "Deprecated");
  // Pricing needs both an input and an output rate. This row has no output rate, so it gets no
  // pricing, while its other rates remain readable in the details.
  EXPECT_FALSE(t.pricing);
  EXPECT_EQ(t.details.cost.reasoning, 1);
  EXPECT_FALSE(t.sampling);
  const ModelSpec& d = spec("groq", "d");
  EXPECT_TRUE(d.deprecated);
  // Rates of zero are a real price and must not be taken for missing ones.
  EXPECT_EQ(d.pricing, (Pricing{0, 0, std::nullopt, std::nullopt}));
  // 4294967296 is one more than 32 bits can hold, so the limit is left out; cut to 32 bits it
  // would have become 0. The input limit, one smaller, still fits.
  EXPECT_FALSE(d.context_window);
  EXPECT_EQ(d.max_input_tokens, 4294967295u);
  EXPECT_EQ(d.compat, Compat{});
  EXPECT_TRUE(d.caching.retention.empty());
}

TEST(catalog_load, insert_spec_changes_only_the_holders_copy) {
  CatalogRef builtin = std::make_shared<Catalog>(
      load(R"({"openai": {"models": {"a": {"name": "A"}, "c": {}}}})").catalog);
  // Now two references share one catalog, so `insert_spec` has to copy it before making a change.
  CatalogRef holder = builtin;

  ProviderId provider = *provider_defaults("openai");
  ModelSpec spec{.id = "a", .provider = provider, .display_name = "Mine"};
  spec.reasoning = {
      ReasoningSpec::Listed{{Effort::low, Effort::high}, std::nullopt, true, std::nullopt}};
  spec.details.status = "deprecated";
  // The id "a" exists already and its entry is replaced. The new id "b" is put between "a" and
  // "c", which keeps the byte order that the search depends on.
  insert_spec(holder, spec);
  ModelSpec other{.id = "b", .provider = provider, .display_name = "B"};
  other.reasoning = {ReasoningSpec::Listed{}};
  insert_spec(holder, other);

  EXPECT_NE(holder.get(), builtin.get());
  EXPECT_EQ(references(*holder), (std::vector<std::string>{"openai/a", "openai/b", "openai/c"}));
  // The other reference still sees the old name and the old two entries.
  EXPECT_EQ(builtin->entries[0].row->name, "A");
  EXPECT_EQ(builtin->entries.size(), 2u);
  // Rows and specs of untouched entries stay shared.
  EXPECT_EQ(holder->entries[2].row.get(), builtin->entries[1].row.get());

  const Row& row = *holder->entries[0].row;
  EXPECT_EQ(row.name, "Mine");
  // The spec's reasoning is turned back into row options: the efforts keep their order, and the
  // true third member becomes a separate "toggle" option after them.
  EXPECT_EQ(
      row.reasoning_options,
      (std::vector<ReasoningOption>{{"effort", {"low", "high"}, {}, {}}, {"toggle", {}, {}, {}}}));
  EXPECT_FALSE(row.gantry.reasoning_control);
  // The row's status does not come from `details.status`, which says "deprecated" here. The spec's
  // own `deprecated` flag was left unset, so the row is active.
  EXPECT_EQ(row.status, "active");
  EXPECT_EQ(row.gantry.format, WireFormat::openai);
  EXPECT_EQ(row.modalities, (RowModalities{}));
  const Row& listed_none = *holder->entries[1].row;
  // An empty `Listed` needs the explicit control "none", together with an options list that is
  // present but empty. Without the control the row would read back as `Unknown`, as for groq's "u"
  // above.
  EXPECT_EQ(listed_none.gantry.reasoning_control, ReasoningControl::none);
  EXPECT_EQ(listed_none.reasoning_options, std::vector<ReasoningOption>{});

  // A sole holder is changed in place.
  const Catalog* before = holder.get();
  // After the first insert `holder` owns a copy of its own, so no further copy is made. "b" is
  // already there, so this call replaces it.
  insert_spec(holder, other);
  EXPECT_EQ(holder.get(), before);
}

TEST(catalog_load, a_bad_builtin_text_has_its_fatal_message) {
  // The fault text puts a prefix before the loader's message and keeps its line and column.
  EXPECT_EQ(builtin_load_fault(load_builtin_catalog("{")),
            "gantry-core's built-in catalog data does not parse: the text is not a model catalog "
            "in the public format: EOF while parsing an object at line 1 column 1");
  EXPECT_EQ(
      builtin_load_fault(load_builtin_catalog(R"({"x":{},"openai":{"models":{"m":1}}})")),
      R"(gantry-core's built-in catalog data skips 2: Some(Skipped { path: "x", reason: UnknownVendor }))");
}

TEST(catalog_load, the_builtin_catalog_is_built_once_for_all_threads) {
  // Each thread writes its own variable, and both are read after the joins, so the test itself has
  // no data race.
  CatalogRef first;
  CatalogRef second;
  std::thread a([&] { first = builtin_catalog(); });
  std::thread b([&] { second = builtin_catalog(); });
  a.join();
  b.join();
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(builtin_catalog().get(), first.get());
  // Equal pointers alone would not reveal a second catalog that was built and thrown away. The
  // counter would, and it covers the whole process, including calls made by tests that ran
  // earlier.
  EXPECT_EQ(detail::builtin_catalog_builds.load(), 1u);
}

}  // namespace
}  // namespace gantry_core::catalog
