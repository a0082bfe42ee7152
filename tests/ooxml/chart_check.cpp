// The chart-part check. The child order of each chart element is transcribed from the sequences
// of the DrawingML chart schema (ECMA-376 Part 1, §21.2): each entry lists the element's
// children in schema order; alternatives of one choice share a slot ("c:crosses|c:crossesAt"),
// a trailing "*" marks a slot that may repeat.
#include "chart_check.h"

#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include <expat.h>
#include <zip.h>

namespace corvella::ooxml {

namespace {

// One element of the parsed tree. Children are held through unique_ptr, so a node keeps its
// address while the parent's vector grows, which the raw parent pointers rely on. Whitespace
// between child elements also lands in text, so text is meaningful only for leaf elements such as
// c:f and c:v.
struct Node {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attrs;
  std::vector<std::unique_ptr<Node>> children;
  std::string text;
  Node* parent = nullptr;

  // Returns null when the attribute is absent. The pointer leads into the tree and is valid only
  // as long as the Parse that owns it.
  const std::string* attr(std::string_view key) const {
    for (const auto& [k, v] : attrs)
      if (k == key) return &v;
    return nullptr;
  }
  // Looks at direct children only and returns the first match, or null; a repeated child is
  // reported by Checker::order, not here.
  const Node* child(std::string_view key) const {
    for (const auto& c : children)
      if (c->name == key) return c.get();
    return nullptr;
  }
};

// The state shared by the Expat callbacks. root is a nameless node above the document element, so
// the element callbacks need no special case for the first element. at points into the object
// itself, so a Parse must stay where it was built; parse() therefore hands it around by
// unique_ptr.
struct Parse {
  Node root;
  Node* at = &root;
};

// Opens an element: the new node is attached under the current one and becomes the current one
// until its on_end.
void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** attrs) {
  auto* p = static_cast<Parse*>(data);
  auto node = std::make_unique<Node>();
  node->name = name;
  node->parent = p->at;
  // Expat passes names and values alternating in one array closed by a null pointer, hence the
  // step of two.
  for (int i = 0; attrs[i] != nullptr; i += 2)
    node->attrs.emplace_back(attrs[i], attrs[i + 1]);
  // Taken before the move, since node is null once the vector owns the element.
  Node* raw = node.get();
  p->at->children.push_back(std::move(node));
  p->at = raw;
}
void XMLCALL on_end(void* data, const XML_Char*) {
  auto* p = static_cast<Parse*>(data);
  // Expat reports ends only for matching starts, so this climbs at most back to the nameless root,
  // whose own parent is null.
  p->at = p->at->parent;
}
void XMLCALL on_text(void* data, const XML_Char* text, int length) {
  // Expat may split one run of text over several calls and does not terminate it with a null, so
  // the pieces are appended by length.
  static_cast<Parse*>(data)->at->text.append(text, static_cast<std::size_t>(length));
}

// Parses without namespace processing: the writer's prefixes (c:, a:, r:) are part of what is
// checked.
std::unique_ptr<Parse> parse(std::string_view xml, std::vector<std::string>& problems,
                             std::string_view what) {
  // Returns null after adding one problem, prefixed with what, if the text is not well-formed;
  // otherwise the caller owns the tree. Callers have to test for null before they touch root.
  auto p = std::make_unique<Parse>();
  // Naming the encoding here makes Expat use UTF-8 whatever the XML declaration says.
  XML_Parser parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(parser, p.get());
  XML_SetElementHandler(parser, on_start, on_end);
  XML_SetCharacterDataHandler(parser, on_text);
  // The final 1 marks the text as complete, so a document cut off in the middle is an error and
  // not a wait for more input.
  if (XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_ERROR) {
    std::ostringstream out;
    // The error code and the position live in the parser, so the message has to be built before
    // the parser is freed.
    out << what << ": not well-formed: " << XML_ErrorString(XML_GetErrorCode(parser)) << " at byte "
        << XML_GetCurrentByteIndex(parser);
    problems.push_back(out.str());
    XML_ParserFree(parser);
    return nullptr;
  }
  XML_ParserFree(parser);
  return p;
}

using Sequence = std::vector<std::string_view>;

// One slot for all chart kinds. The star at the very end applies to the whole slot, not just to
// c:bubbleChart, so a plot area may hold a c:barChart followed by a c:lineChart, or the reverse.
const std::string_view chart_groups =
    "c:areaChart|c:area3DChart|c:lineChart|c:line3DChart|c:stockChart|c:radarChart|"
    "c:scatterChart|c:pieChart|c:pie3DChart|c:doughnutChart|c:barChart|c:bar3DChart|"
    "c:ofPieChart|c:surfaceChart|c:surface3DChart|c:bubbleChart*";

// Keys are an element name, or "parent/name" where the content depends on the parent, as for
// c:ser. Checker::order tries the longer key first. A c:ser in a group without its own entry, such
// as c:radarChart, finds no sequence, and each of its c: children is then reported. The position
// in a list is the slot number that the order check compares, so inserting a name in the wrong
// place changes what passes.
const std::map<std::string_view, Sequence>& sequences() {
  static const std::map<std::string_view, Sequence> table = {
      {"c:chartSpace",
       {"c:date1904", "c:lang", "c:roundedCorners", "mc:AlternateContent", "c:style", "c:clrMapOvr",
        "c:pivotSource", "c:protection", "c:chart", "c:spPr", "c:txPr", "c:externalData",
        "c:printSettings", "c:userShapes", "c:extLst"}},
      {"c:chart",
       {"c:title", "c:autoTitleDeleted", "c:pivotFmts", "c:view3D", "c:floor", "c:sideWall",
        "c:backWall", "c:plotArea", "c:legend", "c:plotVisOnly", "c:dispBlanksAs",
        "c:showDLblsOverMax", "c:extLst"}},
      {"c:plotArea",
       {"c:layout", chart_groups, "c:valAx|c:catAx|c:dateAx|c:serAx*", "c:dTable", "c:spPr",
        "c:extLst"}},
      {"c:title", {"c:tx", "c:layout", "c:overlay", "c:spPr", "c:txPr", "c:extLst"}},
      {"c:tx", {"c:strRef|c:rich|c:v"}},
      {"c:layout", {"c:manualLayout", "c:extLst"}},
      {"c:manualLayout",
       {"c:layoutTarget", "c:xMode", "c:yMode", "c:wMode", "c:hMode", "c:x", "c:y", "c:w", "c:h",
        "c:extLst"}},
      {"c:legend",
       {"c:legendPos", "c:legendEntry*", "c:layout", "c:overlay", "c:spPr", "c:txPr", "c:extLst"}},
      {"c:legendEntry", {"c:idx", "c:delete|c:txPr", "c:extLst"}},
      {"c:barChart",
       {"c:barDir", "c:grouping", "c:varyColors", "c:ser*", "c:dLbls", "c:gapWidth", "c:overlap",
        "c:serLines*", "c:axId*", "c:extLst"}},
      {"c:lineChart",
       {"c:grouping", "c:varyColors", "c:ser*", "c:dLbls", "c:dropLines", "c:hiLowLines",
        "c:upDownBars", "c:marker", "c:smooth", "c:axId*", "c:extLst"}},
      {"c:areaChart",
       {"c:grouping", "c:varyColors", "c:ser*", "c:dLbls", "c:dropLines", "c:axId*", "c:extLst"}},
      {"c:pieChart", {"c:varyColors", "c:ser*", "c:dLbls", "c:firstSliceAng", "c:extLst"}},
      {"c:doughnutChart",
       {"c:varyColors", "c:ser*", "c:dLbls", "c:firstSliceAng", "c:holeSize", "c:extLst"}},
      {"c:scatterChart",
       {"c:scatterStyle", "c:varyColors", "c:ser*", "c:dLbls", "c:axId*", "c:extLst"}},
      {"c:bubbleChart",
       {"c:varyColors", "c:ser*", "c:dLbls", "c:bubble3D", "c:bubbleScale", "c:showNegBubbles",
        "c:sizeRepresents", "c:axId*", "c:extLst"}},
      {"c:barChart/c:ser",
       {"c:idx", "c:order", "c:tx", "c:spPr", "c:invertIfNegative", "c:pictureOptions", "c:dPt*",
        "c:dLbls", "c:trendline*", "c:errBars", "c:cat", "c:val", "c:shape", "c:extLst"}},
      {"c:lineChart/c:ser",
       {"c:idx", "c:order", "c:tx", "c:spPr", "c:marker", "c:dPt*", "c:dLbls", "c:trendline*",
        "c:errBars", "c:cat", "c:val", "c:smooth", "c:extLst"}},
      {"c:areaChart/c:ser",
       {"c:idx", "c:order", "c:tx", "c:spPr", "c:pictureOptions", "c:dPt*", "c:dLbls",
        "c:trendline*", "c:errBars*", "c:cat", "c:val", "c:extLst"}},
      {"c:pieChart/c:ser",
       {"c:idx", "c:order", "c:tx", "c:spPr", "c:explosion", "c:dPt*", "c:dLbls", "c:cat", "c:val",
        "c:extLst"}},
      {"c:doughnutChart/c:ser",
       {"c:idx", "c:order", "c:tx", "c:spPr", "c:explosion", "c:dPt*", "c:dLbls", "c:cat", "c:val",
        "c:extLst"}},
      {"c:scatterChart/c:ser",
       {"c:idx", "c:order", "c:tx", "c:spPr", "c:marker", "c:dPt*", "c:dLbls", "c:trendline*",
        "c:errBars*", "c:xVal", "c:yVal", "c:smooth", "c:extLst"}},
      {"c:bubbleChart/c:ser",
       {"c:idx", "c:order", "c:tx", "c:spPr", "c:invertIfNegative", "c:dPt*", "c:dLbls",
        "c:trendline*", "c:errBars*", "c:xVal", "c:yVal", "c:bubbleSize", "c:bubble3D",
        "c:extLst"}},
      {"c:dPt",
       {"c:idx", "c:invertIfNegative", "c:marker", "c:bubble3D", "c:explosion", "c:spPr",
        "c:pictureOptions", "c:extLst"}},
      {"c:dLbls",
       {"c:dLbl*", "c:delete", "c:numFmt", "c:spPr", "c:txPr", "c:dLblPos", "c:showLegendKey",
        "c:showVal", "c:showCatName", "c:showSerName", "c:showPercent", "c:showBubbleSize",
        "c:separator", "c:showLeaderLines", "c:leaderLines", "c:extLst"}},
      {"c:dLbl",
       {"c:idx", "c:delete", "c:layout", "c:tx", "c:numFmt", "c:spPr", "c:txPr", "c:dLblPos",
        "c:showLegendKey", "c:showVal", "c:showCatName", "c:showSerName", "c:showPercent",
        "c:showBubbleSize", "c:separator", "c:extLst"}},
      {"c:marker", {"c:symbol", "c:size", "c:spPr", "c:extLst"}},
      {"c:trendline",
       {"c:name", "c:spPr", "c:trendlineType", "c:order", "c:period", "c:forward", "c:backward",
        "c:intercept", "c:dispRSqr", "c:dispEq", "c:trendlineLbl", "c:extLst"}},
      {"c:errBars",
       {"c:errDir", "c:errBarType", "c:errValType", "c:noEndCap", "c:plus", "c:minus", "c:val",
        "c:spPr", "c:extLst"}},
      {"c:cat", {"c:multiLvlStrRef|c:numRef|c:numLit|c:strRef|c:strLit"}},
      {"c:xVal", {"c:multiLvlStrRef|c:numRef|c:numLit|c:strRef|c:strLit"}},
      {"c:val", {"c:numRef|c:numLit"}},
      {"c:yVal", {"c:numRef|c:numLit"}},
      {"c:bubbleSize", {"c:numRef|c:numLit"}},
      {"c:numRef", {"c:f", "c:numCache", "c:extLst"}},
      {"c:strRef", {"c:f", "c:strCache", "c:extLst"}},
      {"c:numCache", {"c:formatCode", "c:ptCount", "c:pt*", "c:extLst"}},
      {"c:numLit", {"c:formatCode", "c:ptCount", "c:pt*", "c:extLst"}},
      {"c:strCache", {"c:ptCount", "c:pt*", "c:extLst"}},
      {"c:strLit", {"c:ptCount", "c:pt*", "c:extLst"}},
      {"c:pt", {"c:v"}},
      {"c:catAx",
       {"c:axId",           "c:scaling", "c:delete",    "c:axPos",         "c:majorGridlines",
        "c:minorGridlines", "c:title",   "c:numFmt",    "c:majorTickMark", "c:minorTickMark",
        "c:tickLblPos",     "c:spPr",    "c:txPr",      "c:crossAx",       "c:crosses|c:crossesAt",
        "c:auto",           "c:lblAlgn", "c:lblOffset", "c:tickLblSkip",   "c:tickMarkSkip",
        "c:noMultiLvlLbl",  "c:extLst"}},
      {"c:valAx", {"c:axId",          "c:scaling",        "c:delete",
                   "c:axPos",         "c:majorGridlines", "c:minorGridlines",
                   "c:title",         "c:numFmt",         "c:majorTickMark",
                   "c:minorTickMark", "c:tickLblPos",     "c:spPr",
                   "c:txPr",          "c:crossAx",        "c:crosses|c:crossesAt",
                   "c:crossBetween",  "c:majorUnit",      "c:minorUnit",
                   "c:dispUnits",     "c:extLst"}},
      {"c:dateAx", {"c:axId",          "c:scaling",        "c:delete",
                    "c:axPos",         "c:majorGridlines", "c:minorGridlines",
                    "c:title",         "c:numFmt",         "c:majorTickMark",
                    "c:minorTickMark", "c:tickLblPos",     "c:spPr",
                    "c:txPr",          "c:crossAx",        "c:crosses|c:crossesAt",
                    "c:auto",          "c:lblOffset",      "c:baseTimeUnit",
                    "c:majorUnit",     "c:majorTimeUnit",  "c:minorUnit",
                    "c:minorTimeUnit", "c:extLst"}},
      {"c:scaling", {"c:logBase", "c:orientation", "c:max", "c:min", "c:extLst"}},
      {"c:majorGridlines", {"c:spPr"}},
      {"c:minorGridlines", {"c:spPr"}},
      {"c:leaderLines", {"c:spPr"}},
      {"c:serLines", {"c:spPr"}},
      {"c:dropLines", {"c:spPr"}},
      {"c:hiLowLines", {"c:spPr"}},
      {"c:upDownBars", {"c:gapWidth", "c:upBars", "c:downBars", "c:extLst"}},
      {"c:externalData", {"c:autoUpdate"}},
      {"c:extLst", {"c:ext*"}},
  };
  return table;
}

// Elements whose content belongs to another schema or to any extension.
bool opaque(std::string_view name) {
  // The last test takes in whatever lacks the c: prefix, for example a: and mc: elements.
  return name == "c:ext" || name == "c:spPr" || name == "c:txPr" || name == "c:rich" ||
         name == "c:clrMapOvr" || name.substr(0, 2) != "c:";
}

// Allowed val attributes by element name alone, whatever the parent. For c:dLblPos this is the
// widest set; Checker::label_positions narrows it by chart kind.
const std::map<std::string_view, std::set<std::string_view>>& enumerations() {
  static const std::map<std::string_view, std::set<std::string_view>> table = {
      {"c:barDir", {"bar", "col"}},
      {"c:grouping", {"clustered", "stacked", "percentStacked", "standard"}},
      {"c:dLblPos", {"bestFit", "b", "ctr", "inBase", "inEnd", "l", "outEnd", "r", "t"}},
      {"c:legendPos", {"b", "tr", "l", "r", "t"}},
      {"c:axPos", {"b", "l", "r", "t"}},
      {"c:orientation", {"maxMin", "minMax"}},
      {"c:tickLblPos", {"high", "low", "nextTo", "none"}},
      {"c:majorTickMark", {"cross", "in", "none", "out"}},
      {"c:minorTickMark", {"cross", "in", "none", "out"}},
      {"c:crosses", {"autoZero", "max", "min"}},
      {"c:crossBetween", {"between", "midCat"}},
      {"c:lblAlgn", {"ctr", "l", "r"}},
      {"c:scatterStyle", {"none", "line", "lineMarker", "marker", "smooth", "smoothMarker"}},
      {"c:symbol",
       {"circle", "dash", "diamond", "dot", "none", "picture", "plus", "square", "star", "triangle",
        "x", "auto"}},
      {"c:dispBlanksAs", {"span", "gap", "zero"}},
      {"c:errDir", {"x", "y"}},
      {"c:errBarType", {"both", "minus", "plus"}},
      {"c:errValType", {"cust", "fixedVal", "percentage", "stdDev", "stdErr"}},
      {"c:trendlineType", {"exp", "linear", "log", "movingAvg", "poly", "power"}},
      {"c:sizeRepresents", {"area", "w"}},
      {"c:baseTimeUnit", {"days", "months", "years"}},
      {"c:majorTimeUnit", {"days", "months", "years"}},
      {"c:minorTimeUnit", {"days", "months", "years"}},
      {"c:layoutTarget", {"inner", "outer"}},
      {"c:xMode", {"edge", "factor"}},
      {"c:yMode", {"edge", "factor"}},
  };
  return table;
}

// Elements whose val, if present, has to be 0, 1, true or false. A missing val passes, unlike for
// the enumerations.
const std::set<std::string_view> booleans = {
    "c:varyColors",       "c:delete",        "c:overlay",        "c:autoTitleDeleted",
    "c:plotVisOnly",      "c:showLegendKey", "c:showVal",        "c:showCatName",
    "c:showSerName",      "c:showPercent",   "c:showBubbleSize", "c:showLeaderLines",
    "c:invertIfNegative", "c:smooth",        "c:auto",           "c:noMultiLvlLbl",
    "c:roundedCorners",   "c:bubble3D",      "c:showNegBubbles", "c:noEndCap",
    "c:date1904",         "c:autoUpdate",    "c:dispRSqr",       "c:dispEq"};

// A decimal number as the schema's double writes it: an optional sign, digits with an optional
// fraction, an optional exponent (the shortest form of 1e-320 has one); no infinity, NaN or hex.
bool is_finite_number(const std::string& text) {
  std::size_t i = 0;
  // Moves i past a run of digits and returns its length, so that a caller can tell an empty run
  // from a real one.
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
      ++i;
    return i - from;
  };
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  std::size_t mantissa = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  // Counts the digits on both sides of the point together, so either side may be empty but not
  // both.
  if (mantissa == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    if (digits() == 0) return false;
  }
  // Anything after the number, even a trailing space, makes the text invalid.
  if (i != text.size()) return false;
  // The grammar alone would let 1e999 through; strtod turns it into infinity, which is rejected
  // here.
  return std::isfinite(std::strtod(text.c_str(), nullptr));
}

