// The user's settings file, "settings.json" in the roaming data folder: the harness chosen last,
// each harness's choices, the favourite models and the web search switch.
//
// Every user loads the whole record, changes what it needs and saves it again; a key this file
// does not know is gone after the next save. The file is written as
//
//   {
//     "harness": "codex",
//     "choices": {
//       "corvella": {},
//       "codex": {
//         "model": "gpt-5",
//         "max_steps": 40
//       }
//     },
//     "favorites": [
//       "openrouter:z-ai/glm-4.6"
//     ],
//     "web": false
//   }
//
// through a temporary file in the same folder that is flushed and renamed over the old one, so a
// save cut short never leaves a broken file (which would read as the defaults, every choice gone).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/harness/harness.h"

namespace corvella::agent::account {

// The choices for one harness, as the model picker sets them.
using Choice = harness::HarnessChoice;

struct Saved {
  std::optional<std::uint8_t> harness;     // the harness kind chosen last
  std::map<std::uint8_t, Choice> choices;  // by harness kind, in kind order
  std::vector<std::string> favorites;      // "<harness id>:<model id>", in the order added
  std::optional<bool> web;                 // none means on
  bool developer = false;                  // the command-line agents' harnesses may be chosen
  bool operator==(const Saved&) const = default;
};

inline constexpr std::string_view settings_file_name = "settings.json";
inline constexpr std::string_view appdata_not_set_text = "saving settings: APPDATA is not set";

// The add-in's roaming data folder: APPDATA joined with "Corvella". Empty when APPDATA is not
// set, or is not an absolute folder: a relative one would put the user's settings under
// whatever folder PowerPoint happens to run in.
std::filesystem::path roaming_data_folder();

// The settings of `folder`; every failure (and an empty folder) gives the defaults, unreported.
Saved load_settings(const std::filesystem::path& folder);
// The settings read from a file's bytes, or why not (the loader drops the reason).
std::expected<Saved, std::string> read_settings(std::string_view bytes);
// The file's text for `saved`.
std::string write_settings(const Saved& saved);
// Writes `saved` to `folder`, creating it (0700) when missing; the failure is "saving
// settings: " and the system's text, or `appdata_not_set_text` for an empty folder.
std::expected<void, std::string> save_settings(const std::filesystem::path& folder,
                                               const Saved& saved);
// Writes `text` as `folder`/`name` (the folder made private, 0700, with its missing parents)
// through a new private file beside it, flushed and renamed over the old one, so that a write
// that stops halfway leaves the old file whole; the failure is the system's text.
std::expected<void, std::string> replace_private_file(const std::filesystem::path& folder,
                                                      std::string_view name, std::string_view text);

}  // namespace corvella::agent::account
