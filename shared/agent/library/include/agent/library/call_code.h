// The code the runner takes to draw a library component: its sample arguments as Python
// literals, and the rule for the title-only layout of the slide that receives the graphic.
//
//   from components import agenda
//   agenda(items=[{"title": "Title 1"}, {"title": "Title 2"}])
#pragma once

#include <string>

#include "agent/library/catalogue.h"
#include "json/json.h"
#include "template/template_index.h"

namespace corvella::agent {

// A Python literal of the same value: None, True, False, integers, doubles in their shortest
// round-trip form (0.5, 100.0, 1e+16), strings with JSON's escapes, lists and dicts in order.
std::string python_literal(const json::Value& value);

// The two lines that draw `size` of `look` of `component`, each ended by a line feed.
std::string component_call_code(const LibraryComponent& component, const LibraryLook& look,
                                const LibrarySize& size);

// Whether the layout is the template's title-only layout: named "title only" in any ASCII case,
// or of the layout type "titleOnly".
bool matches_title_only_layout(const templates::Layout& layout);

}  // namespace corvella::agent