// Collects the problems of one chart part. walk() visits the tree and fills the axis and series
// sets as it goes; the axis sets can be compared only after the walk, because in c:plotArea the
// chart groups that use the axes come before the axes themselves. The sheet is held by reference
// and has to outlive the checker. check_chart_part fills the members by position, so their order
// matters.
struct Checker {
  const StoredSheet& sheet;
  std::vector<std::string> problems;
  std::set<std::string> axes_defined;
  std::set<std::string> axes_used;
  // A list and not a set, so an undefined axis that two others cross is reported twice.
  std::vector<std::string> cross_refs;
  // Shared by all chart groups of the part: a bar series and a line series may not both have index
  // 0.
  std::set<std::string> series_idx;

  void fail(const Node& node, const std::string& what) {
    std::string path;
    // Builds the path from the node upwards and stops at the nameless root, giving for instance
    // "/c:chartSpace/c:chart/c:plotArea". Siblings of the same name get the same path.
    for (const Node* n = &node; n != nullptr && !n->name.empty(); n = n->parent) {
      path = "/" + n->name + path;
    }
    problems.push_back(path + ": " + what);
  }

  // Gives each child the number of its slot in the sequence and requires that the numbers do not
  // fall and that a slot without a star is filled once at most.
  void order(const Node& node) {
    // For the document element the parent is the nameless root, so the key becomes
    // "/c:chartSpace", matches nothing, and the plain name is looked up next.
    const std::string key = node.parent ? node.parent->name + "/" + node.name : node.name;
    auto it = sequences().find(key);
    if (it == sequences().end()) it = sequences().find(node.name);
    // Elements without an entry are taken as leaves: a c: child is a problem, while children with
    // other prefixes pass.
    if (it == sequences().end()) {
      for (const auto& c : node.children)
        if (c->name.substr(0, 2) == "c:") fail(node, "unexpected child " + c->name);
      return;
    }
    const Sequence& seq = it->second;
    // The highest slot seen so far. In c:chart, c:legend is slot 8 and c:plotArea slot 7; if the
    // legend comes first, the plot area is reported, last stays 8, and c:plotVisOnly in slot 9
    // still passes.
    std::size_t last = 0;
    std::map<std::size_t, int> counts;
    for (const auto& c : node.children) {
      std::optional<std::size_t> slot;
      for (std::size_t i = 0; i < seq.size() && !slot; ++i) {
        std::string_view alternatives = seq[i];
        // The star belongs to the slot and not to the last name, so it is cut off before the names
        // are compared.
        if (alternatives.ends_with('*')) alternatives.remove_suffix(1);
        std::size_t start = 0;
        for (;;) {
          const auto bar = alternatives.find('|', start);
          // Whole names are compared, so c:val does not match c:valAx. For the last alternative
          // bar is npos, and the oversized length simply runs to the end of the string.
          if (alternatives.substr(start, bar - start) == c->name) slot = i;
          if (bar == std::string_view::npos || slot) break;
          start = bar + 1;
        }
      }
      // An unknown child is reported whatever its prefix and leaves last and counts alone, so it
      // causes no further reports about its neighbours.
      if (!slot) {
        fail(node, "child " + c->name + " is not allowed here");
        continue;
      }
      if (*slot < last) fail(node, "child " + c->name + " stands out of order");
      // Counted by slot and not by name: c:crosses followed by c:crossesAt fills one choice twice
      // and is reported as a repeat.
      if (++counts[*slot] > 1 && !seq[*slot].ends_with('*')) {
        fail(node, "child " + c->name + " repeats");
      }
      last = std::max(last, *slot);
    }
  }

