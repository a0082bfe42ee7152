// Model references, the date-suffix lookup, suggestions, the wires' description lookup and the
// order of connectable models.
#include <gtest/gtest.h>

#include "catalog_test_support.h"
#include "gantry/core/catalog/connect.h"
#include "gantry/core/catalog/lookup.h"
#include "gantry/core/catalog/providers.h"

namespace gantry_core::catalog {
namespace {

// Builds a shared catalog from literal JSON. The expectation covers skipped rows too, so a
// mistyped row fails the test instead of quietly leaving the catalog one model short.
CatalogRef fixture(std::string_view text) {
  auto loaded = load_builtin_catalog(text);
  EXPECT_TRUE(loaded && loaded->skipped.empty());
  return std::make_shared<Catalog>(std::move(loaded->catalog));
}

// Built on the first call and then shared by several tests. The static reference keeps the catalog
// alive after each test ends, so references and raw pointers taken from it stay valid.
const CatalogRef& lookup_catalog() {
  // The ids serve the cases below: `claude-x-2024` and `a-2024-b` look dated yet are entries
  // themselves, and mistral has six models that are not deprecated, so a list cut to five visibly
  // drops `m-f`.
  static const CatalogRef catalog = fixture(R"({
"anthropic": {"models": {"claude-x": {}, "claude-x-2024": {}}},
"mistral": {"models": {"m-a": {}, "m-b": {}, "m-c": {}, "m-d": {}, "m-e": {}, "m-f": {}, "m-g": {"status": "deprecated"}}},
"ollama": {"models": {"llama3:8b": {}}},
"openai": {"models": {"gpt-4o": {}, "gpt-5": {}, "gpt-5.1": {"status": "deprecated"}, "base": {}, "a-2024-b": {}, "a": {}}},
"openrouter": {"models": {"moonshotai/kimi-k2.6": {}}}
})");
  return catalog;
}

// The split needs no catalog, only the text. A prefix before a colon is removed only if it names a
// wire format, and only once: `anthropic:glm:x` leaves `glm:x`, while `llama3:8b` stays whole. An
// empty provider or model gives no reference, even when the model only becomes empty after the
// prefix is gone, as in `openai/openai:`.
TEST(catalog_lookup, references_split_at_the_first_slash_and_a_wire_prefix) {
  struct Case {
    std::string_view text;
    std::optional<ModelReference> reference;
  };
  const Case cases[] = {
      {"openai/gpt-5", ModelReference{"openai", "gpt-5", std::nullopt}},
      {"openai/openai:gpt-5", ModelReference{"openai", "gpt-5", WireFormat::openai}},
      {"zai/anthropic:glm:x", ModelReference{"zai", "glm:x", WireFormat::anthropic}},
      {"ollama/llama3:8b", ModelReference{"ollama", "llama3:8b", std::nullopt}},
      {"openrouter/moonshotai/kimi-k2.6",
       ModelReference{"openrouter", "moonshotai/kimi-k2.6", std::nullopt}},
      {"openai/openai:", std::nullopt},
      {"/gpt-5", std::nullopt},
      {"openai/", std::nullopt},
      {"gpt-5", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(split_model_reference(c.text), c.reference) << c.text;
}

// An exact entry wins over cutting a date. When several cuts are possible the longest remaining id
// is tried first: `a-2024-b-2025` stops at `a-2024-b`, whereas `a-2024-x-2025` finds no `a-2024-x`
// and falls back to `a`. Tails such as `-2` and `-201` are too short to be cut, and matching
// respects case.
TEST(catalog_lookup, references_resolve_exactly_or_by_a_cut_date) {
  const Catalog& catalog = *lookup_catalog();
  struct Case {
    std::string_view text;
    std::optional<std::string_view> entry;  // none: unknown
    // The id that was left after the cut; none when the text matched without one.
    std::optional<std::string_view> matched;
  };
  const Case cases[] = {
      {"openai/gpt-5", "openai/gpt-5", std::nullopt},
      {"openai/openai:gpt-5", "openai/gpt-5", std::nullopt},
      {"ollama/llama3:8b", "ollama/llama3:8b", std::nullopt},
      {"openrouter/moonshotai/kimi-k2.6", "openrouter/moonshotai/kimi-k2.6", std::nullopt},
      // A router's model by its own id; a reference of its own still wins.
      {"moonshotai/kimi-k2.6", "openrouter/moonshotai/kimi-k2.6", std::nullopt},
      {"moonshotai/kimi", std::nullopt, std::nullopt},
      {"anthropic/claude-x-20250514", "anthropic/claude-x", "claude-x"},
      {"anthropic/claude-x-2024", "anthropic/claude-x-2024", std::nullopt},
      {"openai/base-2024-08-06", "openai/base", "base"},
      {"openai/a-2024-b-2025", "openai/a-2024-b", "a-2024-b"},
      {"openai/a-2024-x-2025", "openai/a", "a"},
      {"openai/-2024", std::nullopt, std::nullopt},
      {"openai/a-2", std::nullopt, std::nullopt},
      {"openai/a-201", std::nullopt, std::nullopt},
      {"openai/OpenAI", std::nullopt, std::nullopt},
      {"OpenAI/gpt-5", std::nullopt, std::nullopt},
      {"mistral/claude-x", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    auto found = resolve_model_name(catalog, c.text);
    // Fatal on a mismatch, because the lines below dereference either the result with its expected
    // entry or the error.
    ASSERT_EQ(found.has_value(), c.entry.has_value()) << c.text;
    if (!found) {
      // The error keeps the reference exactly as it was given, so a message can quote it.
      EXPECT_EQ(found.error().reference, c.text);
      continue;
    }
    EXPECT_EQ(model_reference_of(*found->entry.spec), *c.entry) << c.text;
    EXPECT_EQ(found->matched_id, c.matched) << c.text;
  }
  // Two providers listing one id: the id alone names neither.
  const CatalogRef twice =
      fixture(R"({"openrouter": {"models": {"v/m": {}}}, "ollama": {"models": {"v/m": {}}}})");
  EXPECT_FALSE(resolve_model_name(*twice, "v/m").has_value());
}

// Suggestions are more forgiving than resolving: `OpenAI/GPT-5` resolves to nothing because of its
// case, yet is offered `openai/gpt-5`. The nearest comes first: `gpt-5x` is one edit from `gpt-5`
// and two from `gpt-4o`. An unknown provider with nothing close gives an empty list.
TEST(catalog_lookup, unknown_models_get_up_to_five_suggestions) {
  const CatalogRef gpt = fixture(R"({"openai": {"models": {"gpt-5": {}, "gpt-4o": {}}}})");
  struct Case {
    // Borrowed; both catalogs outlive the table.
    const Catalog* catalog;
    std::string_view text;
    std::vector<std::string> suggestions;
  };
  const Catalog& catalog = *lookup_catalog();
  const Case cases[] = {
      {gpt.get(), "openai/gpt-5x", {"openai/gpt-5", "openai/gpt-4o"}},
      {gpt.get(), "openai/gpt5", {"openai/gpt-5", "openai/gpt-4o"}},
      {gpt.get(), "OpenAI/GPT-5", {"openai/gpt-5", "openai/gpt-4o"}},
      // The deprecated gpt-5.1 is never suggested; a bare id matches by containment.
      {&catalog, "gpt-5", {"openai/gpt-5"}},
      // No entry within reach: the vendor's nearest five, ties in byte order.
      {&catalog,
       "mistral/zzz-unknown",
       {"mistral/m-a", "mistral/m-b", "mistral/m-c", "mistral/m-d", "mistral/m-e"}},
      {&catalog,
       "Mistral/zzz-unknown",
       {"mistral/m-a", "mistral/m-b", "mistral/m-c", "mistral/m-d", "mistral/m-e"}},
      {&catalog, "nobody/zzzzzzzzzzzzzzzzzzzz", {}},
  };
  for (const Case& c : cases) {
    // Comparing whole vectors checks the ranking and the limit of five as well as the names.
    EXPECT_EQ(unknown_model_error(*c.catalog, c.text).suggestions, c.suggestions) << c.text;
  }
  EXPECT_EQ(unknown_model_error(*gpt, "openai/gpt5").text(),
            "the catalog lists no model `openai/gpt5`; did you mean one of `openai/gpt-5`, "
            "`openai/gpt-4o`?");
}

TEST(catalog_lookup, distances_are_optimal_string_alignment_over_scalars) {
  EXPECT_EQ(osa_distance("", "abc"), 3u);
  EXPECT_EQ(osa_distance("abc", ""), 3u);
  EXPECT_EQ(osa_distance("ca", "ac"), 1u);
  // Swapping to `ac` and then inserting `b` inside the swapped pair would cost 2; this distance
  // forbids that second edit, so the answer is 3.
  EXPECT_EQ(osa_distance("ca", "abc"), 3u);  // no substring is edited twice
  EXPECT_EQ(osa_distance("kitten", "sitting"), 3u);
  // Each accented letter is two bytes in UTF-8 but one scalar, so two substitutions suffice;
  // counting bytes would give 4.
  EXPECT_EQ(osa_distance("\xc3\xa9t\xc3\xa9", "ete"), 2u);
}

// The checks compare addresses, so an equal spec from elsewhere would not pass. The bound model
// answers both to the id in its spec, `own`, and to the id it was bound under, `own-2025`.
TEST(catalog_lookup, wires_find_their_model_bound_first_then_in_the_catalog) {
  const CatalogRef& catalog = lookup_catalog();
  auto bound_spec = std::make_shared<ModelSpec>(
      ModelSpec{.id = "own", .provider = ProviderId{Declared{"corvella"}}, .display_name = "Own"});
  ModelFacts facts{std::make_shared<Bound>(Bound{"own-2025", bound_spec}), catalog};
  EXPECT_EQ(catalog_entry(facts, "anything", "own").get(), bound_spec.get());
  EXPECT_EQ(catalog_entry(facts, "anything", "own-2025").get(), bound_spec.get());
  EXPECT_EQ(model_reference_of(*catalog_entry(facts, "openai", "gpt-5")), "openai/gpt-5");
  EXPECT_EQ(catalog_entry(facts, "openai", "missing"), nullptr);

  auto openai_spec = std::make_shared<ModelSpec>(
      ModelSpec{.id = "gpt-5", .provider = *provider_defaults("openai"), .display_name = "x"});
  ModelFacts openai_facts{std::make_shared<Bound>(Bound{"gpt-5", openai_spec}), catalog};
  // The bound spec has the requested id but belongs to the registered provider `openai`, so it
  // must not answer for `azure.openai`. Only that is checked, not what comes back instead.
  EXPECT_NE(catalog_entry(openai_facts, "azure.openai", "gpt-5").get(), openai_spec.get());
  // Neither bound nor catalog: the built-in catalog.
  const Entry& first = builtin_catalog()->entries.front();
  EXPECT_EQ(catalog_entry(ModelFacts{}, first.provider_id(), first.model_id()).get(),
            first.spec.get());
}

// Ordering by provider name alone would put `ollama` before `openrouter`; the expected list has it
// last. Its second model, `p`, lacks `tool_call` and is not listed.
TEST(catalog_lookup, connectable_models_put_needed_credentials_first) {
  testing_support::ScopedEnv env;
  Registry registry;
  registry.catalog = fixture(R"({
"aws_bedrock": {"models": {"b": {"tool_call": true}}},
"candle": {"models": {"c": {"tool_call": true}}},
"llamacpp": {"models": {"l": {"tool_call": true}}},
"ollama": {"models": {"o": {"tool_call": true}, "p": {}}},
"openai": {"models": {"k": {"tool_call": true}}},
"openrouter": {"models": {"r": {"tool_call": true}}}
})");
  int calls = 0;
  // The listing is judged by names and call count only, so one ready-made client serves as the
  // successful answer for every connector call.
  ConnectResult connected = std::make_shared<const WireClient>(
      WireClient{.config = GeminiConfig{}, .http = gantry_http::HttpClient({}, nullptr)});
  auto connector = [&](const ModelSpec&, const CatalogRef&, std::span<const HttpWrapper>) {
    ++calls;
    return connected;
  };
  registry.register_connector("openrouter", connector);
  registry.register_connector("candle", connector);
  registry.register_connector("llamacpp", connector);
  // openai has no key in a test process; the others connect.
  std::vector<std::string> listed;
  for (const Entry& entry : list_connectable(registry)) {
    listed.push_back(std::string(entry.provider_id()) + "/" + std::string(entry.model_id()));
  }
  EXPECT_EQ(listed,
            (std::vector<std::string>{"candle/c", "llamacpp/l", "openrouter/r", "ollama/o"}));
  // One call for each of the three connectors registered here, each having one model; `ollama` is
  // listed without going through this connector.
  EXPECT_EQ(calls, 3);
}

}  // namespace
}  // namespace gantry_core::catalog
