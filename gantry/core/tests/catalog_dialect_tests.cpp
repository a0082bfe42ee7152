// The built-in dialects and the rules their quirks drive: lookups, request URLs, finish
// reasons, Copilot headers; and the usage records with their JSON forms and cost text.
#include <set>

#include <gtest/gtest.h>

#include "gantry/core/catalog/providers.h"
#include "gantry/core/completion/request.h"

namespace gantry_core::catalog {
namespace {

TEST(catalog_dialects, tables_hold_every_builtin_upstream_in_order) {
  std::vector<std::string_view> names;
  for (const auto& d : builtin_openai_dialects())
    names.push_back(d.name);
  // Comparing whole vectors fixes the order as well as the members, so a dialect added or moved in
  // the table needs the same change here.
  EXPECT_EQ(names, (std::vector<std::string_view>{
                       "openai",   "azure.openai", "deepseek",   "groq",        "hyperbolic",
                       "mira",     "perplexity",   "together",   "huggingface", "llamacpp",
                       "mistral",  "openrouter",   "venice",     "doubleword",  "zai",
                       "minimax",  "moonshot",     "xiaomimimo", "cohere",      "ollama",
                       "opencode", "opencode-go",  "xai",        "chatgpt",     "copilot"}));
  names.clear();
  for (const auto& d : builtin_messages_dialects())
    names.push_back(d.name);
  EXPECT_EQ(names,
            (std::vector<std::string_view>{"anthropic", "zai", "minimax", "moonshot", "xiaomimimo",
                                           "ollama", "opencode", "opencode-go"}));
  for (const auto& d : builtin_messages_dialects()) {
    EXPECT_EQ(d.request_id_header, "request-id");
    // Both sides are booleans: each messages dialect other than anthropic must have a fixed
    // max-tokens value, and anthropic must have none.
    EXPECT_EQ(d.quirks.max_tokens.fixed.has_value(), d.name != "anthropic") << d.name;
  }
  int priced = 0;
  for (const auto& d : builtin_openai_dialects())
    priced += d.quirks.catalog_priced;
  EXPECT_EQ(priced, 22);  // all but ollama, chatgpt and copilot
}

TEST(catalog_dialects, provider_defaults_prefer_as_their_table_says) {
  struct Case {
    std::string_view id;
    std::string_view kind;  // "" for none
  };
  // Ids match exactly: "OpenAI" and "openai/" find nothing, so neither case nor a trailing slash
  // is forgiven. minimax and zai stand in both dialect tables yet prefer different ones. The last
  // case holds only before the `declare_provider` calls below, which make that id resolve.
  const Case cases[] = {
      {"minimax", "Anthropic"},
      {"zai", "OpenAi"},
      {"ollama", "OpenAi"},
      {"anthropic", "Anthropic"},
      {"gcp.gemini", "Gemini"},
      {"gemini", ""},
      {"voyageai", "CatalogOnly"},
      {"candle", "CatalogOnly"},
      {"OpenAI", ""},
      {"openai/", ""},
      {"corvella-test", ""},
  };
  for (const Case& c : cases) {
    auto found = provider_defaults(c.id);
    EXPECT_EQ(found ? kind_name(*found) : "", c.kind) << c.id;
  }
  // zai is in both dialect tables and groq just in the OpenAI one, which is the difference this
  // lookup shows.
  EXPECT_TRUE(builtin_dialects("zai"));
  EXPECT_FALSE(builtin_dialects("groq"));
  // `std::get` throws if the kind is another alternative, so these lines also check that both ids
  // are `CatalogOnly`. They differ in the credential: voyageai has one and candle has none, which
  // agrees with candle taking no key.
  EXPECT_TRUE(std::get<CatalogOnly>(provider_defaults("voyageai")->kind).credential);
  EXPECT_FALSE(std::get<CatalogOnly>(provider_defaults("candle")->kind).credential);
  EXPECT_TRUE(provider_defaults("candle")->takes_no_key());
  EXPECT_TRUE(provider_defaults("llamacpp")->takes_no_key());
  EXPECT_FALSE(provider_defaults("gcp.gemini")->takes_no_key());

  declare_provider("corvella-test");
  // The repeat is deliberate: a second declaration of the same id must leave one name in the list,
  // which the count below checks.
  declare_provider("corvella-test");
  auto declared = provider_defaults("corvella-test");
  ASSERT_TRUE(declared);
  EXPECT_EQ(declared->id(), "corvella-test");
  EXPECT_TRUE(std::holds_alternative<Declared>(declared->kind));
  const auto names = declared_providers();
  EXPECT_EQ(std::count(names.begin(), names.end(), "corvella-test"), 1);
  // A provider with two dialects yields one selection for each, with openai first even where the
  // provider's default might be the other. A provider with one format yields one.
  EXPECT_EQ(selections_of("zai"), (std::vector<std::string>{"zai/openai", "zai/anthropic"}));
  EXPECT_EQ(selections_of("gcp.gemini"), (std::vector<std::string>{"gcp.gemini/gemini"}));
}

TEST(catalog_dialects, request_urls_follow_routing_and_prefixes) {
  auto deepseek = *builtin_openai_dialect("deepseek");
  auto llamacpp = *builtin_openai_dialect("llamacpp");
  auto azure = *builtin_openai_dialect("azure.openai");
  // With the flag set, deepseek gets a `beta` path segment. The three calls show that it is left
  // out when the flag is false and not doubled when the base already ends in it. The base's
  // trailing slash does not lead to a double slash either.
  EXPECT_EQ(openai::chat_url(deepseek, "https://d.example/", "m", true, ""),
            "https://d.example/beta/chat/completions");
  EXPECT_EQ(openai::chat_url(deepseek, "https://d.example/", "m", false, ""),
            "https://d.example/chat/completions");
  EXPECT_EQ(openai::chat_url(deepseek, "https://d.example/beta", "m", true, ""),
            "https://d.example/beta/chat/completions");
  // `/props` is served from the server's root, so the base's `/v1` is dropped for this path, while
  // the chat path below keeps it.
  EXPECT_EQ(
      openai::request_url(llamacpp, "http://127.0.0.1:8080/v1", "/props", std::nullopt, false, ""),
      "http://127.0.0.1:8080/props");
  EXPECT_EQ(openai::chat_url(llamacpp, "http://127.0.0.1:8080/v1", "m", false, ""),
            "http://127.0.0.1:8080/v1/chat/completions");
  // Azure puts the model argument in the path as the deployment and the last argument in the query
  // as the API version.
  EXPECT_EQ(openai::chat_url(azure, "https://r.example/", "dep", false, "2024-10-21"),
            "https://r.example/openai/deployments/dep/chat/completions?api-version=2024-10-21");
  // Leading slashes of the deployment name are removed. Kept as they are, they would put empty
  // segments into the path.
  EXPECT_EQ(openai::chat_url(azure, "https://r.example/", "//dep", false, "2024-10-21"),
            "https://r.example/openai/deployments/dep/chat/completions?api-version=2024-10-21");
  // The responses URL takes neither a deployment nor a version, even for Azure. The opencode
  // dialect instead adds its own `/openai/v1` prefix after the base's path.
  EXPECT_EQ(openai::responses_url(azure, "https://r.example/"), "https://r.example/responses");
  EXPECT_EQ(openai::responses_url(*builtin_openai_dialect("opencode"), "https://o/inference"),
            "https://o/inference/openai/v1/responses");
}

TEST(catalog_dialects, finish_reasons_use_the_quirk_tables_first) {
  auto zai = *builtin_openai_dialect("zai");
  auto openrouter = *builtin_openai_dialect("openrouter");
  using K = FinishReason::Kind;
  // zai's quirks map the plain finish reason, with no table passed. The next call shows that a
  // native reason, "x", does not disturb that mapping.
  EXPECT_EQ(openai::quirk_finish_reason(zai, "sensitive", std::nullopt, nullptr),
            (FinishReason{K::content_filter, ""}));
  EXPECT_EQ(openai::quirk_finish_reason(zai, "model_context_window_exceeded", "x", nullptr),
            (FinishReason{K::length, ""}));
  // nullopt means that the quirks have no answer for this reason, which is different from an
  // answer of kind `other`.
  EXPECT_EQ(openai::quirk_finish_reason(zai, "stop", "x", nullptr), std::nullopt);
  // Recognises the lower-case spelling alone and echoes whatever else it gets, so the results
  // below reveal the exact text handed to it.
  auto table = [](std::string_view reason) {
    return reason == "max_tokens" ? FinishReason{K::length, ""}
                                  : FinishReason{K::other, std::string(reason)};
  };
  // For openrouter the native reason outranks the plain "stop", and it is lowered before the table
  // sees it: "MAX_TOKENS" matches "max_tokens", and "Odd" comes back as "odd".
  EXPECT_EQ(openai::quirk_finish_reason(openrouter, "stop", "MAX_TOKENS", table),
            (FinishReason{K::length, ""}));
  EXPECT_EQ(openai::quirk_finish_reason(openrouter, "stop", "Odd", table),
            (FinishReason{K::other, "odd"}));
  // An empty native reason counts as absent. Had the table been asked, the result would have been
  // `other` with an empty text.
  EXPECT_EQ(openai::quirk_finish_reason(openrouter, "stop", "", table), std::nullopt);
}

TEST(catalog_dialects, copilot_headers_carry_the_initiator_and_vision) {
  auto plain = copilot_headers("tok", "user", false);
  // The header positions are part of the check, so the size must be asserted before any indexing.
  // A vision request keeps these ten and adds an eleventh at the end.
  ASSERT_EQ(plain.size(), 10u);
  EXPECT_EQ(plain[0], (std::pair<std::string, std::string>{"authorization", "Bearer tok"}));
  EXPECT_EQ(plain[9], (std::pair<std::string, std::string>{"X-Initiator", "user"}));
  EXPECT_EQ(plain[7].first, "x-request-id");
  // The id has 21 characters from a 64-character alphabet, which allows 64^21, or 2^126, different
  // ids. That is why the loop below can expect 100 draws without a repeat.
  EXPECT_EQ(plain[7].second.size(), 21u);
  EXPECT_EQ(plain[7].second.find_first_not_of(
                "_-0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"),
            std::string::npos);
  auto vision = copilot_headers("tok", "agent", true);
  ASSERT_EQ(vision.size(), 11u);
  EXPECT_EQ(vision[10], (std::pair<std::string, std::string>{"copilot-vision-request", "true"}));
  std::set<std::string> ids;
  for (int i = 0; i < 100; ++i)
    ids.insert(random_request_id());
  EXPECT_EQ(ids.size(), 100u);

  // The hooks replace the wire's own key header and judge the initiator from the messages.
  auto copilot = *builtin_openai_dialect("copilot");
  using completion::message::Message;
  using completion::message::Text;
  auto request = completion::CompletionRequest::with_messages(
      {Message::system("s"), Message::user({Text{"hi", {}, {}}})});
  gantry_http::HeaderMap headers;
  // Set beforehand under another letter case, so that the hook has something to replace. If it
  // appended instead, `get_all` would return two values.
  ASSERT_TRUE(headers.append("Authorization", "Bearer old"));
  ASSERT_TRUE(headers.append("accept", "x"));
  copilot.quirks.hooks->completion_envelope("tok", request, headers);
  EXPECT_EQ(headers.get_all("authorization"), (std::vector<std::string_view>{"Bearer tok"}));
  EXPECT_EQ(headers.get("x-initiator"), "user");
  // A header that the caller has already set, other than the key, survives the hook.
  EXPECT_EQ(headers.get("accept"), "x");
  request.messages.push_back(std::make_shared<const Message>(
      Message::assistant(completion::message::AssistantMessage{{Text{"a", {}, {}}}, {}, {}})));
  // Runs on the same map, which still holds "user" from the first call, so the hook must replace
  // the initiator as well. The conversation now ends with an assistant message, which makes it
  // "agent".
  copilot.quirks.hooks->completion_envelope("tok", request, headers);
  EXPECT_EQ(headers.get("x-initiator"), "agent");
  // The mixed-case name shows that the match does not depend on lower-case input. The plain gpt-5
  // model gets no special route.
  EXPECT_TRUE(copilot.quirks.hooks->model_route("GPT-5-Codex"));
  EXPECT_FALSE(copilot.quirks.hooks->model_route("gpt-5"));
}

TEST(catalog_usage, records_keep_their_json_forms) {
  using namespace completion;
  // A service tier of the wrong type and a null cost do not fail the read. Both are dropped, so
  // they are missing from the text written back.
  auto usage = read_usage(json::Value::parse(
      R"({"input_tokens":10,"output_tokens":5,"service_tier":{"x":1},"cost":null})"));
  ASSERT_TRUE(usage);
  EXPECT_EQ(json::write(usage_to_json(*usage)), R"({"input_tokens":10,"output_tokens":5})");
  // Records can also be read from arrays, by position: the second element is the output token
  // count.
  EXPECT_EQ(read_usage(json::Value::parse("[1,2]"))->output_tokens, 2u);

  // The total is the fifth element, and the sixth may be left out. The four nulls before it stay
  // unset, so the result equals a cost with just a total.
  auto cost = read_call_cost(json::Value::parse("[null,null,null,null,0.25]"));
  ASSERT_TRUE(cost);
  EXPECT_EQ(*cost, (CallCost{.total = 0.25}));
  EXPECT_EQ(json::write(call_cost_to_json(*read_call_cost(json::Value::parse(R"({"total":0.5})")))),
            R"({"total":0.5})");
  // The total is the one required part. In array form it sits at index 4, so a shorter array is
  // refused with length 4 whatever its real length: "[0.1]" and "[]" give the same message.
  const std::pair<std::string_view, std::string_view> refusals[] = {
      {R"({"input":0.1})", "missing field `total`"},
      {R"({"total":1,"total":2})", "duplicate field `total`"},
      {"[0.1]", "invalid length 4, expected struct Cost with 6 elements"},
      {"[]", "invalid length 4, expected struct Cost with 6 elements"},
  };
  for (const auto& [text, message] : refusals) {
    // Both `total` members have to reach `read_call_cost` for it to refuse the duplicate, so the
    // parser is told to keep them.
    auto read = read_call_cost(json::parse(text, {json::Duplicates::keep_all}).value());
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error().message, message) << text;
  }