  // Checks the val attribute by element name, and the text of cached numbers. It does not look at
  // the children; walk() brings each element here in turn.
  void values(const Node& node) {
    const std::string* val = node.attr("val");
    if (auto it = enumerations().find(node.name); it != enumerations().end()) {
      // For an enumerated element a missing val is as much a problem as an unknown one.
      if (!val || !it->second.contains(*val)) {
        fail(node, "val " + (val ? *val : std::string("(none)")) + " is not allowed");
      }
    }
    if (booleans.contains(node.name) && val && *val != "0" && *val != "1" && *val != "true" &&
        *val != "false") {
      fail(node, "val " + *val + " is not a boolean");
    }
    for (const auto& [k, v] : node.attrs) {
      if (v.find("inf") != std::string::npos && (k == "val" || k == "idx")) {
        if (v == "inf" || v == "-inf" || v == "nan" || v == "-nan") fail(node, "non-finite " + k);
      }
    }
    // These elements need a val that is a finite number.
    for (const std::string_view numeric : {"c:max",         "c:min",       "c:majorUnit",
                                           "c:minorUnit",   "c:crossesAt", "c:gapWidth",
                                           "c:overlap",     "c:holeSize",  "c:firstSliceAng",
                                           "c:bubbleScale", "c:x",         "c:y",
                                           "c:w",           "c:h",         "c:explosion",
                                           "c:size",        "c:lblOffset", "c:idx",
                                           "c:order",       "c:ptCount"}) {
      if (node.name == numeric && (!val || !is_finite_number(*val))) {
        fail(node, "val " + (val ? *val : std::string("(none)")) + " is not a finite number");
      }
    }
    // Only points of numeric caches and literals have to be numbers; a c:v in c:strCache or
    // c:strLit may hold any text. An empty c:v in a numeric point fails, since is_finite_number
    // wants at least one digit.
    if (node.name == "c:v" && node.parent && node.parent->name == "c:pt" && node.parent->parent &&
        (node.parent->parent->name == "c:numCache" || node.parent->parent->name == "c:numLit") &&
        !is_finite_number(node.text)) {
      fail(node, "cached number " + node.text + " is not finite");
    }
  }

