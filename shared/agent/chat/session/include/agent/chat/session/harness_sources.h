// What the chat's harness preparation reads besides the session, and the system prompt it gives
// every harness.
//
// The add-in reads the stored account, the settings and the process's harness table; tests put
// their own sources in:
//
//   set_chat_harness_sources({.sign_in_token = [] { return std::optional<std::string>("t"); },
//                             .harness_of = [&](std::uint8_t) -> const Harness& { return fake; }});
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/harness/harness.h"
#include "agent/tools/reference_docs.h"

namespace corvella::agent {

class ChatStore;

struct ChatHarnessSources {
  // The token of the stored sign-in; none when nobody is signed in (`load_account`).
  std::function<std::optional<std::string>()> sign_in_token;
  // The user's harness choices (`harness_choices` of the roaming data folder).
  std::function<harness::AgentChoice()> choices;
  // The developer setting: off, every chat runs on the built-in agent.
  std::function<bool()> developer;
  // The harness of a kind (the process's table).
  std::function<const harness::Harness&(std::uint8_t kind)> harness_of;
  // The harness a saved chat continues with, or none (`chat_harness`).
  std::function<const harness::Harness*(ChatStore& store, std::string_view chat_id)> saved_harness;
};

// Puts sources in; each empty member reads the add-in's own. Called on the UI thread.
void set_chat_harness_sources(ChatHarnessSources sources);

// The system prompt: the base text trimmed, then "## Reference", the placeholder roles and the
// skills block naming each document of `docs` in order.
std::string chat_system_prompt(const std::vector<ReferenceDoc>& docs = reference_docs());

// "This chat ran on {}, which needs the developer setting. Start a new chat to go on."
std::string developer_setting_text(std::uint8_t kind);

}  // namespace corvella::agent
