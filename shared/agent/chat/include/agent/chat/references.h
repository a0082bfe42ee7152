// Slide and shape references as agents write them in their tool calls, read into values.
//
//   slide: 3, "3", "+3" -> position 3;  "s268" -> id 268;  null, "", "current" -> current slide
//   shape: "s268:7"     -> slide id 268, shape id 7
//
// A reference that does not read is refused with a sentence that tells the agent the accepted
// forms and quotes what it gave.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "agent/tools/arguments.h"
#include "json/json.h"

namespace corvella::agent {

struct ShapeRef {
  std::int32_t slide_id = 0;
  std::int32_t shape_id = 0;
  bool operator==(const ShapeRef&) const = default;
};

// A JSON null, number or string read as a slide. A number must be a whole number within the
// signed 32-bit range: a larger one would otherwise name the slide of its low bits, a slide the
// agent never named. The refusal quotes the value as compact JSON, as given.
std::expected<SlideRef, std::string> parse_slide_ref(const json::Value& value);

// A text "s<slide id>:<shape id>" read as a shape; the refusal quotes the text as given.
std::expected<ShapeRef, std::string> parse_shape_ref(std::string_view text);

}  // namespace corvella::agent