  // Chooses the label positions that the chart kind permits and applies them to the whole group.
  // For kinds not named here, such as c:areaChart or c:doughnutChart, the set stays empty, so any
  // c:dLblPos in them is reported.
  void label_positions(const Node& group) {
    std::set<std::string_view> allowed;
    const std::string& g = group.name;
    if (g == "c:barChart") {
      const Node* grouping = group.child("c:grouping");
      // A bar group without c:grouping counts as clustered. Stacked bars lose outEnd, because the
      // outer end of one segment is where the next begins.
      const bool clustered = !grouping || *grouping->attr("val") == "clustered" ||
                             *grouping->attr("val") == "standard";
      allowed = clustered ? std::set<std::string_view>{"inBase", "inEnd", "outEnd", "ctr"}
                          : std::set<std::string_view>{"inBase", "inEnd", "ctr"};
    } else if (g == "c:lineChart" || g == "c:scatterChart" || g == "c:bubbleChart") {
      allowed = {"l", "r", "t", "b", "ctr"};
    } else if (g == "c:pieChart") {
      allowed = {"bestFit", "outEnd", "inEnd", "ctr"};
    }
    walk_positions(group, allowed);
  }

  // Recurses through the group, so positions on the group's labels, on a series' labels and on a
  // single c:dLbl meet the same set. A value outside every set is reported twice, here and by
  // values().
  void walk_positions(const Node& node, const std::set<std::string_view>& allowed) {
    for (const auto& c : node.children) {
      if (c->name == "c:dLblPos") {
        const std::string* val = c->attr("val");
        if (!val || !allowed.contains(*val)) {
          fail(*c, "label position " + (val ? *val : std::string()) + " is not allowed in " +
                       node.name + " of this chart group");
        }
      }
      walk_positions(*c, allowed);
    }
  }

