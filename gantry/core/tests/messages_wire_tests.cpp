// The Messages wire object: the built-in Messages-format dialects, the registry's defaults and
// the debug texts, which never show the key.
#include <gtest/gtest.h>

#include <stdexcept>

#include "gantry/core/catalog/catalog.h"
#include "gantry/core/catalog/providers.h"
#include "gantry/core/providers/anthropic/messages.h"
#include "gantry/core/providers/dialect_debug.h"

namespace gantry_core::providers::anthropic {
namespace {

using catalog::anthropic::MessagesAuth;

const Dialect& builtin(std::string_view name) {
  for (const Dialect& d : catalog::builtin_messages_dialects()) {
    if (d.name == name) return d;
  }
  throw std::runtime_error("no such dialect");
}

TEST(messages_dialects, builtin_table_holds_the_upstreams_values) {
  struct Row {
    std::string_view name, key_env, base_url_env;
    std::optional<std::uint64_t> max_tokens;
    bool strict, unsigned_thinking;
    MessagesAuth auth;
    std::optional<std::string_view> session_header;
    bool output_format, catalog_priced, ttl_pricing;
  };
  constexpr auto key = MessagesAuth::api_key;
  const Row rows[] = {
      {"anthropic", "ANTHROPIC_API_KEY", "ANTHROPIC_BASE_URL", std::nullopt, true, false, key,
       std::nullopt, true, true, true},
      {"zai", "ZAI_API_KEY", "ZAI_ANTHROPIC_API_BASE", 4096, false, false, key, std::nullopt, true,
       true, false},
      {"minimax", "MINIMAX_API_KEY", "MINIMAX_ANTHROPIC_API_BASE", 4096, false, false, key,
       std::nullopt, true, true, false},
      {"moonshot", "MOONSHOT_API_KEY", "MOONSHOT_ANTHROPIC_API_BASE", 4096, false, true, key,
       std::nullopt, true, true, false},
      {"xiaomimimo", "XIAOMI_MIMO_API_KEY", "XIAOMI_MIMO_ANTHROPIC_API_BASE", 4096, false, false,
       key, std::nullopt, true, true, false},
      {"ollama", "OLLAMA_API_KEY", "OLLAMA_API_BASE_URL", 4096, false, true,
       MessagesAuth::optional_bearer, std::nullopt, false, false, false},
      {"opencode", "OPENCODE_API_KEY", "OPENCODE_ANTHROPIC_BASE_URL", 4096, false, false, key,
       std::nullopt, true, true, false},
      {"opencode-go", "OPENCODE_API_KEY", "OPENCODE_GO_ANTHROPIC_BASE_URL", 4096, false, false, key,
       "x-opencode-session", true, true, false},
  };
  ASSERT_EQ(catalog::builtin_messages_dialects().size(), std::size(rows));
  for (const Row& r : rows) {
    const Dialect& d = builtin(r.name);
    const Quirks& q = d.quirks;
    EXPECT_EQ(d.api_key_env, r.key_env) << r.name;
    EXPECT_EQ(d.base_url_env, r.base_url_env) << r.name;
    EXPECT_EQ(d.request_id_header, "request-id") << r.name;
    EXPECT_TRUE(d.base_url.starts_with(r.name == "ollama" ? "http://localhost" : "https://"))
        << r.name;
    EXPECT_EQ(q.max_tokens.fixed, r.max_tokens) << r.name;
    EXPECT_EQ(q.strict_tool_schemas, r.strict) << r.name;
    EXPECT_EQ(q.unsigned_thinking, r.unsigned_thinking) << r.name;
    EXPECT_EQ(q.tool_input_streaming, ToolInputStreaming::eager) << r.name;
    EXPECT_EQ(q.auth, r.auth) << r.name;
    EXPECT_EQ(q.session_header, r.session_header) << r.name;
    EXPECT_EQ(q.supports_output_format, r.output_format) << r.name;
    EXPECT_EQ(q.catalog_priced, r.catalog_priced) << r.name;
    EXPECT_EQ(q.cache_ttl_pricing, r.ttl_pricing) << r.name;
  }
}

// The OpenAI-format records print every field in declaration order, and the family around a
// dialect names its variant.
TEST(messages_dialects, openai_format_records_and_the_family_have_debug_texts) {
  namespace openai = catalog::openai;
  static constexpr openai::FinishPair finishes[] = {{"eos", catalog::FinishReason::Kind::stop}};
  static constexpr std::string_view roots[] = {"/rerank"};
  openai::Quirks quirks;
  quirks.finishes = finishes;
  quirks.root_relative_routes = roots;
  quirks.identity = openai::Identity{"o", "O_ENV", "UA_ENV"};
  const openai::Dialect dialect{
      "up",           "https://up.test/v1",
      "UP_KEY",       std::nullopt,
      "x-request-id", openai::AuthAlternative{"UP_TOKEN", openai::Auth::optional_bearer},
      quirks};
  EXPECT_EQ(
      providers::debug_text(dialect),
      "Dialect { name: \"up\", base_url: \"https://up.test/v1\", api_key_env: \"UP_KEY\", "
      "base_url_env: None, request_id_header: Some(\"x-request-id\"), alternate_auth: "
      "Some(AuthAlternative { api_key_env: \"UP_TOKEN\", auth: OptionalBearer }), quirks: Quirks "
      "{ hooks: None, auth: Bearer, routing: Path, completion_route: Chat, routes_by_catalog: "
      "false, completion_path: \"/chat/completions\", embeddings_path: \"/embeddings\", "
      "models_path: \"/models\", verify_path: \"/models\", transcription_path: "
      "\"/audio/transcriptions\", image_generation_path: \"/images/generations\", "
      "audio_generation_path: \"/audio/speech\", supports_tools: true, strict_tools_prefix: "
      "None, strict_schema: OpenAi, supports_response_format: true, response_format_with_tools: "
      "false, supports_image_tool_results: false, later_system: InPlace, string_content: None, "
      "stream_include_usage: "
      "true, done_without_finish_reason: false, output_cap: Legacy, native_finish_reason: false, "
      "finishes: [(\"eos\", Stop)], reasoning_field: None, reliable_reasoning_count: true, "
      "accepts_bare_string_reply: false, accepts_file_ids: true, short_lived_key: false, "
      "rewrite: None, root_relative_routes: [\"/rerank\"], model_is_modality_path: false, "
      "image_body: OpenAi, transcription_body: Multipart, speech_body: OpenAi, embedding: "
      "EmbeddingQuirks { max_documents: 1024, requires_usage: true, supports_encoding_format: "
      "true, supports_user: true, sends_model_field: true, dimensions: Dimensions, widths: [], "
      "refuse_zero_width: None }, rerank: RerankQuirks { max_documents: 0, sends_model_field: "
      "true }, base_url_env_alias: None, account_id_env: None, default_instructions: None, "
      "instructions_env: None, identity: Some(Identity { originator: \"o\", originator_env: "
      "\"O_ENV\", user_agent_env: \"UA_ENV\" }), session_header: None, responses: "
      "ResponsesQuirks { path: \"/responses\", system_instructions: Instructions, system_role: "
      "\"system\", contract: OpenAi, strict_tools_by_default: false, reasoning_ciphertext: true "
      "}, catalog_priced: true } }");

  EXPECT_EQ(providers::debug_text(catalog::RegisteredDialect{catalog::Gemini{}}), "Gemini");
  EXPECT_EQ(providers::debug_text(catalog::RegisteredDialect{builtin("zai")}),
            "Anthropic(" + debug_text(builtin("zai")) + ")");
  for (const auto& builtin_dialect : catalog::builtin_openai_dialects()) {
    const std::string text = providers::debug_text(catalog::RegisteredDialect{builtin_dialect});
    EXPECT_TRUE(text.starts_with("OpenAi(Dialect { name: \"" + std::string(builtin_dialect.name)))
        << text;
    EXPECT_TRUE(text.ends_with(" } })")) << text;
  }
}

TEST(messages_wire, registry_defaults_take_max_tokens_from_quirk_catalog_or_family) {
  const catalog::ModelFacts facts{nullptr, catalog::builtin_catalog()};
  struct Case {
    std::string_view dialect, model;
    std::optional<std::uint64_t> expected;
  };
  const Case cases[] = {
      {"zai", "glm-4.6", 4096},
      {"zai", "claude-opus-4-20250514", 4096},  // a fixed count wins over the catalog
      {"ollama", "anything", 4096},
      {"anthropic", "claude-opus-4-20250514", 32000},  // the catalog's output limit
      {"anthropic", "claude-sonnet-4-20991231", 64000},
      {"anthropic", "claude-opus-4-9", 64000},
      {"anthropic", "claude-haiku-4-5-20991231", 64000},
      {"anthropic", "claude-haiku-4-20991231", std::nullopt},
      {"anthropic", "claude-3-7-sonnet-20991231", std::nullopt},
      {"anthropic", "gpt-4o", std::nullopt},
  };
  for (const Case& c : cases) {
    AnthropicConfig config{"sk", "https://example.test", "2023-06-01",
                           {},   builtin(c.dialect),     catalog::Addressing::body};
    const Messages wire = build_messages(config, std::string(c.model), facts);
    EXPECT_EQ(wire.default_max_tokens, c.expected) << c.dialect << " " << c.model;
    EXPECT_FALSE(wire.prompt_caching);
    EXPECT_FALSE(wire.strict_tools);
    EXPECT_FALSE(wire.static_prefix_cache_ttl);
  }
}

TEST(messages_wire, tool_input_streaming_is_copied_from_the_quirk) {
  Dialect dialect = builtin("anthropic");
  dialect.quirks.tool_input_streaming = ToolInputStreaming::beta_header;
  const Messages wire = build_messages(
      AnthropicConfig{std::nullopt, "http://x", "v", {}, dialect, catalog::Addressing::body}, "m",
      {});
  EXPECT_EQ(wire.tool_input_streaming, ToolInputStreaming::beta_header);
}

TEST(messages_wire, debug_text_shows_every_field_but_the_key) {
  AnthropicConfig config{"sk-ant-very-secret",   "https://api.anthropic.com",
                         "2023-06-01",           {"a-1", "b\"2"},
                         builtin("opencode-go"), catalog::Addressing::url};
  const Messages wire = build_messages(config, "claude-x", {})
                            .with_prompt_caching(true)
                            .with_static_prefix_cache_ttl(CacheTtl::one_hour);
  const std::string text = debug_text(wire);
  EXPECT_EQ(text.find("very-secret"), std::string::npos);
  EXPECT_EQ(text,
            "Messages { provider: AnthropicConfig { api_key: [redacted], base_url: "
            "\"https://api.anthropic.com\", version: \"2023-06-01\", betas: [\"a-1\", \"b\\\"2\"], "
            "dialect: Dialect { name: \"opencode-go\", base_url: "
            "\"https://opencode.ai/inference/go/anthropic\", api_key_env: \"OPENCODE_API_KEY\", "
            "base_url_env: Some(\"OPENCODE_GO_ANTHROPIC_BASE_URL\"), request_id_header: "
            "Some(\"request-id\"), quirks: Quirks { max_tokens: Fixed(4096), strict_tool_schemas: "
            "false, unsigned_thinking: false, tool_input_streaming: Eager, auth: ApiKey, "
            "session_header: Some(\"x-opencode-session\"), supports_output_format: true, "
            "catalog_priced: true, cache_ttl_pricing: false } }, addressing: Url }, model: "
            "\"claude-x\", default_max_tokens: Some(4096), prompt_caching: true, "
            "static_prefix_cache_ttl: Some(OneHour), strict_tools: false, tool_input_streaming: "
            "Eager, facts: ModelFacts { bound: None, catalog: None } }");
}

TEST(messages_wire, quirk_texts_name_their_variants) {
  EXPECT_EQ(debug_text(builtin("ollama").quirks),
            "Quirks { max_tokens: Fixed(4096), strict_tool_schemas: false, unsigned_thinking: "
            "true, tool_input_streaming: Eager, auth: OptionalBearer, session_header: None, "
            "supports_output_format: false, catalog_priced: false, cache_ttl_pricing: false }");
  EXPECT_TRUE(debug_text(builtin("anthropic").quirks).starts_with("Quirks { max_tokens: ByModel,"));
  EXPECT_EQ(debug_text(std::optional<CacheTtl>{}), "None");
  EXPECT_EQ(debug_text(std::optional<CacheTtl>{CacheTtl::five_minutes}), "Some(FiveMinutes)");
}

}  // namespace
}  // namespace gantry_core::providers::anthropic
