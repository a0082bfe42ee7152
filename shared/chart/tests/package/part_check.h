// A small structural check of a chart part for the writer's own tests: well-formed XML, axis ids
// used and defined, unique series indices, points below their counts and no non-finite tokens.
#pragma once

#include <expat.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace chart::testing_check {

// Whether a written part (or a piece of one) holds `what` anywhere.
inline bool has(const std::string& text, std::string_view what) {
  return text.find(what) != std::string::npos;
}

// The handlers fill the lists during the parse; check_part then sets well_formed and error and
// adds the axis and index problems. used_axes is a multiset, so an id shared by several chart
// groups is kept once per use.
struct PartFacts {
  bool well_formed = false;
  std::string error;
  std::vector<std::string> problems;
  std::multiset<std::string> used_axes;     // axId inside chart groups
  std::set<std::string> defined_axes;       // first axId of each axis element
  std::vector<std::string> series_indices;  // c:ser/c:idx
  std::vector<std::string> formulas;        // c:f texts
  std::vector<std::string> label_positions;
};

namespace detail {

// Shared by the three handlers through expat's user data pointer. stack holds the names of the
// open elements, outermost first, and text the characters read since the last tag.
struct State {
  PartFacts facts;
  std::vector<std::string> stack;
  std::vector<long> counts;  // ptCount of the open caches
  std::string text;
  bool axis_first = false;
};

// Expat passes attributes as one flat array of name, value, name, value, ended by a null pointer.
// The result is null when the name is missing, and otherwise points into expat's memory, valid
// only during the callback.
inline const char* attr(const XML_Char** atts, const char* name) {
  for (int i = 0; atts[i] != nullptr; i += 2) {
    if (std::string(atts[i]) == name) return atts[i + 1];
  }
  return nullptr;
}

// The parser does no namespace processing, so names are compared with their prefix as written.
inline bool is_axis(const std::string& name) {
  return name == "c:catAx" || name == "c:valAx" || name == "c:dateAx" || name == "c:serAx";
}

inline void start(void* data, const XML_Char* name, const XML_Char** atts) {
  auto& s = *static_cast<State*>(data);
  const std::string element(name);
  for (int i = 0; atts[i] != nullptr; i += 2) {
    const std::string value(atts[i + 1]);
    if (value.find("inf") != std::string::npos || value.find("nan") != std::string::npos) {
      if (std::string(atts[i]) == "val") s.facts.problems.push_back("non-finite " + value);
    }
  }
  // Read before this element is pushed at the end of the handler; after that, back() would be the
  // element itself.
  const std::string parent = s.stack.empty() ? "" : s.stack.back();
  if (element == "c:axId") {
    const char* v = attr(atts, "val");
    if (is_axis(parent)) {
      // Only the first axId directly inside an axis element defines the axis. The flag is raised
      // when the axis opens and lowered here.
      if (s.axis_first) {
        s.facts.defined_axes.insert(v);
        s.axis_first = false;
      }
    } else {
      s.facts.used_axes.insert(v);
    }
  }
  if (is_axis(element)) s.axis_first = true;
  if (element == "c:idx" && parent == "c:ser") s.facts.series_indices.push_back(attr(atts, "val"));
  if (element == "c:dLblPos") s.facts.label_positions.push_back(attr(atts, "val"));
  if (element == "c:ptCount") s.counts.back() = std::stol(attr(atts, "val"));
  if (element == "c:numCache" || element == "c:strCache" || element == "c15:dlblRangeCache") {
    // -1 stands for a count not read yet, so a point that comes before its ptCount is reported
    // too. With ptCount 3, idx 0 to 2 pass and idx 3 is reported.
    s.counts.push_back(-1);
  }
  if (element == "c:pt" && !s.counts.empty()) {
    const long idx = std::stol(attr(atts, "idx"));
    if (idx >= s.counts.back()) s.facts.problems.push_back("point beyond its count");
  }
  s.stack.push_back(element);
  s.text.clear();
}

inline void end(void* data, const XML_Char* name) {
  auto& s = *static_cast<State*>(data);
  const std::string element(name);
  if (element == "c:v" &&
      (s.text.find("inf") != std::string::npos || s.text.find("nan") != std::string::npos)) {
    // A category text may hold these letters; only numeric caches are checked.
    if (std::find(s.stack.begin(), s.stack.end(), "c:numCache") != s.stack.end()) {
      s.facts.problems.push_back("non-finite value " + s.text);
    }
  }
  if (element == "c:f") s.facts.formulas.push_back(s.text);
  if (element == "c:numCache" || element == "c:strCache" || element == "c15:dlblRangeCache") {
    s.counts.pop_back();
  }
  s.stack.pop_back();
  s.text.clear();
}

// Expat may deliver one run of text in several calls, so the pieces are appended; start and end
// clear them.
inline void text(void* data, const XML_Char* chars, int length) {
  static_cast<State*>(data)->text.append(chars, static_cast<std::size_t>(length));
}

}  // namespace detail

// Malformed XML shows in well_formed and error, not in problems; the lists then hold what was read
// before the error.
inline PartFacts check_part(const std::string& part) {
  detail::State state;
  XML_Parser parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(parser, &state);
  XML_SetElementHandler(parser, detail::start, detail::end);
  XML_SetCharacterDataHandler(parser, detail::text);
  state.facts.well_formed =
      XML_Parse(parser, part.data(), static_cast<int>(part.size()), 1) == XML_STATUS_OK;
  if (!state.facts.well_formed) state.facts.error = XML_ErrorString(XML_GetErrorCode(parser));
  XML_ParserFree(parser);
  PartFacts facts = std::move(state.facts);
  // With used ids 1 and 2 and defined ids 1 and 3, this loop reports 2 and the next one reports 3.
  for (const std::string& used : facts.used_axes) {
    if (!facts.defined_axes.contains(used)) facts.problems.push_back("axis not defined " + used);
  }
  for (const std::string& defined : facts.defined_axes) {
    if (!facts.used_axes.contains(defined)) facts.problems.push_back("axis not used " + defined);
  }
  std::set<std::string> unique(facts.series_indices.begin(), facts.series_indices.end());
  if (unique.size() != facts.series_indices.size()) facts.problems.push_back("repeated c:idx");
  return facts;
}

}  // namespace chart::testing_check