  // The cells of a reference `Sheet1!$A$2:$A$4` or `Sheet1!$B$1`, row by row.
  std::optional<std::vector<std::string>> cells_of(const std::string& ref) {
    const auto bang = ref.find('!');
    // Only the unquoted sheet name Sheet1 is accepted; any other form gives no cells.
    if (bang == std::string::npos || ref.substr(0, bang) != "Sheet1") return std::nullopt;
    std::string range = ref.substr(bang + 1);
    // Dropping the dollar signs makes absolute and relative references equal and leaves names in
    // the form of the sheet's keys, such as "A2".
    std::erase(range, '$');
    const auto colon = range.find(':');
    const std::string first = range.substr(0, colon);
    // A single cell is treated as a range from itself to itself.
    const std::string last = colon == std::string::npos ? first : range.substr(colon + 1);
    auto split_ref =
        [](const std::string& r) -> std::optional<std::pair<std::uint64_t, std::uint64_t>> {
      std::size_t i = 0;
      std::uint64_t column = 0;
      // Letters are digits of base 26 counted from 1: "AB" gives 1 * 26 + 2 = 28.
      while (i < r.size() && r[i] >= 'A' && r[i] <= 'Z')
        column = column * 26 + (r[i++] - 'A' + 1);
      // Rejects a reference without letters, one without digits, and one with more than three
      // letters.
      if (i == 0 || i == r.size() || i > 3) return std::nullopt;
      std::uint64_t row = 0;
      for (; i < r.size(); ++i) {
        if (r[i] < '0' || r[i] > '9') return std::nullopt;
        row = row * 10 + static_cast<std::uint64_t>(r[i] - '0');
      }
      return std::make_pair(column, row);
    };
    auto a = split_ref(first);
    auto b = split_ref(last);
    // Rows count from 1, so row 0 is no cell. A range written backwards, such as A4:A2, is
    // rejected and not turned round.
    if (!a || !b || a->first > b->first || a->second > b->second || a->second == 0) {
      return std::nullopt;
    }
    // Only a single row or column is accepted. One of the two loops below then runs once, and the
    // position in the result can be matched with the idx of a cached point.
    if (a->first != b->first && a->second != b->second) return std::nullopt;
    std::vector<std::string> out;
    for (std::uint64_t c = a->first; c <= b->first; ++c) {
      for (std::uint64_t r = a->second; r <= b->second; ++r) {
        std::string letters;
        // The reverse of the column sum above. The 1 is subtracted because there is no digit zero:
        // 28 gives 27 % 26 = 1, "B", then 27 / 26 = 1, which gives "A", so "AB".
        for (std::uint64_t n = c; n > 0; n = (n - 1) / 26)
          letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
        out.push_back(letters + std::to_string(r));
      }
    }
    return out;
  }

