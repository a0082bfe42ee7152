// How a session is described to lists of sessions: its title, the request to run another
// session, and the short labels that follow the title in a session's line.
//
// A label is an entity of its own carrying `ResumeLabel`: its producer spawns it once and keeps
// its text current, writing only when tag or text differs so that an unchanged label is never
// marked changed. Session lists show the labels after the title, ordered by tag; an empty text or
// a disabled entity leaves a label out. None of these is saved through the session log.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ecs/ecs.h"

namespace gantry_basics::sessions {

// What the session is listed as: its `/name` when set, else the start of the first typed message.
struct SessionTitle {
  static constexpr std::string_view type_path = "gantry_basics::sessions::SessionTitle";
  std::optional<std::string> name;
  std::string typed;
  bool operator==(const SessionTitle&) const = default;
};

// Run another session: the one with this id or name, or a new one when absent.
struct SwitchSession {
  static constexpr std::string_view type_path = "gantry_basics::sessions::SwitchSession";
  std::optional<std::string> session;
  bool operator==(const SwitchSession&) const = default;
};

// One part of a session's line in a session list.
struct ResumeLabel {
  static constexpr std::string_view type_path = "gantry_basics::sessions::ResumeLabel";
  std::string tag;
  std::string text;
  bool operator==(const ResumeLabel&) const = default;
};

// Replaces `label` by tag and text when either differs (byte for byte); an equal label is left
// untouched and not marked changed. True when it wrote.
bool write_label(ecs::Mut<ResumeLabel>& label, std::string_view tag, std::string_view text);

// Registers the session and agent-list records (this header and sessions/agents.h) in the app's
// type registry, and the column relationship. Registering twice changes nothing.
void register_session_types(ecs::App& app);

}  // namespace gantry_basics::sessions

template <>
struct ecs::Reflect<gantry_basics::sessions::SessionTitle> {
  static void describe(TypeBuilder<gantry_basics::sessions::SessionTitle>& type);
};
template <>
struct ecs::Reflect<gantry_basics::sessions::SwitchSession> {
  static void describe(TypeBuilder<gantry_basics::sessions::SwitchSession>& type);
};
template <>
struct ecs::Reflect<gantry_basics::sessions::ResumeLabel> {
  static void describe(TypeBuilder<gantry_basics::sessions::ResumeLabel>& type);
};
