// OpenRouter's model list as the add-in caches it, the harness ids in JSON, and the harness setup
// a chat starts with.
//
// "models.json" in the roaming data folder holds one compact array of model rows, written by the
// model list refresh and read here at most once per process:
//
//   [{"harness":"openrouter","id":"z-ai/glm-4.6","name":"GLM 4.6","maker":"Z.ai","note":"",
//     "window":200000,"price":0.5,"images":false,"efforts":["low","high"]}]
//
// The cache sits behind one lock; callers get copies. A file that does not decode counts as an
// empty list: the picker then says the models are loading until the refresh stores a list.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/account/settings.h"
#include "agent/harness/harness.h"
#include "json/json.h"

namespace corvella::agent::account {

using ModelInfo = harness::ModelEntry;
using HarnessSetup = harness::AgentChoice;

inline constexpr std::uint8_t corvella_kind = 0;
inline constexpr std::uint8_t openrouter_kind = 1;

inline constexpr std::string_view models_file_name = "models.json";
inline constexpr std::string_view openrouter_entry_name = "openrouter";
inline constexpr std::string_view openrouter_default_model = "deepseek/deepseek-v4.1-flash-1017";
inline constexpr std::string_view models_loading_text = "Loading OpenRouter's models\u2026";
inline constexpr std::string_view models_failed_text = "The model list couldn't be loaded: ";

// The text id of a kind ("corvella" ... "opencode"); kinds above 5 are OpenCode's.
std::string_view harness_id_text(std::uint8_t kind);
// Reads a JSON string naming a harness; any other text fails with "unknown harness `x`, expected
// one of corvella, claude-code, ...".
json::Result<std::uint8_t> harness_id_of(json::Reader& reader);

// The rows of a "models.json" text, or why not.
std::expected<std::vector<ModelInfo>, std::string> read_models_json(std::string_view bytes);
// The compact form the refresh writes: all nine keys, a price that is not finite as null.
std::string write_models_json(const std::vector<ModelInfo>& models);

// The process's OpenRouter model cache.
struct ModelsCache {
  std::optional<std::vector<ModelInfo>> models;  // none until first loaded or fetched
  std::optional<std::string> error;              // why the last refresh failed
  // The monotonic instant of the last successful refresh (the throttle's start).
  std::optional<std::chrono::steady_clock::time_point> fetched_at;
};
// Runs `change` on the cache under its lock (the refresh stores its list through it).
void with_models_cache(const std::function<void(ModelsCache&)>& change);
// Set while a refresh runs; set when a refresh stored a list (taken by the OpenRouter harness).
std::atomic<bool>& models_refreshing();
std::atomic<bool>& models_changed();

struct CachedModels {
  std::vector<ModelInfo> models;
  std::string status;  // empty when `models` is not
};
// A copy of the cached list, read from `folder`'s "models.json" on the first call.
CachedModels load_models_cache(const std::filesystem::path& folder);

// One harness's choice: its entry, or the defaults; for OpenRouter a blank model becomes
// `openrouter_default_model`.
Choice choice_for(const std::array<Choice, harness::harness_kind_count>& choices,
                  std::uint8_t kind);

// Reads the OpenRouter key for the setup; none when the store cannot be reached, has no entry or
// holds an empty text. Empty (the default) reads the credential entry "openrouter" under the
// credential lock; tests put their own in.
using OpenRouterKeyReader = std::function<std::optional<std::string>()>;
void set_openrouter_key_reader(OpenRouterKeyReader reader);

// The setup of the settings in `folder` and the stored OpenRouter key: web on and the own agent
// when the settings say nothing.
HarnessSetup harness_choices(const std::filesystem::path& folder);

// Drops the cache and the flags (tests).
void reset_models_cache_for_tests();

}  // namespace corvella::agent::account