  // Compares a reference's cache with the cells that its formula names. It stops at the first
  // structural problem, since without a usable c:f there is nothing to compare. A reference
  // without a cache passes once its formula is valid.
  void reference(const Node& ref) {
    const Node* f = ref.child("c:f");
    const Node* cache = ref.child(ref.name == "c:numRef" ? "c:numCache" : "c:strCache");
    if (!f) return fail(ref, "no c:f");
    auto cells = cells_of(f->text);
    if (!cells) return fail(ref, "c:f " + f->text + " does not name cells of Sheet1");
    if (!cache) return;
    if (const Node* count = cache->child("c:ptCount");
        count && count->attr("val") && is_finite_number(*count->attr("val")) &&
        std::stoull(*count->attr("val")) != cells->size()) {
      fail(ref, "c:ptCount " + *count->attr("val") + " over " + f->text + " of " +
                    std::to_string(cells->size()) + " cells");
    }
    // Cached text by point index. A point without c:v counts as empty text, and of two points with
    // the same idx the later one stays; caches() reports the repeat.
    std::map<std::uint64_t, std::string> points;
    for (const auto& c : cache->children) {
      if (c->name != "c:pt") continue;
      const Node* v = c->child("c:v");
      points[std::stoull(*c->attr("idx"))] = v ? v->text : std::string();
    }
    // Cell i belongs to the point with idx i: for Sheet1!$B$2:$B$4 the point with idx 1 is
    // compared with B3.
    for (std::size_t i = 0; i < cells->size(); ++i) {
      const std::string& at = (*cells)[i];
      const auto cell = sheet.find(at);
      const auto point = points.find(i);
      const bool numeric = ref.name == "c:numRef";
      // An empty type marks a number, because read_sheet_xml clears the explicit "n".
      const bool cell_has_number =
          cell != sheet.end() && cell->second.type.empty() && !cell->second.value.empty();
      if (numeric) {
        // A gap is fine if it is on both sides: an empty or textual cell needs no point, but a
        // cell with a number does.
        if (point == points.end()) {
          if (cell_has_number)
            fail(ref, at + " holds " + cell->second.value + " but the cache has no point " +
                          std::to_string(i));
          continue;
        }
        if (!cell_has_number) {
          fail(ref, at + " holds no number but the cache has " + point->second);
          continue;
        }
        const double a = std::strtod(cell->second.value.c_str(), nullptr);
        const double b = std::strtod(point->second.c_str(), nullptr);
        // Compares values and not spelling, so 1.50 equals 1.5. The tolerance is relative above 1
        // and absolute below: for 1000000 it is 0.001, for 0.5 it is 1e-9.
        if (std::fabs(a - b) > 1e-9 * std::max(1.0, std::fabs(a))) {
          fail(ref, at + " holds " + cell->second.value + ", the cache " + point->second);
        }
        continue;
      }
      // A missing cell and an error cell both count as empty text, which a missing point matches.
      // A numeric cell under c:strRef is compared by its stored text, so a year 2021 needs the
      // cached string "2021".
      const std::string text =
          cell == sheet.end() || cell->second.type == "e" ? std::string() : cell->second.value;
      const std::string cached = point == points.end() ? std::string() : point->second;
      if (text != cached) fail(ref, at + " holds \"" + text + "\", the cache \"" + cached + "\"");
    }
  }

  // Checks the numbering inside one cache or literal: indexes have to lie below c:ptCount and be
  // unique. Fewer points than the count are accepted, as blank cells leave gaps. It also covers
  // literals, which have no reference to be compared with.
  void caches(const Node& node) {
    if (node.name != "c:numCache" && node.name != "c:strCache" && node.name != "c:numLit" &&
        node.name != "c:strLit") {
      return;
    }
    const Node* count = node.child("c:ptCount");
    if (!count || !count->attr("val")) return fail(node, "no c:ptCount");
    const std::uint64_t n = std::stoull(*count->attr("val"));
    std::set<std::uint64_t> seen;
    for (const auto& c : node.children) {
      if (c->name != "c:pt") continue;
      const std::string* idx = c->attr("idx");
      if (!idx || !is_finite_number(*idx)) {
        fail(*c, "no idx");
        continue;
      }
      const std::uint64_t i = std::stoull(*idx);
      // With a count of 3 the valid indexes are 0, 1 and 2.
      if (i >= n) fail(*c, "idx " + *idx + " is not below ptCount " + std::to_string(n));
      if (!seen.insert(i).second) fail(*c, "idx " + *idx + " repeats");
    }
  }

