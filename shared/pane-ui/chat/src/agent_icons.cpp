// The six agents' icons: our own drawings, in the view boxes the agent list expects.
#include <QByteArray>

#include <array>

#include "pane_ui/chat_view.hpp"
#include "pane_ui/icons.h"

namespace pane_ui {
namespace {

// One entry of the table below, whose position there is the agent's kind: kind 2 reads the third
// entry, so moving an entry gives its kind another name and drawing.
struct AgentIcon {
  // Both views point at string literals, which live as long as the program, so a view handed out
  // never dangles.
  std::string_view name;
  std::string_view svg;
  // agent_choice copies this one flag into both `own_colours` and `has_step_limit`, so changing it
  // for an agent also changes whether its mark is tinted.
  bool has_step_limit;
};

// Harness kinds 0 to 5.
constexpr std::array<AgentIcon, 6> agent_icons = {{
    {"Corvella",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 2084 2084">)svg"
     R"svg(<rect x="84" y="84" width="1916" height="1916" rx="420" fill="#0F6B66"/>)svg"
     R"svg(<path d="M1490 700a600 600 0 1 0 0 684l-230-150a330 330 0 1 1 0-384z" fill="#FFFFFF"/>)svg"
     R"svg(</svg>)svg",
     true},
    {"OpenRouter",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1024 730">)svg"
     R"svg(<path d="M40 365h260c120 0 160-250 300-250h150" stroke="#6566F1" stroke-width="90" )svg"
     R"svg(fill="none"/><path d="M300 365c120 0 160 250 300 250h150" stroke="#6566F1" )svg"
     R"svg(stroke-width="90" fill="none"/><path d="M740 20l260 95-260 95z" fill="#6566F1"/>)svg"
     R"svg(<path d="M740 520l260 95-260 95z" fill="#6566F1"/></svg>)svg",
     true},
    {"Claude Code",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 248 248">)svg"
     R"svg(<g fill="#D97757" transform="translate(124 124)">)svg"
     R"svg(<path d="M-10-110h20l-4 90h-12z"/><path d="M-10-110h20l-4 90h-12z" )svg"
     R"svg(transform="rotate(45)"/><path d="M-10-110h20l-4 90h-12z" transform="rotate(90)"/>)svg"
     R"svg(<path d="M-10-110h20l-4 90h-12z" transform="rotate(135)"/>)svg"
     R"svg(<path d="M-10-110h20l-4 90h-12z" transform="rotate(180)"/>)svg"
     R"svg(<path d="M-10-110h20l-4 90h-12z" transform="rotate(225)"/>)svg"
     R"svg(<path d="M-10-110h20l-4 90h-12z" transform="rotate(270)"/>)svg"
     R"svg(<path d="M-10-110h20l-4 90h-12z" transform="rotate(315)"/>)svg"
     R"svg(<circle r="26"/></g></svg>)svg",
     true},
    {"Codex",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 320 320">)svg"
     R"svg(<path d="M160 20l121 70v140l-121 70-121-70V90z" fill="none" stroke="#111111" )svg"
     R"svg(stroke-width="28" stroke-linejoin="round"/>)svg"
     R"svg(<path d="M110 130l40 30-40 30M170 195h45" fill="none" stroke="#111111" )svg"
     R"svg(stroke-width="24" stroke-linecap="round" stroke-linejoin="round"/></svg>)svg",
     false},
    {"GitHub Copilot",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)svg"
     // The eyes are holes in the head, not white on it: a tinted mark keeps them.
     R"svg(<path fill-rule="evenodd" fill="#24292F" d="M12 4C7 4 3 7 3 11v5c0 2 4 4 9 4s9-2 )svg"
     R"svg(9-4v-5c0-4-4-7-9-7zM8 9h1a2 2 0 0 1 2 2v1a2 2 0 0 1-2 2H8a2 2 0 0 1-2-2v-1a2 2 0 0 )svg"
     R"svg(1 2-2zM15 9h1a2 2 0 0 1 2 2v1a2 2 0 0 1-2 2h-1a2 2 0 0 1-2-2v-1a2 2 0 0 1 2-2z"/>)svg"
     R"svg(</svg>)svg",
     false},
    {"OpenCode",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="128 96 256 320">)svg"
     R"svg(<path d="M160 128h192v256H160z" fill="none" stroke="#211E1E" stroke-width="40"/>)svg"
     // The inner square is the mark's own colour, faint: a tint keeps it lighter than the frame.
     R"svg(<path d="M200 208h112v96H200z" fill="#211E1E" fill-opacity="0.22"/></svg>)svg",
     false},
}};

}  // namespace

// A kind past the table gives an empty view rather than an error, so callers can tell an unknown
// agent by `empty()`. The text is the literal itself, not a copy.
std::string_view agent_icon_svg(std::uint8_t kind) {
  return kind < agent_icons.size() ? agent_icons[kind].svg : std::string_view();
}

// Builds the choice for one agent and registers its drawing on the way, so the icon name in the
// result already has its picture when the caller uses it. A kind of 6 or more gives nullopt and
// registers nothing.
std::optional<AgentChoice> agent_choice(std::uint8_t kind) {
  if (kind >= agent_icons.size()) return std::nullopt;
  const AgentIcon& icon = agent_icons[kind];
  AgentChoice choice;
  // The name is made from the kind, not from the agent's name: kind 2 becomes "agent/2". Calling
  // again for the same kind registers the same drawing under the same name.
  choice.icon = QStringLiteral("agent/%1").arg(kind);
  // The length is passed along because a string_view carries its own size; the QByteArray made
  // here is a copy of the literal's bytes.
  register_icon(choice.icon, QByteArray(icon.svg.data(), static_cast<qsizetype>(icon.svg.size())));
  choice.name = QString::fromUtf8(icon.name.data(), static_cast<qsizetype>(icon.name.size()));
  // The three drawn in colour keep them; the others are plain marks the button tints.
  choice.own_colours = icon.has_step_limit;
  choice.has_step_limit = icon.has_step_limit;
  return choice;
}

}  // namespace pane_ui
