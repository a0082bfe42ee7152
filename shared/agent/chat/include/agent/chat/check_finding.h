// A finding of the template check, as the chat writes it into tool answers: the check's own
// record (platform/windows/check), under the names the chat code uses.
#pragma once

#include <variant>

#include "check/template_check.h"

namespace corvella::agent {

// Each finding is listed under the label of its kind ("Font", "Color", "Title position",
// "Off the slide").
using windows::CheckKind;

// What fixing a finding does; off-slide findings have none.
using NoFix = std::monostate;
using windows::CheckFix;
using windows::ColorFix;
using windows::FontFix;
using windows::TitleBoxFix;

using windows::CheckFinding;

}  // namespace corvella::agent
