// OpenRouter's public model list: every model that can call tools, fetched in the background at
// most once every ten minutes after a success, kept in the process's model cache
// (`ModelsCache`, agent/account/models.h) and in "models.json" in the add-in's data folder.
//
//   GET <CORVELLA_OPENROUTER_URL, else https://openrouter.ai>/api/v1/models     (no key)
//     {"data":[{"id":"acme/x","name":"Acme: Model X","context_length":200000,
//               "pricing":{"prompt":"0.000003"},"supported_parameters":["tools"],
//               "architecture":{"input_modalities":["text","image"]},
//               "reasoning":{"supported_efforts":["high","low"]}}]}
//
//   openrouter_refresh_models(folder);   // UI thread: returns at once
//
// The refresh job "corvella-models" builds its own runtime, fetches (15 s, at most 32 MiB of
// answer), writes the file through a temporary file renamed over the old one, stores the list or
// the error under the cache's lock, clears the running mark, sets the changed mark and wakes the
// pane.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "agent/harness/harness.h"
#include "json/json.h"

namespace corvella::agent::jobs {

inline constexpr std::string_view models_thread_name = "corvella-models";
inline constexpr std::string_view openrouter_default_url = "https://openrouter.ai";
inline constexpr std::string_view openrouter_models_path = "/api/v1/models";
inline constexpr std::size_t openrouter_body_limit = std::size_t{32} << 20;
inline constexpr std::chrono::seconds openrouter_refresh_interval{600};

// The effort ids in their fixed order.
inline constexpr std::string_view effort_order[] = {"minimal", "low",   "medium",
                                                    "high",    "xhigh", "max"};
// A model's effort ids in the fixed order, unknown ids dropped and duplicates collapsed.
std::vector<std::string> normalize_efforts(const std::vector<std::string>& efforts);

// OpenRouter's API host: CORVELLA_OPENROUTER_URL when set (without trailing "/"), else
// `openrouter_default_url`.
std::string openrouter_base_url();

// One element of the list as a model row, or none when the element is skipped (not an object,
// no "tools" in `supported_parameters`, no id, or an id ending with ":batch").
std::optional<harness::ModelEntry> deserialize_openrouter_model(const json::Value& element);

// The request: the rows of the list, or why not.
asio::awaitable<std::expected<std::vector<harness::ModelEntry>, std::string>>
fetch_openrouter_models();

// Starts the refresh unless one succeeded less than 600 s ago (on the monotonic clock) or one
// runs. Never fails visibly.
void openrouter_refresh_models(const std::filesystem::path& folder);
// The refresh job's body, on its own thread.
void refresh_openrouter_models(const std::filesystem::path& folder);

// Writes "models.json" into `folder` (made with its parents) through a temporary file, flushed
// and renamed over the old one; the failure is the file system's text.
std::expected<void, std::string> write_models_file(const std::filesystem::path& folder,
                                                   const std::vector<harness::ModelEntry>& models);

// The monotonic clock of the throttle (tests put their own in; empty restores the default).
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;
void set_openrouter_clock(MonotonicClock clock);
// How the job's thread is started (tests; empty: `spawn_job`).
using ModelsJobStarter = std::function<bool(std::filesystem::path folder)>;
void set_models_job_starter(ModelsJobStarter starter);

}  // namespace corvella::agent::jobs