  // Visits an element before its children, applying the local checks and gathering the ids that
  // are compared across the part. Returning early leaves out the whole subtree.
  void walk(const Node& node) {
    // Stops at elements of other schemas and at c:ext. c:clrMapOvr gets past this and the next
    // test; it has no sequence, so order() accepts its a: children, and the recursion then stops
    // at them.
    if (opaque(node.name) && node.name != "c:spPr" && node.name != "c:txPr") {
      if (node.name.substr(0, 2) != "c:" || node.name == "c:ext") return;
    }
    if (node.name == "c:spPr" || node.name == "c:txPr" || node.name == "c:rich") return;
    order(node);
    values(node);
    caches(node);
    const bool axis = node.name == "c:catAx" || node.name == "c:valAx" || node.name == "c:dateAx" ||
                      node.name == "c:serAx";
    if (axis) {
      // Ids are compared as text. An axis without an id is not recorded, so a group that names it
      // will be reported as using an undefined axis.
      if (const Node* id = node.child("c:axId"); id && id->attr("val")) {
        if (!axes_defined.insert(*id->attr("val")).second) fail(node, "axis id defined twice");
      }
      if (const Node* cross = node.child("c:crossAx"); cross && cross->attr("val")) {
        cross_refs.push_back(*cross->attr("val"));
      }
    }
    // The parent test limits this to chart groups directly in the plot area. The capital C matters
    // as well: the c:chart element does not end in "Chart".
    if (node.name.ends_with("Chart") && node.parent && node.parent->name == "c:plotArea") {
      for (const auto& c : node.children) {
        if (c->name == "c:axId" && c->attr("val")) axes_used.insert(*c->attr("val"));
        if (c->name == "c:ser") {
          if (const Node* idx = c->child("c:idx"); idx && idx->attr("val")) {
            if (!series_idx.insert(*idx->attr("val")).second) {
              fail(*c, "c:idx " + *idx->attr("val") + " repeats");
            }
          }
        }
      }
      label_positions(node);
    }
    // An empty sheet means that there are no cells to compare with, so the references are left
    // alone instead of each cell being reported as missing.
    if ((node.name == "c:numRef" || node.name == "c:strRef") && !sheet.empty()) reference(node);
    for (const auto& c : node.children)
      walk(*c);
  }
};

}  // namespace

// Returns the strings in document order, since cells refer to them by position. Each si gives
// exactly one entry, even an empty one; leaving one out would shift all later indexes.
std::vector<std::string> read_shared_strings(std::string_view xml,
                                             std::vector<std::string>& problems) {
  std::vector<std::string> out;
  auto doc = parse(xml, problems, "sharedStrings.xml");
  // A malformed part has already been reported by parse(), and the empty list makes any lookup in
  // it fail.
  if (!doc || doc->root.children.empty()) return out;
  for (const auto& item : doc->root.children[0]->children) {
    if (item->name != "si") continue;
    // The item's text: its own `t`, or its runs' `t` in order (phonetic runs left out).
    std::string text;
    // A depth-first walk with its own stack.
    std::vector<const Node*> stack = {item.get()};
    while (!stack.empty()) {
      const Node* n = stack.back();
      stack.pop_back();
      // Skipping before the children are pushed drops the phonetic run together with its t.
      if (n->name == "rPh") continue;
      if (n->name == "t") text += n->text;
      // Pushed in reverse so that they are popped in document order; otherwise the runs "Hel" and
      // "lo" would join as "loHel".
      for (auto c = n->children.rbegin(); c != n->children.rend(); ++c)
        stack.push_back(c->get());
    }
    out.push_back(std::move(text));
  }
  return out;
}

// Collects each cell that has an address into a map keyed by it, with the type reduced so that an
// empty type means a number. A sheet that is not well-formed gives an empty map and one problem.
// With an empty list of shared strings, any cell of type "s" is reported.
StoredSheet read_sheet_xml(std::string_view sheet_xml, std::vector<std::string>& problems,
                           const std::vector<std::string>& shared) {
  StoredSheet out;
  auto doc = parse(sheet_xml, problems, "sheet1.xml");
  if (!doc) return out;
  // The order of the visit does not matter for the result as long as addresses are unique, because
  // cells are stored by address.
  std::vector<const Node*> stack = {&doc->root};
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    if (n->name == "c" && n->attr("r")) {
      StoredCell cell;
      if (const auto* t = n->attr("t")) cell.type = *t;
      // Only the presence of a formula is kept; the value comes from v, the stored result.
      cell.has_formula = n->child("f") != nullptr;
      if (cell.type == "inlineStr") {
        if (const Node* is = n->child("is"); is && is->child("t"))
          cell.value = is->child("t")->text;
      } else if (const Node* v = n->child("v")) {
        cell.value = v->text;
      }
      // A spreadsheet program's cells: "n" is a number written out, "s" a shared string.
      if (cell.type == "n") cell.type.clear();
      // Replaces the index by the string itself, so that later comparisons see text and need no
      // access to the shared list.
      if (cell.type == "s") {
        std::size_t index = 0;
        const auto [end, ec] =
            std::from_chars(cell.value.data(), cell.value.data() + cell.value.size(), index);
        // The whole value has to be an index within the list: "3x", an empty value and 5 in a list
        // of five all fail. The cell is then kept as empty text.
        if (ec != std::errc{} || end != cell.value.data() + cell.value.size() ||
            index >= shared.size()) {
          problems.push_back("sheet1.xml: " + *n->attr("r") + " names no shared string");
          cell.value.clear();
        } else {
          cell.value = shared[index];
        }
        // Set before the number check below, which would otherwise apply to a type that is no
        // longer an index.
        cell.type = "str";
      }
      // Only untyped cells have to hold numbers. An empty one is allowed, as a cell may carry
      // nothing but a style.
      if (cell.type.empty() && !cell.value.empty() && !is_finite_number(cell.value)) {
        problems.push_back("sheet1.xml: " + *n->attr("r") + " holds " + cell.value);
      }
      out[*n->attr("r")] = cell;
      // A cell's own children are not visited; what is needed from them has been read above.
      continue;
    }
    for (const auto& c : n->children)
      stack.push_back(c.get());
  }
  return out;
}

