// A finding of the template check, as the chat writes it into tool answers.
//
// The check itself (platform/windows/check) finds which shapes depart from the deck's template
// and how each can be fixed; `chat_check_finding` turns its finding into this record, with the
// fields the chat reads.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "check/template_check.h"

namespace corvella::agent {

// Each finding is listed under the label of its kind ("Font", "Color", "Title position",
// "Off the slide").
enum class CheckKind : std::uint8_t { font, color, title_position, off_the_slide };

// What fixing a finding does. Off-slide findings have no fix.
struct NoFix {
  bool operator==(const NoFix&) const = default;
};
struct FontFix {
  std::string font;   // exactly as the shape uses it
  bool body = false;  // the replacement is the body font, not the heading font
  bool operator==(const FontFix&) const = default;
};
struct ColorFix {
  std::string color;      // exactly as the shape uses it
  std::uint8_t slot = 1;  // the nearest theme colour, 1 to 10
  float brightness = 0;   // of the nearest shade, -1 to 1
  std::uint8_t area = 0;  // 0 fill, 1 outline, 2 text colour
  bool operator==(const ColorFix&) const = default;
};
struct TitleBoxFix {
  float left = 0, top = 0, width = 0, height = 0;  // the layout placeholder's frame, in points
  bool operator==(const TitleBoxFix&) const = default;
};
using CheckFix = std::variant<NoFix, FontFix, ColorFix, TitleBoxFix>;

struct CheckFinding {
  std::string shape_name;
  std::string message;  // the sentence shown to the user and to agents
  CheckFix fix;
  std::uint64_t slide_number = 0;  // 1-based
  std::uint32_t slide_id = 0;
  std::uint32_t shape_id = 0;
  CheckKind kind = CheckKind::font;
  bool operator==(const CheckFinding&) const = default;
};

// The check's finding as the chat writes it.
CheckFinding chat_check_finding(const windows::CheckFinding& finding);

}  // namespace corvella::agent
