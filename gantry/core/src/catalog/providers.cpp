// The built-in provider tables and the lookups over them.
#include "gantry/core/catalog/providers.h"

#include <array>
#include <chrono>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "gantry/core/completion/message.h"

namespace gantry_core::catalog {

namespace {

using namespace std::string_view_literals;

// ---- the Copilot hooks ----

std::optional<std::string> copilot_default_endpoint(std::string_view key) {
  std::optional<std::string_view> proxy;
  for (std::size_t start = 0; start <= key.size();) {
    std::size_t end = key.find(';', start);
    if (end == std::string_view::npos) end = key.size();
    std::string_view entry = key.substr(start, end - start);
    if (std::size_t eq = entry.find('=');
        eq != std::string_view::npos && entry.substr(0, eq) == "proxy-ep") {
      proxy = entry.substr(eq + 1);
      break;
    }
    start = end + 1;
  }
  if (!proxy) return std::nullopt;
  // Only a plain host address: no credentials, path beyond "/", query or fragment.
  std::string_view host = *proxy;
  if (host.ends_with('/')) host.remove_suffix(1);
  if (host.empty() || host.find_first_of("/?#@ \\") != std::string_view::npos) return std::nullopt;
  for (char c : host) {
    if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7f) {
      return std::nullopt;
    }
  }
  std::string url = "https://";
  if (host.starts_with("proxy.")) {
    url += "api.";
    url += host.substr(6);
  } else {
    url += host;
  }
  return url;
}

bool copilot_model_route(std::string_view model) {
  std::string lowered(model);
  for (char& c : lowered)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lowered.find("codex") != std::string::npos;
}

void put_copilot_headers(std::string_view token, std::string_view initiator, bool vision,
                         gantry_http::HeaderMap& headers) {
  for (const auto& [name, value] : copilot_headers(token, initiator, vision)) {
    // A value the message layer refuses stays out; the token is the only outside text.
    (void)headers.insert(name, value, name == "authorization");
  }
}

void copilot_completion_envelope(std::string_view token,
                                 const completion::CompletionRequest& request,
                                 gantry_http::HeaderMap& headers) {
  auto initiator = completion::message::copilot_initiator(request.messages);
  put_copilot_headers(token, initiator.initiator, initiator.vision, headers);
}

void copilot_modality_envelope(std::string_view token, gantry_http::HeaderMap& headers) {
  put_copilot_headers(token, "user", false, headers);
}

constexpr openai::DialectHooks copilot_hooks{copilot_default_endpoint, copilot_model_route,
                                             copilot_completion_envelope,
                                             copilot_modality_envelope};

// ---- OpenAI-compatible tables ----

using openai::Dialect;
using openai::Quirks;

constexpr std::string_view deepseek_routes[] = {"/beta/chat/completions"};
constexpr std::string_view llamacpp_routes[] = {"/props",          "/health",   "/slots",
                                                "/metrics",        "/tokenize", "/detokenize",
                                                "/apply-template", "/infill",   "/lora-adapters"};
constexpr openai::FinishPair zai_finishes[] = {
    {"model_context_window_exceeded", FinishReason::Kind::length},
    {"sensitive", FinishReason::Kind::content_filter}};
constexpr openai::ModelWidth mistral_widths[] = {
    {"mistral-embed", 1024, {}},
    {"mistral-embed-2312", 1024, {}},
    {"codestral-embed",
     std::nullopt,
     {openai::Accepted::Range{0, 3072, "to be at most 3072 for Codestral Embed"}}},
    {"codestral-embed-2505",
     std::nullopt,
     {openai::Accepted::Range{0, 3072, "to be at most 3072 for Codestral Embed"}}},
};
constexpr openai::ModelWidth doubleword_widths[] = {
    {"Qwen/Qwen3-Embedding-8B",
     4096,
     {openai::Accepted::Range{32, 4096, "to be between 32 and 4096"}}},
};

template <class F>
constexpr Quirks quirks(F&& change) {
  Quirks q;
  change(q);
  return q;
}

constexpr Dialect make(std::string_view name, std::string_view base_url, std::string_view key_env,
                       std::optional<std::string_view> base_url_env,
                       std::optional<std::string_view> request_id_header, Quirks q) {
  return Dialect{name, base_url, key_env, base_url_env, request_id_header, std::nullopt, q};
}

constexpr std::optional<std::string_view> none = std::nullopt;

const std::array<Dialect, 25> openai_table = {
    make("openai", "https://api.openai.com/v1", "OPENAI_API_KEY", "OPENAI_BASE_URL", "x-request-id",
         quirks([](Quirks& q) {
           q.completion_route = openai::CompletionRoute::responses;
           q.output_cap = openai::OutputCap::openai_reasoning_families;
         })),
    Dialect{"azure.openai", "", "AZURE_API_KEY", "AZURE_ENDPOINT", none,
            openai::AuthAlternative{"AZURE_TOKEN", openai::Auth::bearer}, quirks([](Quirks& q) {
              q.verify_path = "";
              q.transcription_path = "/audio/translations";
              q.auth = openai::Auth::api_key_header;
              q.routing = openai::Routing::azure_deployment;
              q.embedding.sends_model_field = false;
            })},
    make("deepseek", "https://api.deepseek.com", "DEEPSEEK_API_KEY", none, none,
         quirks([](Quirks& q) {
           q.verify_path = "/user/balance";
           q.strict_tools_prefix = "/beta";
           q.root_relative_routes = deepseek_routes;
           q.rewrite = openai::Rewrite::deepseek;
           q.strict_schema = openai::StrictSchema::deepseek;
           q.supports_response_format = false;
           q.reasoning_field = "reasoning_content";
           q.string_content = openai::StringContent::text;
         })),
    make("groq", "https://api.groq.com/openai/v1", "GROQ_API_KEY", none, "x-request-id",
         quirks([](Quirks& q) {
           q.string_content = openai::StringContent::system;
           q.responses.reasoning_ciphertext = false;
         })),
    make("hyperbolic", "https://api.hyperbolic.xyz", "HYPERBOLIC_API_KEY", none, none,
         quirks([](Quirks& q) {
           q.completion_path = "/v1/chat/completions";
           q.embeddings_path = "/v1/embeddings";
           q.models_path = "/v1/models";
           q.image_generation_path = "/v1/image/generation";
           q.audio_generation_path = "/v1/audio/generation";
           q.image_body = openai::ImageBody::hyperbolic;
           q.speech_body = openai::SpeechBody::hyperbolic;
           q.supports_tools = false;
           q.supports_response_format = false;
         })),
    make("mira", "https://api.mira.network", "MIRA_API_KEY", none, none, quirks([](Quirks& q) {
           q.completion_path = "/v1/chat/completions";
           q.models_path = "/v1/models";
           q.verify_path = "/user-credits";
           q.rewrite = openai::Rewrite::mira;
           q.supports_tools = false;
           q.supports_response_format = false;
           q.stream_include_usage = false;
           q.accepts_bare_string_reply = true;
         })),
    make("perplexity", "https://api.perplexity.ai", "PERPLEXITY_API_KEY", none, none,
         quirks([](Quirks& q) {
           q.verify_path = "";
           q.rewrite = openai::Rewrite::perplexity;
           q.supports_tools = false;
           q.supports_response_format = false;
           q.stream_include_usage = false;
         })),
    make("together", "https://api.together.xyz", "TOGETHER_API_KEY", none, none,
         quirks([](Quirks& q) {
           q.completion_path = "/v1/chat/completions";
           q.embeddings_path = "/v1/embeddings";
           q.models_path = "/v1/models";
           q.supports_response_format = false;
           q.embedding.requires_usage = false;
           q.embedding.supports_encoding_format = false;
           q.embedding.supports_user = false;
         })),
    make("huggingface", "https://router.huggingface.co", "HUGGINGFACE_API_KEY", none, none,
         quirks([](Quirks& q) {
           q.completion_path = "/v1/chat/completions";
           q.verify_path = "/api/whoami-v2";
           q.rewrite = openai::Rewrite::hugging_face_router;
           q.image_body = openai::ImageBody::hugging_face;
           q.supports_response_format = false;
           q.model_is_modality_path = true;
         })),
    make("llamacpp", "http://localhost:8080/v1", "LLAMACPP_API_KEY", "LLAMACPP_API_BASE_URL", none,
         quirks([](Quirks& q) {
           q.verify_path = "/props";
           q.root_relative_routes = llamacpp_routes;
           q.rewrite = openai::Rewrite::llama_cpp;
           q.auth = openai::Auth::optional_bearer;
           q.supports_image_tool_results = true;
           q.embedding.dimensions = openai::DimensionsField::ignored;
           q.rerank = openai::RerankQuirks{"/rerank", 1024, true};
         })),
    make("mistral", "https://api.mistral.ai", "MISTRAL_API_KEY", none, "mistral-correlation-id",
         quirks([](Quirks& q) {
           q.completion_path = "/v1/chat/completions";
           q.embeddings_path = "/v1/embeddings";
           q.models_path = "/v1/models";
           q.verify_path = "/v1/models";
           q.transcription_path = "/v1/audio/transcriptions";
           q.rewrite = openai::Rewrite::mistral;
           q.later_system = openai::LaterSystem::leading;
           q.stream_include_usage = false;
           q.embedding.max_documents = 256;
           q.embedding.supports_user = false;
           q.embedding.dimensions = openai::DimensionsField::output_dimension;
           q.embedding.widths = mistral_widths;
         })),
    make("openrouter", "https://openrouter.ai/api/v1", "OPENROUTER_API_KEY", none, none,
         quirks([](Quirks& q) {
           q.verify_path = "/key";
           q.rewrite = openai::Rewrite::open_router;
           q.response_format_with_tools = true;
           q.stream_include_usage = false;
           q.native_finish_reason = true;
           q.accepts_file_ids = false;
           q.transcription_body = openai::TranscriptionBody::input_audio_json;
           q.embedding.requires_usage = false;
           q.responses.system_instructions = openai::SystemInstructions::input_system_messages;
         })),
    make("venice", "https://api.venice.ai/api/v1", "VENICE_API_KEY", "VENICE_BASE_URL", none,
         quirks([](Quirks& q) {
           q.image_generation_path = "/image/generate";
           q.image_body = openai::ImageBody::venice;
         })),
    make("doubleword", "https://api.doubleword.ai/v1", "DOUBLEWORD_API_KEY", "DOUBLEWORD_BASE_URL",
         none, quirks([](Quirks& q) {
           q.reliable_reasoning_count = false;
           q.responses.reasoning_ciphertext = false;
           q.embedding.requires_usage = false;
           q.embedding.supports_encoding_format = false;
           q.embedding.supports_user = false;
           q.embedding.refuse_zero_width = "to be greater than zero";
           q.embedding.widths = doubleword_widths;
         })),
    make("zai", "https://api.z.ai/api/paas/v4", "ZAI_API_KEY", "ZAI_API_BASE", none,
         quirks([](Quirks& q) { q.finishes = zai_finishes; })),
    make("minimax", "https://api.minimax.io/v1", "MINIMAX_API_KEY", "MINIMAX_API_BASE", none,
         quirks([](Quirks& q) {
           q.image_generation_path = "/image_generation";
           q.audio_generation_path = "/t2a_v2";
           q.image_body = openai::ImageBody::minimax;
           q.speech_body = openai::SpeechBody::minimax;
           q.responses.reasoning_ciphertext = false;
         })),
    make("moonshot", "https://api.moonshot.ai/v1", "MOONSHOT_API_KEY", "MOONSHOT_API_BASE", none,
         quirks([](Quirks& q) {
           q.rewrite = openai::Rewrite::moonshot;
           q.supports_response_format = false;
           q.responses.system_role = "developer";
           q.responses.reasoning_ciphertext = false;
         })),
    make("xiaomimimo", "https://api.xiaomimimo.com/v1", "XIAOMI_MIMO_API_KEY",
         "XIAOMI_MIMO_API_BASE", none,
         quirks([](Quirks& q) { q.reasoning_field = "reasoning_content"; })),
    make("cohere", "https://api.cohere.ai/compatibility/v1", "COHERE_API_KEY", none, none,
         Quirks{}),
    make("ollama", "http://localhost:11434/v1", "OLLAMA_API_KEY", none, none, quirks([](Quirks& q) {
           q.rewrite = openai::Rewrite::ollama;
           q.auth = openai::Auth::optional_bearer;
           q.catalog_priced = false;
         })),
    make("opencode", "https://opencode.ai/inference", "OPENCODE_API_KEY", "OPENCODE_BASE_URL", none,
         quirks([](Quirks& q) {
           q.completion_path = "/openai/v1/chat/completions";
           q.models_path = "/v1/models";
           q.verify_path = "";
           q.routes_by_catalog = true;
           q.responses.path = "/openai/v1/responses";
         })),
    make("opencode-go", "https://opencode.ai/inference/go", "OPENCODE_API_KEY",
         "OPENCODE_GO_BASE_URL", none, quirks([](Quirks& q) {
           q.completion_path = "/openai/v1/chat/completions";
           q.models_path = "/v1/models";
           q.verify_path = "";
           q.routes_by_catalog = true;
           q.session_header = "x-opencode-session";
           q.responses.path = "/openai/v1/responses";
         })),
    make("xai", "https://api.x.ai", "XAI_API_KEY", none, "x-request-id", quirks([](Quirks& q) {
           q.completion_path = "/v1/chat/completions";
           q.embeddings_path = "/v1/embeddings";
           q.models_path = "/v1/models";
           q.verify_path = "/v1/api-key";
           q.transcription_path = "/v1/audio/transcriptions";
           q.image_generation_path = "/v1/images/generations";
           q.audio_generation_path = "/v1/tts";
           q.completion_route = openai::CompletionRoute::responses;
           q.image_body = openai::ImageBody::xai;
           q.speech_body = openai::SpeechBody::xai;
           q.responses.path = "/v1/responses";
           q.responses.system_instructions = openai::SystemInstructions::input_system_messages;
           q.responses.contract = openai::Contract::xai;
         })),
    make("chatgpt", "https://chatgpt.com/backend-api/codex", "CHATGPT_ACCESS_TOKEN",
         "CHATGPT_API_BASE", "x-request-id", quirks([](Quirks& q) {
           q.completion_route = openai::CompletionRoute::responses;
           q.output_cap = openai::OutputCap::openai_reasoning_families;
           q.base_url_env_alias = "OPENAI_CHATGPT_API_BASE";
           q.account_id_env = "CHATGPT_ACCOUNT_ID";
           q.default_instructions = "You are ChatGPT, a helpful AI assistant.";
           q.instructions_env = "CHATGPT_DEFAULT_INSTRUCTIONS";
           q.session_header = "session-id";
           q.identity = openai::Identity{"gantry", "CHATGPT_ORIGINATOR", "CHATGPT_USER_AGENT"};
           q.accepts_file_ids = false;
           q.catalog_priced = false;
           q.responses.system_instructions = openai::SystemInstructions::all_instructions;
           q.responses.contract = openai::Contract::codex;
         })),
    make("copilot", "https://api.githubcopilot.com", "GITHUB_COPILOT_API_KEY",
         "GITHUB_COPILOT_API_BASE", "x-request-id", quirks([](Quirks& q) {
           q.hooks = &copilot_hooks;
           q.verify_path = "";
           q.base_url_env_alias = "COPILOT_BASE_URL";
           q.accepts_file_ids = false;
           q.short_lived_key = true;
           q.catalog_priced = false;
           q.embedding.requires_usage = false;
           q.responses.system_instructions = openai::SystemInstructions::input_system_messages;
           q.responses.strict_tools_by_default = true;
         })),
};

// ---- Messages-format table ----

constexpr anthropic::Dialect messages(std::string_view name, std::string_view base_url,
                                      std::string_view key_env, std::string_view base_url_env,
                                      anthropic::Quirks q = {}) {
  return anthropic::Dialect{name, base_url, key_env, base_url_env, "request-id", q};
}

const std::array<anthropic::Dialect, 8> messages_table = {
    messages("anthropic", "https://api.anthropic.com", "ANTHROPIC_API_KEY", "ANTHROPIC_BASE_URL",
             anthropic::Quirks{anthropic::MaxTokens{std::nullopt}, true, false,
                               anthropic::ToolInputStreaming::eager,
                               anthropic::MessagesAuth::api_key, std::nullopt, true, true, true}),
    messages("zai", "https://api.z.ai/api/anthropic", "ZAI_API_KEY", "ZAI_ANTHROPIC_API_BASE"),
    messages("minimax", "https://api.minimax.io/anthropic", "MINIMAX_API_KEY",
             "MINIMAX_ANTHROPIC_API_BASE"),
    messages("moonshot", "https://api.moonshot.ai/anthropic", "MOONSHOT_API_KEY",
             "MOONSHOT_ANTHROPIC_API_BASE",
             anthropic::Quirks{anthropic::MaxTokens{4096}, false, true}),
    messages("xiaomimimo", "https://api.xiaomimimo.com/anthropic", "XIAOMI_MIMO_API_KEY",
             "XIAOMI_MIMO_ANTHROPIC_API_BASE"),
    messages("ollama", "http://localhost:11434", "OLLAMA_API_KEY", "OLLAMA_API_BASE_URL",
             anthropic::Quirks{
                 anthropic::MaxTokens{4096}, false, true, anthropic::ToolInputStreaming::eager,
                 anthropic::MessagesAuth::optional_bearer, std::nullopt, false, false, false}),
    messages("opencode", "https://opencode.ai/inference/anthropic", "OPENCODE_API_KEY",
             "OPENCODE_ANTHROPIC_BASE_URL"),
    messages("opencode-go", "https://opencode.ai/inference/go/anthropic", "OPENCODE_API_KEY",
             "OPENCODE_GO_ANTHROPIC_BASE_URL",
             anthropic::Quirks{anthropic::MaxTokens{4096}, false, false,
                               anthropic::ToolInputStreaming::eager,
                               anthropic::MessagesAuth::api_key, "x-opencode-session"}),
};

const std::array<CatalogOnly, 5>& catalog_only_table() {
  static const std::array<CatalogOnly, 5> table = {
      CatalogOnly{"aws_bedrock", "the separately built package `gantry-bedrock`", true},
      CatalogOnly{"vertexai", "the separately built package `gantry-vertexai`", true},
      CatalogOnly{"gemini-grpc", "the separately built package `gantry-gemini-grpc`", true},
      CatalogOnly{"candle", "the separately built package `gantry-candle`", false},
      CatalogOnly{"voyageai",
                  "the module `gantry_core::providers::voyageai` of the framework's core package, "
                  "which serves embeddings and reranking only",
                  true},
  };
  return table;
}

// ---- declared providers ----

struct DeclaredList {
  std::shared_mutex lock;
  std::vector<std::string> names;
};

DeclaredList& declared_list() {
  static DeclaredList list;
  return list;
}

ProviderId registered(RegisteredDialect dialect) {
  return ProviderId{Registered{std::move(dialect)}};
}

// ---- request ids ----

// wyrand: a fast per-thread generator, seeded once per thread from the clock and the thread.
std::uint64_t next_random() {
  thread_local std::uint64_t state = [] {
    auto ticks =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    auto thread =
        static_cast<std::uint64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
    return std::hash<std::uint64_t>{}(ticks ^ (thread * 0x9E3779B97F4A7C15ull));
  }();
  state += 0xa0761d6478bd642full;
  __uint128_t product = static_cast<__uint128_t>(state) * (state ^ 0xe7037ed1a0b428dbull);
  return static_cast<std::uint64_t>(product >> 64) ^ static_cast<std::uint64_t>(product);
}

}  // namespace