// Checks one chart part on its own and, if sheet is not empty, against the cells. The structure
// and the caches are checked during the walk, the links between axes after it.
std::vector<std::string> check_chart_part(std::string_view chart_xml, const StoredSheet& sheet) {
  Checker checker{sheet, {}, {}, {}, {}, {}};
  auto doc = parse(chart_xml, checker.problems, "chart part");
  if (!doc) return checker.problems;
  // The nameless root has to have exactly one child, the document element.
  if (doc->root.children.size() != 1 || doc->root.children[0]->name != "c:chartSpace") {
    checker.problems.push_back("the root is not c:chartSpace");
    return checker.problems;
  }
  checker.walk(*doc->root.children[0]);
  // A group that names axes 1 and 2 while only axis 1 exists gives "axis 2 is used but not
  // defined"; the next loop finds the opposite case.
  for (const auto& id : checker.axes_used) {
    if (!checker.axes_defined.contains(id))
      checker.problems.push_back("axis " + id + " is used but not defined");
  }
  for (const auto& id : checker.axes_defined) {
    if (!checker.axes_used.contains(id))
      checker.problems.push_back("axis " + id + " is defined but not used");
  }
  // The axis that c:crossAx names has to exist, but it need not point back.
  for (const auto& id : checker.cross_refs) {
    if (!checker.axes_defined.contains(id))
      checker.problems.push_back("axis " + id + " is crossed but not defined");
  }
  return checker.problems;
}

// Reads an archive from memory into a map from entry name to content. An archive that cannot be
// opened gives an empty map and no message, so the callers notice it by the entries they fail to
// find.
std::map<std::string, std::string> unzip(std::string_view bytes) {
  std::map<std::string, std::string> out;
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer. It stays the caller's and has to live until the
  // archive is closed; the entries themselves are copied out.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive =
      source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
  zip_error_fini(&error);
  if (archive == nullptr) {
    // libzip takes over the source only if the open succeeds; after a failure it still has to be
    // freed here.
    if (source) zip_source_free(source);
    return out;
  }
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    // An entry that cannot be opened is left out, and a caller that needs it sees it as missing.
    if (!file) continue;
    std::string data;
    char chunk[8192];
    for (zip_int64_t n; (n = zip_fread(file, chunk, sizeof chunk)) > 0;)
      data.append(chunk, static_cast<std::size_t>(n));
    zip_fclose(file);
    out[zip_get_name(archive, static_cast<zip_uint64_t>(i), 0)] = std::move(data);
  }
  // Closes the archive without writing and releases the source with it.
  zip_discard(archive);
  return out;
}

// Unpacks twice, because the embedded workbook is itself a zip archive inside the package, and
// then checks the chart against the workbook's first sheet. Missing parts end the check early;
// other problems are gathered.
std::vector<std::string> check_chart_package(std::string_view package_bytes) {
  std::vector<std::string> problems;
  const auto entries = unzip(package_bytes);
  const auto chart = entries.find("clipboard/charts/chart1.xml");
  const auto book = entries.find("clipboard/embeddings/Microsoft_Excel_Worksheet.xlsx");
  // Also the result for bytes that are not a zip archive, as unzip() then returns nothing.
  if (chart == entries.end() || book == entries.end()) {
    problems.push_back("the package lacks its chart part or its workbook");
    return problems;
  }
  // Tests only that each XML part of the outer package is well-formed; the trees are thrown away.
  // The chart is parsed again below, so a malformed one is reported under its entry name and once
  // more as "chart part".
  for (const auto& [name, data] : entries) {
    if (name.ends_with(".xml") || name.ends_with(".rels")) {
      auto doc = parse(data, problems, name);
      (void)doc;
    }
  }
  const auto sheets = unzip(book->second);
  const auto sheet_xml = sheets.find("xl/worksheets/sheet1.xml");
  if (sheet_xml == sheets.end()) {
    problems.push_back("the workbook lacks xl/worksheets/sheet1.xml");
    return problems;
  }
  // If this sheet is not well-formed, the problem is recorded here and the empty result makes the
  // checker skip the comparison with cells, while the chart's own structure is still checked.
  const StoredSheet sheet = read_sheet_xml(sheet_xml->second, problems);
  for (auto& p : check_chart_part(chart->second, sheet))
    problems.push_back(std::move(p));
  return problems;
}

}  // namespace corvella::ooxml