  Anchor anchor{Usage{.input_tokens = 3}, 7};
  const std::string text = json::write(anchor_to_json(anchor));
  EXPECT_EQ(text, R"({"usage":{"input_tokens":3},"through":7})");
  EXPECT_EQ(read_anchor(json::Value::parse(text)).value(), anchor);
  EXPECT_EQ(read_anchor(json::Value::parse(R"([{},2])")).value(), (Anchor{{}, 2}));
  // Both anchor members are required, so here a short array is reported with its true length, 1 or
  // 0. A negative `through` is refused as out of range, not as a wrong type.
  const std::pair<std::string_view, std::string_view> anchor_refusals[] = {
      {R"({"usage":{}})", "missing field `through`"},
      {R"({"through":1})", "missing field `usage`"},
      {"[{}]", "invalid length 1, expected struct Anchor with 2 elements"},
      {"[]", "invalid length 0, expected struct Anchor with 2 elements"},
      {"3", "invalid type: integer `3`, expected struct Anchor"},
      {R"({"usage":{},"through":-1})", "invalid value: integer `-1`, expected u64"},
  };
  for (const auto& [text, message] : anchor_refusals) {
    auto read = read_anchor(json::Value::parse(text));
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error().message, message) << text;
  }
}

TEST(catalog_usage, cost_texts_round_by_the_amount) {
  using completion::UsageTotal;
  // Amounts of 1 and more get two decimals and smaller ones three. The choice is made before
  // rounding, so 0.9996 becomes "$1.000" and not "$1.00". A nonzero second member adds the "+",
  // but the two cases with a total of 0 give no text at all.
  const std::pair<UsageTotal, std::optional<std::string>> cases[] = {
      {{0.1234, 0, 1}, "$0.123"}, {{12.5, 0, 2}, "$12.50"}, {{1, 0, 1}, "$1.00"},
      {{0.9996, 0, 1}, "$1.000"}, {{0.2, 1, 3}, "$0.200+"}, {{0, 2, 2}, std::nullopt},
      {{0, 0, 0}, std::nullopt},
  };
  for (const auto& [total, text] : cases)
    EXPECT_EQ(completion::cost_text(total), text);
}

}  // namespace
}  // namespace gantry_core::catalog