std::span<const openai::Dialect> builtin_openai_dialects() {
  return openai_table;
}
std::span<const anthropic::Dialect> builtin_messages_dialects() {
  return messages_table;
}
std::span<const CatalogOnly> catalog_only_providers() {
  return catalog_only_table();
}

std::optional<openai::Dialect> builtin_openai_dialect(std::string_view provider_id) {
  for (const auto& dialect : openai_table) {
    if (dialect.name == provider_id) return dialect;
  }
  return std::nullopt;
}

std::optional<anthropic::Dialect> builtin_dialects(std::string_view provider_id) {
  for (const auto& dialect : messages_table) {
    if (dialect.name == provider_id) return dialect;
  }
  return std::nullopt;
}

std::optional<ProviderId> provider_defaults(std::string_view provider_id) {
  constexpr std::string_view openai_first[] = {"zai",      "ollama",     "moonshot",
                                               "opencode", "xiaomimimo", "opencode-go"};
  for (std::string_view id : openai_first) {
    if (id == provider_id) return registered(*builtin_openai_dialect(provider_id));
  }
  if (provider_id == "minimax") return registered(*builtin_dialects("minimax"));
  if (auto dialect = builtin_openai_dialect(provider_id)) return registered(*dialect);
  if (auto dialect = builtin_dialects(provider_id)) return registered(*dialect);
  if (provider_id == gemini_provider_id) return registered(Gemini{});
  for (const CatalogOnly& only : catalog_only_table()) {
    if (only.vendor == provider_id) return ProviderId{only};
  }
  DeclaredList& list = declared_list();
  std::shared_lock lock(list.lock);
  for (const std::string& name : list.names) {
    if (name == provider_id) return ProviderId{Declared{name}};
  }
  return std::nullopt;
}

void declare_provider(std::string_view name) {
  DeclaredList& list = declared_list();
  std::unique_lock lock(list.lock);
  for (const std::string& known : list.names) {
    if (known == name) return;
  }
  list.names.emplace_back(name);
}

std::vector<std::string> declared_providers() {
  DeclaredList& list = declared_list();
  std::shared_lock lock(list.lock);
  return list.names;
}

std::vector<std::string> selections_of(std::string_view provider_id) {
  std::vector<std::string> out;
  std::string id(provider_id);
  for (const auto& dialect : openai_table) {
    if (dialect.name == provider_id) out.push_back(id + "/openai");
  }
  for (const auto& dialect : messages_table) {
    if (dialect.name == provider_id) out.push_back(id + "/anthropic");
  }
  if (provider_id == gemini_provider_id) out.push_back(id + "/gemini");
  return out;
}

std::string random_request_id() {
  static constexpr char alphabet[] =
      "_-0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string id(21, '_');
  for (char& c : id)
    c = alphabet[next_random() >> 58];
  return id;
}

std::vector<std::pair<std::string, std::string>> copilot_headers(std::string_view token,
                                                                 std::string_view initiator,
                                                                 bool vision) {
  std::vector<std::pair<std::string, std::string>> headers = {
      {"authorization", "Bearer " + std::string(token)},
      {"copilot-integration-id", "vscode-chat"},
      {"editor-version", "vscode/1.107.0"},
      {"editor-plugin-version", "copilot-chat/0.35.0"},
      {"user-agent", "GitHubCopilotChat/0.35.0"},
      {"openai-intent", "conversation-panel"},
      {"x-github-api-version", "2025-04-01"},
      {"x-request-id", random_request_id()},
      {"x-vscode-user-agent-library-version", "electron-fetch"},
      {"X-Initiator", std::string(initiator)},
  };
  if (vision) headers.emplace_back("copilot-vision-request", "true");
  return headers;
}

}  // namespace gantry_core::catalog
