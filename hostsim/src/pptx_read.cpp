// Opening saved decks (see hostsim/pptx.h). Every name, size and count in the file is outside
// input: part names resolve inside the package only, external relationships are kept as text
// and never followed, and the bounds of pptx_package.h hold throughout.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "hostsim/pptx.h"
#include "oleauto/oleauto.h"
#include "paste.h"
#include "pptx_package.h"
#include "pptx_source.h"
#include "shape_refs.h"
#include "system/file_read.h"

namespace hostsim::pptx {

using pptx_detail::Element;
using pptx_detail::rels_name;

namespace {

// The exception behind refuse(). read() turns it into an Error with this text, backdrop() drops
// the shapes it was reading, and carried() drops one link. It does not derive from std::exception,
// so a handler for that type alone would let it through.
struct Refused {
  std::string why;
};

// Being noreturn lets callers such as need() use a pointer straight after the check that refuses a
// null one.
[[noreturn]] void refuse(std::string why) {
  throw Refused{std::move(why)};
}

// Only ASCII letters change, whatever the locale, and bytes of UTF-8 sequences pass as they are.
// Part names, extensions and override names are all keyed through this, so every lookup in those
// maps has to lower its key the same way.
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The share of a preset pattern's 8 by 8 tile drawn in its foreground colour, in 64ths: what the
// pattern shows as at a picture's resolution, where a tile is a few pixels or less.
int pattern_foreground(std::string_view preset) {
  // The keys view string literals, which outlive the map, and the map is built once. A value of 32
  // is a tile half covered, 32/64.
  static const std::map<std::string_view, int> shares = {
      {"pct5", 3},        {"pct10", 6},      {"pct20", 13},     {"pct25", 16},
      {"pct30", 19},      {"pct40", 26},     {"pct50", 32},     {"pct60", 38},
      {"pct70", 45},      {"pct75", 48},     {"pct80", 51},     {"pct90", 58},
      {"horz", 8},        {"vert", 8},       {"ltHorz", 16},    {"ltVert", 16},
      {"dkHorz", 32},     {"dkVert", 32},    {"narHorz", 32},   {"narVert", 32},
      {"dashHorz", 8},    {"dashVert", 8},   {"cross", 15},     {"dnDiag", 8},
      {"upDiag", 8},      {"ltDnDiag", 16},  {"ltUpDiag", 16},  {"dkDnDiag", 32},
      {"dkUpDiag", 32},   {"wdDnDiag", 24},  {"wdUpDiag", 24},  {"dashDnDiag", 8},
      {"dashUpDiag", 8},  {"diagCross", 14}, {"smCheck", 32},   {"lgCheck", 32},
      {"smGrid", 28},     {"lgGrid", 15},    {"dotGrid", 8},    {"smConfetti", 8},
      {"lgConfetti", 16}, {"horzBrick", 22}, {"diagBrick", 14}, {"solidDmnd", 32},
      {"openDmnd", 14},   {"dotDmnd", 8},    {"plaid", 32},     {"sphere", 32},
      {"weave", 24},      {"divot", 8},      {"shingle", 16},   {"wave", 16},
      {"trellis", 40},    {"zigZag", 16}};
  auto found = shares.find(preset);
  return found == shares.end() ? 3 : found->second;  // pct5, the default preset
}

// `fore` over `back` at a share (0..1) of `fore`, channel by channel.
std::int32_t mix(std::int32_t fore, std::int32_t back, double share) {
  // The three bytes are treated alike, so the order in which a colour packs its channels does not
  // matter here. With `share` in 0..1 each result stays within 0..255 and cannot spill into the
  // next channel. Black over white at 0.5 gives 127.5 in each channel, rounded to 128.
  std::int32_t out = 0;
  for (int shift : {16, 8, 0}) {
    const double f = (fore >> shift) & 0xFF, b = (back >> shift) & 0xFF;
    out |= static_cast<std::int32_t>(std::lround(f * share + b * (1 - share))) << shift;
  }
  return out;
}

// The whole text must be a number: "12pt", an empty value, one too large for long long, a missing
// attribute and a null element all give the fallback. The clamp keeps results far below 2^53, so
// the doubles callers turn them into hold them exactly. The fallback itself is not clamped.
long long integer(const Element* e, std::string_view name, long long fallback) {
  if (e == nullptr) return fallback;
  const std::string* v = e->attribute(name);
  if (v == nullptr) return fallback;
  long long out = 0;
  auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), out);
  if (ec != std::errc{} || end != v->data() + v->size()) return fallback;
  return std::clamp(out, -2'000'000'000'000LL, 2'000'000'000'000LL);
}

// An element and its descendants as XML in the format's prefixes; false when a name lies outside
// them (written "{uri}local" by the parser).
bool canonical_xml(const Element& e, std::string& out) {
  // A false return can come after part of the text was written, so the caller has to discard
  // `out`. An element's own text goes out ahead of all its children, wherever it stood among them.
  // The recursion is bounded by the depth the parser accepts.
  if (e.name.find('{') != std::string::npos) return false;
  out += '<';
  out += e.name;
  for (const auto& [name, value] : e.attributes) {
    if (name.find('{') != std::string::npos) return false;
    out += ' ';
    out += name;
    out += "=\"";
    pptx_detail::escape(out, value);
    out += '"';
  }
  if (e.children.empty() && e.text.empty()) {
    out += "/>";
    return true;
  }
  out += '>';
  pptx_detail::escape(out, e.text);
  for (const auto& c : e.children) {
    if (!canonical_xml(c, out)) return false;
  }
  out += "</";
  out += e.name;
  out += '>';
  return true;
}

// A coordinate of a path: a number, or the name of one of the geometry's guides whose formula
// is a plain value ("val 5400"); nothing for other formulas.
std::optional<double> path_value(std::string_view text,
                                 const std::map<std::string, double>& guides) {
  // A number is tried before a guide name. Nothing is returned for a name that is not in `guides`,
  // which lets the caller tell an unresolved point from a point at 0.
  long long v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec == std::errc{} && end == text.data() + text.size()) return static_cast<double>(v);
  if (auto it = guides.find(std::string(text)); it != guides.end()) return it->second;
  return std::nullopt;
}

// The custom geometry as kept: its XML and, for the picture, its paths (a path whose points the
// picture can't resolve is left out of it, never drawn as something else).
std::shared_ptr<const CustomGeometry> read_custom_geometry(const Element& custom) {
  auto geometry = std::make_shared<CustomGeometry>();
  // A name outside the format's prefixes can't be written back with them alone, so there is no
  // geometry at all then, and read_shape leaves the shape classed as it was.
  if (!canonical_xml(custom, geometry->xml)) return nullptr;
  std::map<std::string, double> guides;
  // The adjust values are read before the guides, so a guide of the same name replaces one.
  for (std::string_view list : {"a:avLst", "a:gdLst"}) {
    const Element* l = custom.child(list);
    // The conditional makes a temporary vector that the loop keeps alive; a missing list gives an
    // empty one and no iterations.
    for (const auto& gd : l ? l->children : std::vector<Element>{}) {
      std::string f = gd.attr("fmla");
      if (gd.name != "a:gd" || f.rfind("val ", 0) != 0) continue;
      // The guides passed are empty on purpose: only a literal number after "val " is taken, so
      // "val 5400" stores 5400 while "val other" stores nothing, and a path using that guide later
      // fails to resolve.
      if (auto v = path_value(std::string_view(f).substr(4), {})) guides[gd.attr("name")] = *v;
    }
  }
  const Element* list = custom.child("a:pathLst");
  for (const auto& p : list ? list->children : std::vector<Element>{}) {
    if (p.name != "a:path") continue;
    GeometryPath path;
    path.width = static_cast<double>(std::max(integer(&p, "w", 0), 0LL));
    path.height = static_cast<double>(std::max(integer(&p, "h", 0), 0LL));
    // Any fill mode other than "none" counts as filled, the lightened and darkened ones included.
    path.filled = p.attr("fill", "norm") != "none";
    path.stroked = p.attr("stroke", "1") != "0" && p.attr("stroke") != "false";
    // Cleared by any unknown step, unknown guide or missing point. The rest of the path is still
    // walked, but the path is not added at the end.
    bool resolved = true;
    for (const auto& step : p.children) {
      GeometryPath::Segment segment;
      std::size_t points = 0;
      if (step.name == "a:moveTo") {
        segment.step = GeometryPath::Step::move;
      } else if (step.name == "a:lnTo") {
        segment.step = GeometryPath::Step::line;
      } else if (step.name == "a:quadBezTo") {
        segment.step = GeometryPath::Step::quad;
      } else if (step.name == "a:cubicBezTo") {
        segment.step = GeometryPath::Step::cubic;
      } else if (step.name == "a:close") {
        segment.step = GeometryPath::Step::close;
      } else if (step.name == "a:arcTo") {
        segment.step = GeometryPath::Step::arc;
        // An arc has no points: its four values go in the order of this list, both radii first,
        // then the start and swing angles. A missing attribute reads as 0.
        std::size_t i = 0;
        for (std::string_view a : {"wR", "hR", "stAng", "swAng"}) {
          auto v = path_value(step.attr(a, "0"), guides);
          if (!v) resolved = false;
          segment.values[i++] = v.value_or(0);
        }
      } else {
        resolved = false;
      }
      for (const auto& pt : step.children) {
        // At most three points are taken, since a cubic step needs three. They fill values 0 to 5
        // as x, y pairs, and this check is what bounds the index of the writes below.
        if (pt.name != "a:pt" || points == 3) continue;
        auto x = path_value(pt.attr("x", "0"), guides), y = path_value(pt.attr("y", "0"), guides);
        if (!x || !y) resolved = false;
        segment.values[points * 2] = x.value_or(0);
        segment.values[points * 2 + 1] = y.value_or(0);
        ++points;
      }
      // The points each step must have: two for a quadratic, three for a cubic, one for a move or
      // line, none for a close or an arc. A step with fewer would otherwise be drawn with zeros in
      // place of the missing points.
      const std::size_t wanted =
          segment.step == GeometryPath::Step::quad    ? 2
          : segment.step == GeometryPath::Step::cubic ? 3
          : segment.step == GeometryPath::Step::move || segment.step == GeometryPath::Step::line
              ? 1
              : 0;
      if (points < wanted) resolved = false;
      path.segments.push_back(segment);
    }
    // Paths past the ten thousandth, like unresolved ones, still stand in the geometry's XML; only
    // the picture goes without them.
    if (resolved && !path.segments.empty() && geometry->paths.size() < 10000)
      geometry->paths.push_back(std::move(path));
  }
  return geometry;
}

// Absent reads as false, so this fits only attributes whose default is false. One that defaults to
// true, such as a path's `stroke`, has to be compared by hand.
bool flag(const Element* e, std::string_view name) {
  if (e == nullptr) return false;
  std::string v = e->attr(name);
  return v == "1" || v == "true";
}

// The upper bound clamp_points puts on every value in points. Callers pass its negative as the
// lower bound of positions, which may lie left of or above the slide.
constexpr double max_points = 169056;

// The division is done in double and narrowed afterwards, because a float can't hold every large
// EMU count exactly. 91440 EMU give 7.2 points.
float points(long long emu_value) {
  return static_cast<float>(static_cast<double>(emu_value) / emu_per_point);
}

// Callers choose the lower bound: 0 for sizes, weights and margins, -max_points for positions and
// indents, 1 for the slide's own size. `low` must not exceed max_points.
float clamp_points(double v, double low) {
  return static_cast<float>(std::clamp(v, low, max_points));
}

// Anything but exactly six hex digits reads as 0, which is black. "FF8000" becomes the number
// 0xFF8000, and its bytes 255, 128 and 0 are handed to rgb() as red, green and blue.
std::int32_t parse_rgb(std::string_view hex) {
  if (hex.size() != 6) return 0;
  unsigned value = 0;
  for (char c : hex) {
    int d = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (d < 0) return 0;
    value = value * 16 + static_cast<unsigned>(d);
  }
  return rgb(static_cast<int>(value >> 16), static_cast<int>((value >> 8) & 0xFF),
             static_cast<int>(value & 0xFF));
}

// Resolves a relationship target against the folder of `from`, inside the package only.
std::string resolve(std::string_view from, std::string target) {
  // Percent-escapes are part names' own spelling of characters: read them before checking.
  std::string decoded;
  // Decoding comes first so that "%2E%2E" is seen as ".." by the checks below. It is done once
  // only: "%252E" becomes the literal text "%2E". A percent sign without two hex digits after it
  // stays as it is.
  for (std::size_t i = 0; i < target.size(); ++i) {
    if (target[i] == '%' && i + 2 < target.size() + 0 &&
        std::isxdigit(static_cast<unsigned char>(target[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(target[i + 2]))) {
      decoded += static_cast<char>(std::stoi(target.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      decoded += target[i];
    }
  }
  // A colon would allow a scheme or a drive, a backslash another kind of separator, and "#" or "?"
  // something other than a part's name. Called from links(), this refuses the whole deck;
  // carried() only leaves the link out.
  if (decoded.empty() || decoded.find('\\') != std::string::npos ||
      decoded.find(':') != std::string::npos || decoded.find('\0') != std::string::npos ||
      decoded.find('#') != std::string::npos || decoded.find('?') != std::string::npos) {
    refuse("unsafe relationship target " + target);
  }
  // A target starting with "/" counts from the package's root, any other from the folder of
  // `from`. From "ppt/slides/slide1.xml" the folder gives "ppt" and "slides";
  // "../media/image1.png" drops "slides" and adds two segments, giving "ppt/media/image1.png".
  std::vector<std::string> parts;
  if (decoded.front() != '/') {
    std::size_t slash = from.rfind('/');
    std::string_view base =
        slash == std::string_view::npos ? std::string_view{} : from.substr(0, slash);
    std::string_view rest = base;
    while (!rest.empty()) {
      std::size_t s = rest.find('/');
      parts.emplace_back(rest.substr(0, s));
      if (s == std::string_view::npos) break;
      rest = rest.substr(s + 1);
    }
  }
  std::string_view rest = decoded;
  while (!rest.empty()) {
    std::size_t s = rest.find('/');
    std::string_view segment = rest.substr(0, s);
    if (segment == "..") {
      if (parts.empty()) refuse("relationship target outside the package: " + target);
      parts.pop_back();
    } else if (!segment.empty() && segment != ".") {
      parts.emplace_back(segment);
    }
    if (s == std::string_view::npos) break;
    rest = rest.substr(s + 1);
  }
  // Reached by a target of "/" alone, or by ".." from a part one folder deep.
  if (parts.empty()) refuse("empty relationship target");
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

// Compared with the `uri` of a frame's graphicData to tell a diagram from an embedded object and
// both from other frames.
constexpr std::string_view diagram_uri = "http://schemas.openxmlformats.org/drawingml/2006/diagram";
constexpr std::string_view ole_uri = "http://schemas.openxmlformats.org/presentationml/2006/ole";

// A group's frame that maps its members' coordinates onto the group's own (`chOff` and `chExt`
// those of `off` and `ext`, or no frame at all): its members stand in the slide's coordinates.
bool maps_onto_itself(const Element* xfrm) {
  // The attributes are compared as text, so two spellings of one number count as different. A
  // frame lacking any of the four elements does not map onto itself either; only a missing frame
  // does.
  if (xfrm == nullptr) return true;
  const Element* off = xfrm->child("a:off");
  const Element* ext = xfrm->child("a:ext");
  const Element* ch_off = xfrm->child("a:chOff");
  const Element* ch_ext = xfrm->child("a:chExt");
  if (!off || !ext || !ch_off || !ch_ext) return false;
  return off->attr("x") == ch_off->attr("x") && off->attr("y") == ch_off->attr("y") &&
         ext->attr("cx") == ch_ext->attr("cx") && ext->attr("cy") == ch_ext->attr("cy");
}

// A namespace declaration among a start tag's attributes.
bool is_declaration(std::string_view attribute) {
  // The parser leaves declarations out of Element::attributes while raw_attributes gives them, so
  // code that uses both has to filter with this.
  return attribute == "xmlns" || attribute.starts_with("xmlns:");
}

// One relationship as links() resolved it. For an external one `target` stays empty and only
// `written` tells where it leads, so `external` has to be checked before `target` is used.
struct Link {
  std::string id, type, target;  // target: the part's name for internal links
  std::string written;           // as the file wrote it
  bool external = false;
};

// Reads one deck, once. Besides the package's maps it holds the state of the slide at hand
// (`layout_`, `theme_`, `slide_xml_`, `scope_`, `keep_`), which run(), read_slide() and backdrop()
// set before the shape readers use it. A method that reads shapes or colours therefore depends on
// what was set up before it.
class Reader {
 public:
  std::shared_ptr<Presentation> run(std::string_view bytes);

 private:
  // Pointers and references to these bytes, from part(), need() and `slide_xml_`, hold while the
  // deck is read, since a map does not move its entries. The last pass of run() moves the bytes
  // out, so nothing may look into a part after that.
  std::map<std::string, std::string> parts_;     // name -> bytes
  // Lets part names match whatever their case. Each name in it has its entry in `parts_`, which
  // part() relies on when it calls at().
  std::map<std::string, std::string> by_lower_;  // lower-cased name -> name
  std::map<std::string, std::string> defaults_;
  std::map<std::string, std::string> overrides_;  // lower-cased name -> type
  // Filled by links(), with "" as the owner for the package itself. run() fills it for every
  // relationships part before reading the deck, and at the end walks it to find which parts are
  // still linked.
  std::map<std::string, std::vector<Link>> links_;
  // Shared by every call of xml(), so parsing one part twice spends its elements twice. That is a
  // reason to keep layouts, masters and themes in `templates_`.
  std::size_t elements_ = pptx_detail::max_elements;
  // Shapes and table cells the deck may make in all: a few bytes of XML must not turn into
  // gigabytes of records.
  std::size_t shapes_left_ = 200'000;
  std::string layout_;                        // the layout of the slide being read
  // Themes are put here too. References into it stay valid while others are added, as backdrop()
  // and find_placeholder() need: both hold an element of one template while another is parsed.
  std::map<std::string, Element> templates_;  // layouts and masters, parsed once
  std::set<std::string> modelled_;            // parts the model writes itself
  std::set<std::string> embedded_;            // parts the shapes carry
  // Finished parts by name, so that two shapes using one image share one PackagePart. Those still
  // being made are listed in `building_` instead.
  std::map<std::string, std::shared_ptr<const PackagePart>> package_parts_;
  std::vector<std::string> building_;
  std::shared_ptr<Presentation> p_;
  // The colours scheme references resolve to in read_color(). run() switches it to the theme of
  // the slide's master before reading that slide and its backdrop, and back afterwards.
  ThemeColors theme_{};

  const std::string* part(const std::string& name) const {
    auto it = by_lower_.find(lower(name));
    return it == by_lower_.end() ? nullptr : &parts_.at(it->second);
  }
  // Link targets go through this so that they carry the archive's own spelling; `modelled_`,
  // `embedded_` and `slide_parts_` compare names exactly. A target that is no part comes back
  // unchanged.
  std::string real_name(const std::string& name) const {
    auto it = by_lower_.find(lower(name));
    return it == by_lower_.end() ? name : it->second;
  }
  const std::string& need(const std::string& name) const {
    const std::string* data = part(name);
    if (data == nullptr) refuse("missing part " + name);
    return *data;
  }
  Element xml(const std::string& name) {
    auto parsed = pptx_detail::parse_xml(need(name), elements_);
    if (!parsed) refuse(name + ": " + parsed.error());
    return std::move(*parsed);
  }
  // An override for the whole name wins over the default for its extension. Override names begin
  // with "/", hence the one added here. Empty when neither is known.
  std::string content_type(const std::string& name) const {
    if (auto it = overrides_.find(lower("/" + name)); it != overrides_.end()) return it->second;
    std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
      if (auto it = defaults_.find(lower(name.substr(dot + 1))); it != defaults_.end())
        return it->second;
    }
    return {};
  }
  const std::vector<Link>& links(const std::string& name);
  // Null for an id the part does not define; callers skip the reference or refuse the deck, as
  // suits them.
  const Link* link(const std::string& from, const std::string& id) {
    for (const auto& l : links(from)) {
      if (l.id == id) return &l;
    }
    return nullptr;
  }
  std::shared_ptr<const PackagePart> package_part(const std::string& name);
  // Whether a shape may carry the part a link of it names as bytes: a part of its own (an image,
  // a chart), not one of the deck's structure (a slide, layout, master, notes, theme, tags),
  // which the deck itself carries.
  bool carriable(const Link* l) const {
    // The answer depends on `slide_parts_` being complete, which is why run() collects all slides
    // before it reads the first. A part with no known content type may be carried.
    if (l == nullptr || l->external || part(l->target) == nullptr) return false;
    const std::string type = content_type(l->target);
    return type.find("presentationml") == std::string::npos && type != names::ct_theme &&
           modelled_.count(l->target) == 0 && slide_parts_.count(l->target) == 0;
  }

  void read_theme(const std::string& name, Source& source);
  std::optional<Background> read_background(const Element* common, const std::string& from);
  std::optional<Background> read_fill_look(const Element* holder, const std::string& from);
  std::shared_ptr<const Backdrop> backdrop(const std::string& layout);
  // Each master's own shapes, read once; the backdrops of all its layouts share the same Shape
  // objects.
  std::map<std::string, std::vector<std::shared_ptr<Shape>>> master_shapes_;
  ThemeColors theme_colors(const std::string& theme);
  std::map<std::string, ThemeColors> master_themes_;  // master -> its theme's colours
  void read_slide(const std::string& name, Slide& slide);
  void read_tags(const Element* holder, const std::string& from, Tags& tags);
  void read_shapes(const Element& tree, const std::string& from, Slide& slide,
                   std::vector<std::shared_ptr<Shape>>& into, const std::shared_ptr<Shape>& group,
                   double ox, double oy, double sx, double sy);
  std::shared_ptr<Shape> read_shape(const Element& e, const std::string& from, Slide& slide,
                                    double ox, double oy, double sx, double sy);
  ColorFormat read_color(const Element& holder, bool& found) const;
  // Charged for shapes, table cells and elements kept as written, those of layouts and masters
  // included. Nothing is given back, so the bound holds for the deck as a whole.
  void take_shape() {
    if (shapes_left_ == 0) refuse("too many shapes");
    --shapes_left_;
  }

  // True when `holder` states a fill of its own. On false `fill` is untouched, and the caller
  // looks further: to a style reference, the next list style or the base font.
  bool read_fill(const Element* holder, FillFormat& fill) const;
  bool read_line(const Element* ln, LineFormat& line) const;
  // `styles`: the list styles the text inherits from, nearest first (a:lstStyle, p:titleStyle,
  // p:defaultTextStyle and the like, holding a:lvlNpPr/a:defRPr).
  void read_text(const Element& body, TextFrame& frame, bool body_props,
                 const std::vector<const Element*>& styles = {}) const;
  Font read_font(const Element* props, const Font* base = nullptr) const;
  Font inherited_font(const std::vector<const Element*>& styles, int level) const;
  const Element* find_placeholder(const std::string& part, const std::string& type,
                                  const std::string& idx);
  std::string master_of(const std::string& layout);
  // Points into `presentation_root_`, which therefore must stay as it is while slides are read.
  // Null when the deck has no default style; inherited_font() skips null styles.
  const Element* default_text_style_ = nullptr;
  Element presentation_root_;

  // Keeping what the model does not read of a slide: the slide's bytes, the namespaces in scope
  // where the reader stands (prefix -> URI as written, "" the default) and those the written
  // slide declares, the relationship ids the kept elements carry themselves.
  using Scope = std::map<std::string, std::string>;
  // The bytes that Element::begin and Element::end index. They fit only elements parsed from this
  // same part, so nothing may be captured from a layout's or master's tree while this points at a
  // slide.
  const std::string* slide_xml_ = nullptr;
  // Off for a slide whose text is not valid UTF-8 and while a backdrop is read: shapes are then
  // read into the model only, with no element kept.
  bool keep_ = false;
  Scope scope_, written_;
  std::set<std::string> kept_ids_;
  std::set<std::string> slide_parts_;  // the deck's slides, known before any is read
  // A kept element's link to a slide, noted while that slide may not have been read yet and
  // settled in run() once all are. The element is named by list and index, not by address, because
  // the list may move its elements as it grows.
  struct PendingSlideLink {
    std::vector<KeptXml>* list;
    std::size_t index;
    std::string id, target;
    std::shared_ptr<ShapeOrigin> origin;  // set: the link is the origin's, not the list's
  };
  // The top-level shapes read with their elements as written (their model's writing is taken
  // once the whole deck is read).
  std::vector<std::pair<std::shared_ptr<Shape>, std::shared_ptr<ShapeOrigin>>> origins_;
  std::vector<PendingSlideLink> slide_links_;
  // The total length of the namespace declarations capture() has added so far. They are repeated
  // on each kept element, so a long list in a small slide could otherwise grow out of proportion.
  std::size_t declared_bytes_ = 0;
  // The bytes of the members' elements kept as their origins: each nesting keeps its members'
  // text again, so a deep tree of large members is kept only up to a bound, past which members
  // are the model's to write (as they were before members kept theirs).
  std::size_t member_bytes_ = 0;
  // Groups being read whose frame moves or scales their members in a way the model does not
  // keep: their members keep no element of their own.
  int unframed_groups_ = 0;
  bool declares(const Element& e) const;
  void declare(const Element& e, Scope& scope) const;
  void keep(const Element& e, const std::string& from, std::vector<KeptXml>& into,
            std::weak_ptr<Shape> after = {});
  // The element as written, with the relationships it names; its links to slides of the deck
  // are recorded through `slide_link`.
  KeptXml capture(
      const Element& e, const std::string& from,
      const std::function<void(const std::string& id, const std::string& target)>& slide_link);
};

// The first call for a part parses its relationships and resolves every internal target, so one
// target outside the package refuses the deck even if no shape uses it. A part without
// relationships gives an empty list, which is remembered as well.
const std::vector<Link>& Reader::links(const std::string& name) {
  if (auto it = links_.find(name); it != links_.end()) return it->second;
  std::vector<Link> out;
  std::string rels = rels_name(name == "" ? "" : name);
  if (name.empty()) rels = "_rels/.rels";
  if (part(rels) != nullptr) {
    Element root = xml(rels);
    if (root.name != "pr:Relationships") refuse(rels + ": not relationships");
    std::set<std::string> ids;
    for (const auto& r : root.children) {
      if (r.name != "pr:Relationship") continue;
      Link l;
      l.id = r.attr("Id");
      l.type = r.attr("Type");
      l.written = r.attr("Target");
      l.external = r.attr("TargetMode") == "External";
      // A repeated id would leave it open which link is meant, as link() takes the first match.
      if (l.id.empty() || !ids.insert(l.id).second) refuse(rels + ": bad relationship id");
      if (!l.external) l.target = real_name(resolve(name, l.written));
      out.push_back(std::move(l));
    }
  }
  // The reference stays valid while other parts' links are added, so callers may call links()
  // again inside a loop over the result.
  return links_[name] = std::move(out);
}

// Builds the part with everything it links to, depth first. Its links are resolved through
// links(), while the relationships part's own bytes are kept beside them in `links_data`.
std::shared_ptr<const PackagePart> Reader::package_part(const std::string& name) {
  if (auto it = package_parts_.find(name); it != package_parts_.end()) return it->second;
  // A part that is still being built is being linked back to by one of its own descendants. That
  // link gets no part, which ends the cycle; it still has its target as written.
  if (std::find(building_.begin(), building_.end(), name) != building_.end()) return nullptr;
  // Counts the chain of parts being built: 33 may stand inside one another, and the next one
  // refuses the deck.
  if (building_.size() > 32) refuse("parts linked too deeply");
  building_.push_back(name);
  auto out = std::make_shared<PackagePart>();
  out->name = name;
  out->content_type = content_type(name);
  out->data = need(name);
  if (const std::string* rels = part(rels_name(name))) out->links_data = *rels;
  for (const auto& l : links(name)) {
    PackagePart::Link link{l.id, l.type, l.written, l.external, nullptr};
    if (!l.external && part(l.target) != nullptr) link.part = package_part(l.target);
    out->links.push_back(std::move(link));
  }
  building_.pop_back();
  // Marks the part as held by what carries it. At the end run() leaves such a part out of the
  // source's parts unless something kept there still links to it.
  embedded_.insert(name);
  package_parts_[name] = out;
  return out;
}

// `holder` is the element around the colour (a fill, a style reference, a gradient stop): its
// child is the colour and its grandchildren are the changes to it. `found` tells whether there was
// one, since the colour returned otherwise is only the default.
ColorFormat Reader::read_color(const Element& holder, bool& found) const {
  ColorFormat c;
  found = true;
  float brightness = 0, lum_mod = 1, sat_mod = 1;
  bool has_mod = false, has_off = false;
  for (const auto& e : holder.children) {
    // The changes are read before the colour itself because they decide how it is stored.
    // Transparency is not among them: read_fill() takes it.
    for (const auto& m : e.children) {
      if (m.name == "a:lumMod") {
        lum_mod = static_cast<float>(integer(&m, "val", 100000)) / 100000;
        has_mod = true;
      } else if (m.name == "a:lumOff") {
        brightness = static_cast<float>(integer(&m, "val", 0)) / 100000;
        has_off = true;
      } else if (m.name == "a:satMod") {
        sat_mod = static_cast<float>(integer(&m, "val", 100000)) / 100000;
      }
    }
    if (e.name == "a:schemeClr") {
      std::string v = e.attr("val");
      int slot = 0;
      for (int i = 1; i <= 16; ++i) {
        if (names::scheme[i] == v) slot = i;
      }
      if (slot == 0) slot = 13;  // phClr and the like: the text colour
      c.type = mso::ColorTypeScheme;
      c.object_theme_color = slot;
      // A lumMod of 75000 alone gives 0.75 - 1 = -0.25, a quarter darker. A lumMod of 40000 with a
      // lumOff of 60000 gives 0.6, lighter by that much.
      c.brightness = has_off ? brightness : has_mod ? lum_mod - 1 : 0;
      c.brightness = std::clamp(c.brightness, -1.0f, 1.0f);
      // "darker b" is lumMod 1 - b alone, "lighter b" lumMod 1 - b with lumOff b; anything else
      // is kept as written.
      const bool one_brightness =
          sat_mod == 1 && (has_off ? std::abs(lum_mod + brightness - 1) < 1e-4f : lum_mod <= 1);
      // With lumMod 40000 and lumOff 60000 the two add up to 1 and the brightness says it all.
      // With lumMod 50000 and lumOff 5000 they add up to 0.55, so the factors are kept beside it.
      // The comparison allows for float rounding.
      if (!one_brightness) {
        c.lum_mod = has_mod ? lum_mod : 1;
        c.lum_off = has_off ? brightness : 0;
        c.sat_mod = sat_mod;
      }
      // Worked out from the theme current at this moment, so `theme_` has to be set before any
      // shape, background or gradient is read.
      c.rgb = theme_color_shown(theme_, c);
      return c;
    }
    if (e.name == "a:srgbClr") {
      // A modulated RGB colour is held as the colour it shows.
      std::int32_t value = parse_rgb(e.attr("val"));
      if (has_mod || has_off)
        value = modulated_rgb(value, lum_mod, has_off ? brightness : 0, sat_mod);
      c = ColorFormat{value, mso::NotThemeColor, 0, mso::ColorTypeRGB};
      return c;
    }
    if (e.name == "a:sysClr") {
      // A system colour is taken at the value the file last saw for it, and as black when it gives
      // none.
      c = ColorFormat{parse_rgb(e.attr("lastClr", "000000")), mso::NotThemeColor, 0,
                      mso::ColorTypeRGB};
      return c;
    }
    if (e.name == "a:prstClr") {
      c = ColorFormat{e.attr("val") == "white" ? rgb(255, 255, 255) : 0, mso::NotThemeColor, 0,
                      mso::ColorTypeRGB};
      return c;
    }
  }
  found = false;
  return c;
}

// The first child that is a fill decides; later ones are not looked at. Only direct children
// count, so the fill inside a cell's border line is not taken for the cell's own.
bool Reader::read_fill(const Element* holder, FillFormat& fill) const {
  if (holder == nullptr) return false;
  for (const auto& e : holder->children) {
    if (e.name == "a:noFill") {
      fill.visible = false;
      return true;
    }
    if (e.name == "a:solidFill") {
      bool found = false;
      ColorFormat c = read_color(e, found);
      fill.visible = true;
      if (found) fill.fore = c;
      // The alpha is a child of the colour element, not of the fill. An alpha of 40000 leaves 40%
      // opaque and gives a transparency of 0.6.
      for (const auto& k : e.children) {
        if (const Element* alpha = k.child("a:alpha")) {
          fill.transparency = std::clamp(
              1 - static_cast<float>(integer(alpha, "val", 100000)) / 100000, 0.0f, 1.0f);
        }
      }
      return true;
    }
    if (e.name == "a:pattFill") {
      // A pattern's colours are the fill's fore and back colours.
      fill.visible = true;
      bool found = false;
      if (const Element* fg = e.child("a:fgClr")) {
        ColorFormat c = read_color(*fg, found);
        if (found) fill.fore = c;
      }
      if (const Element* bg = e.child("a:bgClr")) {
        ColorFormat c = read_color(*bg, found);
        if (found) fill.back = c;
      }
      return true;
    }
    // The model holds only that such a fill is there; its look for the picture comes from
    // read_fill_look(). The fore colour stays what it was.
    if (e.name == "a:gradFill" || e.name == "a:blipFill") {
      fill.visible = true;
      return true;
    }
  }
  return false;
}

// False only when there is no line element, and `line` is then untouched. A table cell's borders
// rely on this to stay hidden unless the cell states them.
bool Reader::read_line(const Element* ln, LineFormat& line) const {
  if (ln == nullptr) return false;
  // Only a stated width replaces the weight already in `line`; 25400 gives 2 points.
  if (ln->attribute("w")) line.weight = clamp_points(points(integer(ln, "w", 12700)), 0);
  FillFormat f;
  // Starts from the line's present colour, so a fill that names no colour hands the same one back
  // below.
  f.fore = line.fore;
  if (read_fill(ln, f)) {
    line.visible = f.visible;
    line.fore = f.fore;
  } else {
    // A line element that only gives a width or a dash still means a line. read_shape() then looks
    // for its colour in the style.
    line.visible = true;
  }
  if (const Element* dash = ln->child("a:prstDash")) {
    const std::string v = dash->attr("val");
    line.dash_style = v == "sysDot" ? 3 : v == "dash" ? 4 : 1;
  }
  // Arrowheads are numbered from the list's order: "triangle" is entry 0 and gives 2, "oval" is
  // entry 4 and gives 6. A missing end, "none" and an unknown type all give 1.
  auto arrow = [&](std::string_view end) {
    const Element* e = ln->child(end);
    const std::string type = e != nullptr ? e->attr("type", "none") : std::string("none");
    static constexpr std::string_view heads[] = {"triangle", "arrow", "stealth", "diamond", "oval"};
    for (std::size_t i = 0; i < std::size(heads); ++i) {
      if (type == heads[i]) return static_cast<std::int32_t>(i + 2);
    }
    return std::int32_t{1};
  };
  line.begin_arrowhead = arrow("a:headEnd");
  line.end_arrowhead = arrow("a:tailEnd");
  return true;
}

// Each property is taken from the nearest style that states it, independently of the others: when
// the first style gives only a size and the second a size and bold, the size is the first's and
// the bold the second's. What no style states stays at the default font with the theme's minor
// face.
Font Reader::inherited_font(const std::vector<const Element*>& styles, int level) const {
  Font f;
  f.name = p_->minor_font;
  bool sized = false, named = false, bold = false, italic = false, coloured = false;
  std::string key = fmt::format("a:lvl{}pPr", std::clamp(level, 1, 9));
  for (const Element* style : styles) {
    // Null styles are allowed, so callers may push the result of a lookup without checking it.
    const Element* def = style ? style->at(key + "/a:defRPr") : nullptr;
    if (def == nullptr) continue;
    if (!bold && def->attribute("b")) {
      f.bold = flag(def, "b");
      bold = true;
    }
    if (!italic && def->attribute("i")) {
      f.italic = flag(def, "i");
      italic = true;
    }
    if (!coloured) {
      // Starting from the current colour means a style that states only "no fill" leaves the
      // colour alone.
      FillFormat fill;
      fill.fore = f.color;
      if (read_fill(def, fill)) {
        f.fill_visible = fill.visible;
        f.color = fill.fore;
        coloured = true;
      }
    }
    if (!sized && def->attribute("sz")) {
      // Sizes are in hundredths of a point: 1800 is 18 points.
      f.size = std::clamp(static_cast<float>(integer(def, "sz", 1800)) / 100, 1.0f, 4000.0f);
      sized = true;
    }
    // "+mj-lt" stands for the theme's heading face. "+mn-lt" or an empty name means the minor
    // face, which is already set, but still counts as named, so a style further away can't replace
    // it.
    if (const Element* latin = def->child("a:latin"); latin && !named) {
      std::string face = latin->attr("typeface");
      if (face == "+mj-lt") {
        f.name = p_->major_font;
      } else if (!face.empty() && face != "+mn-lt") {
        f.name = face;
      }
      named = true;
    }
  }
  return f;
}

// Lays a run's own properties over `base`. Without properties the base comes back as it is, and
// without a base the start is the theme's minor face.
Font Reader::read_font(const Element* props, const Font* base) const {
  Font f;
  f.name = p_->minor_font;
  if (base != nullptr) f = *base;
  if (props == nullptr) return f;
  if (props->attribute("sz"))
    f.size = std::clamp(static_cast<float>(integer(props, "sz", 1800)) / 100, 1.0f, 4000.0f);
  if (props->attribute("b")) f.bold = flag(props, "b");
  if (props->attribute("i")) f.italic = flag(props, "i");
  // A run's own typeface is kept as written, a theme font reference ("+mn-lt", "+mj-lt")
  // included: the run answers it as its name and is saved with it again.
  if (const Element* latin = props->child("a:latin")) {
    std::string face = latin->attr("typeface");
    if (!face.empty()) f.name = face;
  }
  FillFormat fill;
  fill.fore = f.color;
  if (read_fill(props, fill)) {
    f.fill_visible = fill.visible;
    f.color = fill.fore;
  }
  return f;
}

// Joins the paragraphs into one text with '\r' between them and '\v' for line breaks, and builds
// the runs whose lengths cover it. Run lengths count UTF-16 units, not the bytes of `text`. The
// inherited font is worked out again for each paragraph, since it depends on the indent level.
void Reader::read_text(const Element& body, TextFrame& frame, bool body_props,
                       const std::vector<const Element*>& given) const {
  std::vector<const Element*> styles;
  // The body's own list style comes first because it is the nearest; the ones passed in follow in
  // their order.
  styles.push_back(body.child("a:lstStyle"));
  styles.insert(styles.end(), given.begin(), given.end());
  Font base = inherited_font(styles, 1);
  // Table cells pass false for `body_props`: their margins come from the cell's properties and are
  // set by read_shape().
  if (const Element* pr = body.child("a:bodyPr"); pr && body_props) {
    // Missing insets take the format's defaults: 91440 EMU, or 7.2 points, at the sides and 45720,
    // or 3.6 points, above and below.
    frame.word_wrap = pr->attr("wrap") == "none" ? mso::False : mso::True;
    frame.margin_left = clamp_points(points(integer(pr, "lIns", 91440)), 0);
    frame.margin_right = clamp_points(points(integer(pr, "rIns", 91440)), 0);
    frame.margin_top = clamp_points(points(integer(pr, "tIns", 45720)), 0);
    frame.margin_bottom = clamp_points(points(integer(pr, "bIns", 45720)), 0);
    std::string anchor = pr->attr("anchor", "t");
    frame.vertical_anchor = anchor == "ctr" ? mso::AnchorMiddle
                            : anchor == "b" ? mso::AnchorBottom
                                            : mso::AnchorTop;
    const std::string vert = pr->attr("vert", "horz");
    frame.orientation = vert == "vert270"       ? mso::TextOrientationUpward
                        : vert == "vert"        ? mso::TextOrientationDownward
                        : vert == "eaVert"      ? mso::TextOrientationVerticalFarEast
                        : vert == "wordArtVert" ? mso::TextOrientationVertical
                                                : mso::TextOrientationHorizontal;
    frame.auto_size = pr->child("a:spAutoFit")     ? mso::AutoSizeShapeToFitText
                      : pr->child("a:normAutofit") ? mso::AutoSizeTextToFitShape
                                                   : mso::AutoSizeNone;
  }
  std::string text;
  std::vector<ParagraphFormat> paragraphs;
  std::vector<TextRun> runs;
  for (const auto& p : body.children) {
    if (p.name != "a:p") continue;
    // The separator belongs to the last run of the paragraph it ends. Paragraphs "ab" and "cd"
    // give the text "ab\rcd" with runs of 3 and 2.
    if (!paragraphs.empty()) {
      text += '\r';
      if (runs.empty()) runs.push_back({0, base});
      runs.back().length += 1;
    }
    ParagraphFormat format;
    if (const Element* pr = p.child("a:pPr")) {
      // The file counts levels from 0, the model from 1: `lvl` 0 becomes 1, the level that
      // a:lvl1pPr styles.
      format.indent_level =
          static_cast<std::int32_t>(std::clamp(integer(pr, "lvl", 0), 0LL, 8LL)) + 1;
      format.left_indent = clamp_points(points(integer(pr, "marL", 0)), -max_points);
      format.first_line_indent = clamp_points(points(integer(pr, "indent", 0)), -max_points);
      // Spacing in points is written in hundredths, so 600 is 6 points. Spacing given as a
      // percentage is not read here and leaves the default.
      if (const Element* before = pr->child("a:spcBef"))
        if (const Element* pts = before->child("a:spcPts"))
          format.space_before = std::clamp(
              static_cast<float>(std::clamp(integer(pts, "val", 0), 0LL, 158400LL)) / 100.0f, 0.0f,
              1584.0f);
      std::string algn = pr->attr("algn", "l");
      for (int i = 1; i <= 5; ++i) {
        if (names::alignments[i] == algn) format.alignment = i;
      }
      if (const Element* num = pr->child("a:buAutoNum")) {
        format.bullet.visible = true;
        format.bullet.type = mso::BulletNumbered;
        std::string type = num->attr("type");
        for (int i = 0; i < 14; ++i) {
          if (names::numbering[i] == type) format.bullet.style = i;
        }
        format.bullet.start_value =
            static_cast<std::int32_t>(std::clamp(integer(num, "startAt", 1), 1LL, 32767LL));
      } else if (const Element* ch = pr->child("a:buChar")) {
        format.bullet.visible = true;
        format.bullet.type = mso::BulletUnnumbered;
        std::u16string c = oleauto::to_utf16(ch->attr("char"));
        if (!c.empty()) format.bullet.character = c.front();
      }
    }
    paragraphs.push_back(format);
    // Must follow the reading of the paragraph's properties, as their level picks the style the
    // runs below start from.
    base = inherited_font(styles, format.indent_level);
    const Element* end = p.child("a:endParaRPr");
    bool any = false;
    for (const auto& r : p.children) {
      std::string piece;
      if (r.name == "a:r" || r.name == "a:fld") {
        if (const Element* t = r.child("a:t")) piece = pptx_detail::unescape_control(t->text);
        // Paragraph and line breaks belong to the model's separators, not to a run's text.
        std::erase(piece, '\r');
        std::replace(piece.begin(), piece.end(), '\v', ' ');
      } else if (r.name == "a:br") {
        piece = "\v";
      } else {
        continue;
      }
      // A piece without text adds no run. If all pieces are like that, the paragraph counts as
      // empty and takes the font of its end mark below.
      if (piece.empty()) continue;
      any = true;
      text += piece;
      runs.push_back({oleauto::to_utf16(piece).size(), read_font(r.child("a:rPr"), &base)});
    }
    // The empty run holds the paragraph's font. If another paragraph follows, its separator
    // lengthens this run to 1 and the font survives the clean-up below; if not, the run is dropped
    // unless the whole text is empty.
    if (!any) runs.push_back({0, read_font(end, &base)});
  }
  frame.text = std::move(text);
  // A frame has at least one paragraph format and, below, at least one run, even for a body
  // without paragraphs.
  frame.paragraphs =
      paragraphs.empty() ? std::vector<ParagraphFormat>{ParagraphFormat{}} : paragraphs;
  // Empty runs hold only a font: keep the first one's when the text is empty.
  std::vector<TextRun> kept;
  for (const auto& r : runs) {
    if (r.length != 0) kept.push_back(r);
  }
  if (kept.empty()) kept.push_back(runs.empty() ? TextRun{0, base} : runs.front());
  frame.runs = std::move(kept);
  normalise_text(frame);
}

// The tags move into the model, so their part is marked as modelled and is not passed on with the
// source's parts. A reference that is unknown or external is skipped, but one to a missing part
// refuses the deck through xml().
void Reader::read_tags(const Element* holder, const std::string& from, Tags& tags) {
  if (holder == nullptr) return;
  for (const auto& t : holder->children) {
    if (t.name != "p:tags") continue;
    const Link* l = link(from, t.attr("r:id"));
    if (l == nullptr || l->external) continue;
    Element root = xml(l->target);
    modelled_.insert(l->target);
    for (const auto& tag : root.children) {
      if (tag.name == "p:tag") tags.set(tag.attr("name"), tag.attr("val"));
    }
  }
}

// `ox`, `oy`, `sx` and `sy` map the element's coordinates to the slide's in EMU: slide x = ox + x
// * sx. The box is settled first, because freeform nodes, table cells and group members are
// computed from it, then fill and line, then what the kind of element calls for. A placeholder's
// type is replaced only at the end, when its real kind is known.
std::shared_ptr<Shape> Reader::read_shape(const Element& e, const std::string& from, Slide& slide,
                                          double ox, double oy, double sx, double sy) {
  take_shape();
  auto s = std::make_shared<Shape>();
  const Element* nv = nullptr;
  const Element* xf = nullptr;
  const Element* sp_pr = e.child("p:spPr");
  if (e.name == "p:sp") {
    nv = e.child("p:nvSpPr");
  } else if (e.name == "p:cxnSp") {
    nv = e.child("p:nvCxnSpPr");
  } else if (e.name == "p:pic") {
    nv = e.child("p:nvPicPr");
  } else if (e.name == "p:graphicFrame") {
    nv = e.child("p:nvGraphicFramePr");
    xf = e.child("p:xfrm");
  } else if (e.name == "p:grpSp") {
    nv = e.child("p:nvGrpSpPr");
    sp_pr = e.child("p:grpSpPr");
  }
  // A graphic frame has its transform directly under it, a group in its group properties, any
  // other shape in its shape properties.
  if (xf == nullptr && sp_pr != nullptr) xf = sp_pr->child("a:xfrm");
  const Element* c_nv = nv ? nv->child("p:cNvPr") : nullptr;
  // A missing id becomes 0, which run() does not accept and replaces with a new one once the whole
  // slide is known.
  s->id = static_cast<std::int32_t>(std::clamp(integer(c_nv, "id", 0), 0LL, 2'000'000'000LL));
  s->name = c_nv ? c_nv->attr("name") : std::string();
  s->alternative_text = c_nv ? c_nv->attr("descr") : std::string();
  s->title = c_nv ? c_nv->attr("title") : std::string();
  s->visible = !flag(c_nv, "hidden");
  if (nv) {
    // The lock sits in an element whose name depends on the kind of shape, so all grandchildren
    // are looked at.
    for (const auto& c : nv->children) {
      for (const auto& lock : c.children) {
        if (flag(&lock, "noChangeAspect")) s->lock_aspect_ratio = true;
      }
    }
  }
  const Element* nv_pr = nv ? nv->child("p:nvPr") : nullptr;
  if (const Element* ph = nv_pr ? nv_pr->child("p:ph") : nullptr) {
    std::string type = ph->attr("type", "obj");
    // The index is an unsigned 32-bit number in the file; -1 stands for none or for one out of
    // that range.
    s->placeholder_index = integer(ph, "idx", -1);
    if (s->placeholder_index < 0 || s->placeholder_index > 0xFFFFFFFFLL) s->placeholder_index = -1;
    s->placeholder_size = ph->attr("sz");
    if (s->placeholder_size != "full" && s->placeholder_size != "half" &&
        s->placeholder_size != "quarter")
      s->placeholder_size.clear();
    // A type that is not in the table stays an object placeholder, which is also what a missing
    // type means.
    s->placeholder_type = pp::PlaceholderObject;
    for (const auto& k : names::placeholders) {
      if (k.name == type) {
        s->placeholder_type = k.type;
        break;
      }
    }
  }
  if (nv_pr) read_tags(nv_pr->child("p:custDataLst"), from, s->tags);
  // A placeholder stands where its layout's (or master's) does unless it has a box of its
  // own, and its text inherits their list styles and the master's title or body style.
  std::vector<const Element*> styles;
  // The lookups below use `nv_pr` and its p:ph unchecked. This relies on a new Shape having
  // placeholder type 0, so that only the branch above can have set one.
  if (s->placeholder_type != 0 && !layout_.empty()) {
    const Element* ph = nv_pr->child("p:ph");
    std::string type = ph->attr("type", "obj"), idx = ph->attr("idx");
    std::string master = master_of(layout_);
    // Parsing the master may add to `templates_`, but that does not move the layout's elements, so
    // `on_layout` stays valid.
    const Element* on_layout = find_placeholder(layout_, type, idx);
    const Element* on_master = find_placeholder(master, type, idx);
    // The layout goes before the master in both respects: its box is used if it has one, and its
    // list style is the nearer. Either style may be missing and is then pushed as null.
    for (const Element* holder : {on_layout, on_master}) {
      if (holder == nullptr) continue;
      if (xf == nullptr) xf = holder->at("p:spPr/a:xfrm");
      styles.push_back(holder->at("p:txBody/a:lstStyle"));
    }
    // Only titles take the title style; every other kind of placeholder gets the body style. The
    // master is missing here when the layout names none.
    if (auto it = templates_.find(master); it != templates_.end()) {
      bool title = type == "title" || type == "ctrTitle";
      styles.push_back(it->second.at(title ? "p:txStyles/p:titleStyle" : "p:txStyles/p:bodyStyle"));
    }
  } else {
    styles.push_back(default_text_style_);
  }
  // The box, mapped from the group's child frame into slide coordinates.
  double x = static_cast<double>(integer(xf ? xf->child("a:off") : nullptr, "x", 0));
  double y = static_cast<double>(integer(xf ? xf->child("a:off") : nullptr, "y", 0));
  double cx = static_cast<double>(integer(xf ? xf->child("a:ext") : nullptr, "cx", 0));
  double cy = static_cast<double>(integer(xf ? xf->child("a:ext") : nullptr, "cy", 0));
  // Kept in EMU as doubles, unclamped, since group members, rows and columns are placed from these
  // values and not from the rounded points stored in the shape. With ox = 100 and sx = 2, an x of
  // 50 lands at 200.
  double left = ox + x * sx, top = oy + y * sy, width = cx * sx, height = cy * sy;
  s->left = clamp_points(left / emu_per_point, -max_points);
  s->top = clamp_points(top / emu_per_point, -max_points);
  s->width = clamp_points(width / emu_per_point, 0);
  s->height = clamp_points(height / emu_per_point, 0);
  // Angles are in 60000ths of a degree: 5400000 is 90. fmod keeps the sign, so -5400000 gives -90
  // and the next line makes it 270.
  s->rotation =
      static_cast<float>(std::fmod(static_cast<double>(integer(xf, "rot", 0)) / 60000, 360.0));
  if (s->rotation < 0) s->rotation += 360;
  s->flip_horizontal = flag(xf, "flipH");
  s->flip_vertical = flag(xf, "flipV");
  s->has_text_frame = false;
  s->auto_shape_type = mso::ShapeNotPrimitive;
  s->adjustments.clear();

  // Fills and lines: the shape's own, else its style's reference, else none.
  auto style_color = [&](std::string_view ref, ColorFormat& into) {
    // An index of 0 means the style draws nothing there, as if it had no reference. True is
    // returned even when the reference names no colour; `into` then keeps the one it had.
    const Element* style = e.child("p:style");
    const Element* r = style ? style->child(ref) : nullptr;
    if (r == nullptr || integer(r, "idx", 0) == 0) return false;
    bool found = false;
    ColorFormat c = read_color(*r, found);
    if (found) into = c;
    return true;
  };
  if (!read_fill(sp_pr, s->fill)) s->fill.visible = style_color("a:fillRef", s->fill.fore);
  // Stores a copy of the shape's fill with its look, so it has to come after the line that settles
  // the fill.
  if (auto look = read_fill_look(sp_pr, from)) {
    s->fill_look = std::make_shared<const FillLook>(FillLook{s->fill, std::move(*look)});
  }
  if (!read_line(sp_pr ? sp_pr->child("a:ln") : nullptr, s->line)) {
    s->line.visible = style_color("a:lnRef", s->line.fore);
  } else if (sp_pr && sp_pr->child("a:ln") && !sp_pr->child("a:ln")->child("a:solidFill") &&
             !sp_pr->child("a:ln")->child("a:noFill")) {
    // The call stands first because it also sets the colour: with `visible` on the left, the ||
    // would skip it and the line would lose its style's colour. A line without such a reference
    // stays as visible as read_line() made it.
    s->line.visible = style_color("a:lnRef", s->line.fore) || s->line.visible;
  }

  // The members are read inside this branch, mapped through both this group's frame and those
  // around it. A group returns from here and takes no part in the placeholder and text steps at
  // the end.
  if (e.name == "p:grpSp") {
    s->type = mso::Group;
    s->fill.visible = false;
    s->line.visible = false;
    double ch_x = static_cast<double>(integer(xf ? xf->child("a:chOff") : nullptr, "x", 0));
    double ch_y = static_cast<double>(integer(xf ? xf->child("a:chOff") : nullptr, "y", 0));
    double ch_cx = static_cast<double>(integer(xf ? xf->child("a:chExt") : nullptr, "cx", 0));
    double ch_cy = static_cast<double>(integer(xf ? xf->child("a:chExt") : nullptr, "cy", 0));
    // The scale from member units to the group's: an extent of 2000 over a child extent of 1000
    // doubles them. A child extent of 0 gives 1, which avoids dividing by zero.
    double gx = ch_cx > 0 ? cx / ch_cx : 1, gy = ch_cy > 0 ? cy / ch_cy : 1;
    // A frame that moves or scales its members (the group moved or resized after grouping) is
    // the group's to keep: its members are written in it again. (A group made as flat as a line
    // scales its members to nothing that way, and keeps that frame as well; a frame of no size
    // one way or both moves its members that way unscaled, and is kept as read.)
    const Element* ch_off = xf ? xf->child("a:chOff") : nullptr;
    const Element* ch_ext = xf ? xf->child("a:chExt") : nullptr;
    if (!maps_onto_itself(xf) && ch_off && ch_ext && ch_cx >= 0 && ch_cy >= 0 && cx >= 0 &&
        cy >= 0) {
      s->child_frame =
          std::array<long long, 4>{static_cast<long long>(ch_x), static_cast<long long>(ch_y),
                                   static_cast<long long>(ch_cx), static_cast<long long>(ch_cy)};
    }
    const bool framed = maps_onto_itself(xf) || s->child_frame.has_value();
    // A counter and not a flag, because groups nest: a member keeps its element only when no group
    // around it, near or far, is such a one.
    if (!framed) ++unframed_groups_;
    // A member at x belongs at left + (x - ch_x) * gx * sx. Gathering the constant part gives the
    // new origin: with left 1000, ch_x 100, gx 2 and sx 1 it is 800, and a member at 100 lands at
    // 800 + 200 = 1000, the group's own left edge.
    read_shapes(e, from, slide, s->group_items, s, left - ch_x * gx * sx, top - ch_y * gy * sy,
                sx * gx, sy * gy);
    if (!framed) --unframed_groups_;
    // Elements kept as written among its members stand in its child frame as the deck wrote it:
    // the group keeps that frame, so that they move and scale with it as its members do.
    if (!s->child_frame && !s->kept.empty() && ch_off && ch_ext && ch_cx > 0 && ch_cy > 0 &&
        cx > 0 && cy > 0) {
      s->child_frame =
          std::array<long long, 4>{static_cast<long long>(ch_x), static_cast<long long>(ch_y),
                                   static_cast<long long>(ch_cx), static_cast<long long>(ch_cy)};
    }
    return s;
  }
  if (e.name == "p:graphicFrame") {
    const Element* data = e.at("a:graphic/a:graphicData");
    std::string uri = data ? data->attr("uri") : std::string();
    s->fill.visible = false;
    s->line.visible = false;
    if (const Element* tbl = data ? data->child("a:tbl") : nullptr) {
      s->type = mso::Table;
      std::vector<long long> widths;
      if (const Element* grid = tbl->child("a:tblGrid")) {
        for (const auto& c : grid->children) {
          if (c.name == "a:gridCol") widths.push_back(std::max(0LL, integer(&c, "w", 0)));
        }
      }
      std::vector<const Element*> rows;
      for (const auto& r : tbl->children) {
        if (r.name == "a:tr") rows.push_back(&r);
      }
      // Everything below counts on at least one row and one column.
      if (widths.empty() || rows.empty()) refuse("a table without rows or columns");
      s->table = std::make_shared<Table>();
      s->table->rows = static_cast<std::int32_t>(rows.size());
      s->table->columns = static_cast<std::int32_t>(widths.size());
      double row_top = top;
      // The grid's columns decide how many cells each row gets: a short row is filled up with
      // empty cells and surplus cells are ignored. The cells are pushed row by row, so cell (r,
      // c), counted from 1, is at (r - 1) * columns + c - 1.
      for (std::size_t r = 0; r < rows.size(); ++r) {
        std::vector<const Element*> cells;
        for (const auto& c : rows[r]->children) {
          if (c.name == "a:tc") cells.push_back(&c);
        }
        double row_height = static_cast<double>(std::max(0LL, integer(rows[r], "h", 0))) * sy;
        double cell_left = left;
        for (std::size_t c = 0; c < widths.size(); ++c) {
          // Each cell is charged, filled or not, so a small file naming very many rows and columns
          // is refused: 1000 by 1000 is past the bound of 200,000.
          take_shape();
          auto cell = std::make_shared<Shape>();
          cell->name = fmt::format("Cell {},{}", r + 1, c + 1);
          cell->cell_of = s;
          cell->cell_row = static_cast<std::int32_t>(r + 1);
          cell->cell_column = static_cast<std::int32_t>(c + 1);
          double w = static_cast<double>(widths[c]) * sx;
          cell->left = clamp_points(cell_left / emu_per_point, -max_points);
          cell->top = clamp_points(row_top / emu_per_point, -max_points);
          cell->width = clamp_points(w / emu_per_point, 0);
          cell->height = clamp_points(row_height / emu_per_point, 0);
          cell_left += w;
          // Borders and fill start hidden, and the read_line() and read_fill() calls below change
          // only those the cell states.
          for (auto& border : cell->borders)
            border.visible = false;
          cell->fill.visible = false;
          const Element* tc = c < cells.size() ? cells[c] : nullptr;
          if (const Element* body = tc ? tc->child("a:txBody") : nullptr) {
            read_text(*body, cell->text_frame, false, {default_text_style_});
          } else {
            normalise_text(cell->text_frame);
          }
          // A cell without properties keeps the text frame's default margins; one with properties
          // takes the format's defaults for those it leaves out.
          if (const Element* pr = tc ? tc->child("a:tcPr") : nullptr) {
            cell->text_frame.margin_left = clamp_points(points(integer(pr, "marL", 91440)), 0);
            cell->text_frame.margin_right = clamp_points(points(integer(pr, "marR", 91440)), 0);
            cell->text_frame.margin_top = clamp_points(points(integer(pr, "marT", 45720)), 0);
            cell->text_frame.margin_bottom = clamp_points(points(integer(pr, "marB", 45720)), 0);
            read_line(pr->child("a:lnL"), cell->borders[pp::BorderLeft - 1]);
            read_line(pr->child("a:lnR"), cell->borders[pp::BorderRight - 1]);
            read_line(pr->child("a:lnT"), cell->borders[pp::BorderTop - 1]);
            read_line(pr->child("a:lnB"), cell->borders[pp::BorderBottom - 1]);
            read_fill(pr, cell->fill);
          }
          s->table->cells.push_back(cell);
        }
        row_top += row_height;
      }
    } else if (const Element* chart = data ? data->child("c:chart") : nullptr) {
      s->type = mso::Chart;
      s->has_chart = true;
      const Link* l = link(from, chart->attr("r:id"));
      // A chart whose part can't be carried is still a chart, but has no part and no data read
      // from one.
      if (carriable(l)) {
        s->part = package_part(l->target);
        // The series, categories, axes, type, legend, gap and scale the stored part holds.
        detail::read_chart_part(s->part->data, s->chart);
      }
    } else {
      // A diagram, an embedded object or another frame: kept as the deck wrote it.
      s->kept_frame = uri.empty() ? std::string("(none)") : uri;
      s->type = uri == diagram_uri ? mso::SmartArt
                : uri == ole_uri   ? mso::EmbeddedOLEObject
                                   : mso::GraphicFrame;
      s->has_smart_art = uri == diagram_uri;
    }
  } else if (e.name == "p:pic") {
    s->type = mso::Picture;
    const Element* blip = e.at("p:blipFill/a:blip");
    // Without an embedded image that can be carried, the shape stays a picture without a part.
    if (blip != nullptr) {
      const Link* l = link(from, blip->attr("r:embed"));
      if (carriable(l)) s->part = package_part(l->target);
    }
  } else {
    const Element* geom = sp_pr ? sp_pr->child("a:prstGeom") : nullptr;
    // Three cases: the preset named, the empty string for a custom geometry, and "rect" when the
    // shape states no geometry at all.
    std::string prst =
        geom ? geom->attr("prst") : std::string(sp_pr && sp_pr->child("a:custGeom") ? "" : "rect");
    const Element* c_nv_sp =
        nv ? nv->child(e.name == "p:sp" ? "p:cNvSpPr" : "p:cNvCxnSpPr") : nullptr;
    // A connector is a line whatever its preset; an ordinary shape is one only with these two.
    // `line_as_shape` remembers which of the two elements it was.
    if (e.name == "p:cxnSp" || prst == "line" || prst == "straightConnector1") {
      s->type = mso::Line;
      s->fill.visible = false;
      s->line_as_shape = e.name == "p:sp";
      if (prst != "line") s->preset_geometry = prst;
    } else {
      s->type = flag(c_nv_sp, "txBox") ? mso::TextBox : mso::AutoShape;
      s->has_text_frame = true;
      s->auto_shape_type = mso::ShapeNotPrimitive;
      for (const auto& preset : names::presets) {
        if (preset.name == prst) s->auto_shape_type = preset.auto_shape_type;
      }
      // A preset outside the table is kept by its name. For a custom geometry that name is empty.
      if (s->auto_shape_type == mso::ShapeNotPrimitive) s->preset_geometry = prst;
      // A custom geometry of one open path of straight segments is a freeform with those nodes.
      const Element* path = sp_pr ? sp_pr->at("a:custGeom/a:pathLst/a:path") : nullptr;
      // Scales the points of the first path from the path's own width and height to the shape's
      // box, in points. A point at 50 of 200 in a box with left 10 and width 40 stands at 10 +
      // 0.25 * 40 = 20.
      if (path != nullptr && !path->children.empty()) {
        const double pw = static_cast<double>(integer(path, "w", 0));
        const double ph = static_cast<double>(integer(path, "h", 0));
        std::vector<std::pair<float, float>> nodes;
        bool straight = true;
        for (const auto& step : path->children) {
          const Element* pt = step.child("a:pt");
          // A curve, an arc or a close ends the attempt, and the geometry is then kept as written
          // further down.
          if ((step.name != "a:moveTo" && step.name != "a:lnTo") || pt == nullptr) {
            straight = false;
            break;
          }
          const double fx = pw > 0 ? static_cast<double>(integer(pt, "x", 0)) / pw : 0;
          const double fy = ph > 0 ? static_cast<double>(integer(pt, "y", 0)) / ph : 0;
          nodes.emplace_back(s->left + static_cast<float>(fx) * s->width,
                             s->top + static_cast<float>(fy) * s->height);
        }
        // One node is no line, and a path past ten thousand nodes also falls through to the custom
        // geometry.
        if (straight && nodes.size() >= 2 && nodes.size() <= 10000) {
          s->type = 5;
          s->nodes = std::move(nodes);
          // The box the nodes were computed for, kept beside them because they are absolute
          // positions and not fractions of it.
          s->nodes_frame = std::array<float, 4>{s->left, s->top, s->width, s->height};
          // A freeform drawn through the object model has no text frame; one saved without a
          // text body comes back without one.
          s->has_text_frame = e.child("p:txBody") != nullptr;
        }
      }
      // Any other custom geometry is a freeform too, kept as it was written.
      if (const Element* custom = sp_pr ? sp_pr->child("a:custGeom") : nullptr;
          custom != nullptr && s->nodes.empty()) {
        if (auto geometry = read_custom_geometry(*custom)) {
          s->type = 5;
          s->custom_geometry = std::move(geometry);
        }
      }
      // Adjustments are fractions of 100000: "val 25000" gives 0.25. Parsing starts at the fifth
      // character, past "val ".
      if (const Element* av = geom ? geom->child("a:avLst") : nullptr) {
        for (const auto& gd : av->children) {
          std::string f = gd.attr("fmla");
          if (gd.name != "a:gd" || f.rfind("val ", 0) != 0) continue;
          long long v = 0;
          auto [end, ec] = std::from_chars(f.data() + 4, f.data() + f.size(), v);
          if (ec == std::errc{}) s->adjustments.push_back(static_cast<float>(v) / 100000);
        }
      }
    }
    if (const Element* body = e.child("p:txBody")) {
      read_text(*body, s->text_frame, true, styles);
    } else {
      normalise_text(s->text_frame);
    }
  }
  // The kind found above moves to `contained_type`, with a text box recorded as an ordinary shape,
  // before the type is overwritten. This has to stay behind all the branches that set or test the
  // type.
  if (s->placeholder_type != 0) {
    s->contained_type = s->type == mso::TextBox ? mso::AutoShape : s->type;
    s->type = mso::Placeholder;
  }
  if (!s->has_text_frame) normalise_text(s->text_frame);
  (void)slide;
  return s;
}

// Adds the tree's shapes to `into` in the order they stand and calls itself through read_shape()
// for groups. With keep_ on, each shape also gets its element as written where the model can place
// it, and unknown elements are kept with a note of the shape they follow.
void Reader::read_shapes(const Element& tree, const std::string& from, Slide& slide,
                         std::vector<std::shared_ptr<Shape>>& into,
                         const std::shared_ptr<Shape>& group, double ox, double oy, double sx,
                         double sy) {
  // Only a tree that declares namespaces changes what is in scope.
  std::optional<Scope> outer;
  // The declarations of this tree must not reach its siblings, so the scope is copied before it is
  // extended and put back at the end.
  if (keep_ && declares(tree)) {
    outer = scope_;
    declare(tree, scope_);
  }
  for (const auto& e : tree.children) {
    if (e.name != "p:sp" && e.name != "p:cxnSp" && e.name != "p:pic" &&
        e.name != "p:graphicFrame" && e.name != "p:grpSp") {
      // The tree's own properties are the model's; anything else stands where it stood.
      if (e.name != "p:nvGrpSpPr" && e.name != "p:grpSpPr") {
        // An empty `after` means the element stands before the first shape of its tree.
        keep(e, from, group ? group->kept : slide.in_tree,
             into.empty() ? std::weak_ptr<Shape>{} : std::weak_ptr<Shape>(into.back()));
      }
      continue;
    }
    auto s = read_shape(e, from, slide, ox, oy, sx, sy);
    if (group) s->parent_group = group;
    // A shape keeps its element as written; its tags are the model's own, written afresh in
    // it (a group, table or chart holding tags too). A group's member keeps its element where
    // its coordinates are the slide's (every group around it maps its members' frame onto
    // itself), as the model writes members.
    // (A group with a child frame of its own writes its members in it again.)
    const bool slide_frame = unframed_groups_ == 0;
    const std::size_t slide_bytes = slide_xml_ ? slide_xml_->size() : 0;
    // Only members are counted, since the || stops at a top-level shape. The count runs over the
    // whole deck and is held against the current slide's size: on a slide of 1 MiB, members are
    // kept while it is at most 4 + 16 = 20 MiB.
    const bool member_kept =
        !group || (member_bytes_ += e.end - e.begin) <= 4 * slide_bytes + (16u << 20);
    if (keep_ && slide_frame && member_kept) {
      // The origin is shared by `origins_` and any pending slide link, so the slides it links to
      // can be filled in later, before run() hands it to the shape.
      auto origin = std::make_shared<ShapeOrigin>();
      origin->xml = capture(e, from, [&](const std::string& id, const std::string& target) {
        slide_links_.push_back({nullptr, 0, id, target, origin});
      });
      origin->box = {s->left, s->top, s->width, s->height};
      // False when the box came from a layout's or master's placeholder, or when there was none:
      // the element then has no numbers of its own for it.
      origin->own_box = e.child("p:xfrm") != nullptr || e.at("p:spPr/a:xfrm") != nullptr ||
                        e.at("p:grpSpPr/a:xfrm") != nullptr;
      if (e.name == "p:grpSp")
        origin->members_framed = maps_onto_itself(e.at("p:grpSpPr/a:xfrm")) || s->child_frame;
      origins_.emplace_back(s, origin);
    }
    into.push_back(std::move(s));
  }
  if (outer) scope_ = std::move(*outer);
}

// Reads the start tag again from the slide's bytes, because the parsed element no longer has its
// declarations.
bool Reader::declares(const Element& e) const {
  auto attributes = pptx_detail::raw_attributes(*slide_xml_, e.begin);
  return std::any_of(attributes.begin(), attributes.end(),
                     [](const auto& a) { return is_declaration(a.name); });
}

// Adds to `scope` or overrides what is there, as an inner declaration does. "xmlns" cut after 5
// characters leaves the empty prefix, "xmlns:a14" cut after 6 leaves "a14". The URI stays as
// written, references unexpanded, so it can be written back between quotes.
void Reader::declare(const Element& e, Scope& scope) const {
  for (const auto& a : pptx_detail::raw_attributes(*slide_xml_, e.begin)) {
    if (is_declaration(a.name)) {
      scope[std::string(a.name.substr(a.name == "xmlns" ? 5 : 6))] = std::string(a.value);
    }
  }
  // Bounds what capture() may have to write out again on every element it keeps.
  if (scope.size() > 256) refuse("too many namespaces");
}

// Keeps an element as it was written: its text, the namespace declarations it needs that the
// written slide will not make around it, and the relationships its r: attributes name (the
// parts they lead to carried as bytes, as a picture's are).
void Reader::keep(const Element& e, const std::string& from, std::vector<KeptXml>& into,
                  std::weak_ptr<Shape> after) {
  if (!keep_) return;
  take_shape();
  KeptXml k = capture(e, from, [&](const std::string& id, const std::string& target) {
    // `into.size()` is the index the new element will have, which is right only because it is
    // pushed after capture() returns.
    slide_links_.push_back({&into, into.size(), id, target, nullptr});
  });
  k.after = std::move(after);
  into.push_back(std::move(k));
}

// Copies the element's bytes with the missing declarations put in right after its name, notes
// where each relationship id stands in the copy, and gathers the links those ids name. Links to
// slides go out through `slide_link`, as the Slide objects may not exist yet. Needs `slide_xml_`,
// `scope_` and `written_` to fit the element.
KeptXml Reader::capture(
    const Element& e, const std::string& from,
    const std::function<void(const std::string& id, const std::string& target)>& slide_link) {
  const std::string& bytes = *slide_xml_;
  KeptXml k;
  k.name = e.name;
  std::size_t name_end = 0;
  // The prefixes the element declares itself. Adding one of them again would repeat an attribute,
  // and the result would not be well-formed.
  std::set<std::string_view> own;
  for (const auto& a : pptx_detail::raw_attributes(bytes, e.begin, &name_end)) {
    if (is_declaration(a.name)) own.insert(a.name);
  }
  std::string declarations;
  for (const auto& [prefix, uri] : scope_) {
    // Left out only when the written slide binds the prefix to the same URI; a prefix bound to
    // another one has to be declared here to keep its meaning.
    if (auto w = written_.find(prefix); w != written_.end() && w->second == uri) continue;
    std::string name = prefix.empty() ? std::string("xmlns") : "xmlns:" + prefix;
    if (own.count(name) != 0) continue;
    // A URI holding a double quote was written between single quotes and so can't hold a single
    // one. One of the two kinds always fits without escaping.
    char quote = uri.find('"') == std::string::npos ? '"' : '\'';
    declarations += fmt::format(" {}={}{}{}", name, quote, uri, quote);
  }
  declared_bytes_ += declarations.size();
  if (declared_bytes_ > (64u << 20)) refuse("namespace declarations repeated too often");
  // The length of "<" and the name: 5 for "<p:sp". The declarations go in there, ahead of the
  // element's own attributes.
  std::size_t insert_at = name_end - e.begin;
  k.xml.reserve(e.end - e.begin + declarations.size());
  k.xml.append(bytes, e.begin, insert_at);
  k.xml += declarations;
  k.xml.append(bytes, name_end, e.end - name_end);
  // The parser gives the attributes in the order written, declarations left out: the written
  // ones pair with them one to one.
  std::function<void(const Element&)> walk = [&](const Element& x) {
    auto attributes = pptx_detail::raw_attributes(bytes, x.begin);
    std::erase_if(attributes, [](const auto& a) { return is_declaration(a.name); });
    if (attributes.size() == x.attributes.size()) {
      for (std::size_t i = 0; i < attributes.size(); ++i) {
        if (!x.attributes[i].first.starts_with("r:")) continue;
        // Offsets in the slide become offsets in the copy: the element's start is taken off, and
        // the length of the inserted declarations added for what lies behind them. With 40 bytes
        // inserted, a value 60 bytes into the element is at 100 in the copy.
        std::size_t at = attributes[i].value_at - e.begin;
        if (at >= insert_at) at += declarations.size();
        // The length is that of the value as written, the id the one the parser read; the two
        // differ when the value holds character references.
        k.refs.push_back({at, attributes[i].value.size(), x.attributes[i].second});
      }
    }
    for (const auto& c : x.children)
      walk(c);
  };
  walk(e);
  // Parts the deck's own structure holds (slides, layouts, notes, tags) are not the element's
  // to carry: a link to one of them stays the slide's, or is dropped with the slide.
  static constexpr std::string_view structure[] = {
      names::rel_slide,
      names::rel_slide_layout,
      names::rel_slide_master,
      names::rel_theme,
      names::rel_tags,
      "http://schemas.openxmlformats.org/officeDocument/2006/relationships/notesSlide",
      "http://schemas.openxmlformats.org/officeDocument/2006/relationships/notesMaster"};
  std::set<std::string> seen;
  for (const auto& r : k.refs) {
    // An id used several times gives one link, while `refs` keeps each place it stands.
    if (!seen.insert(r.id).second) continue;
    const Link* l = link(from, r.id);
    if (l == nullptr) continue;
    // External links are kept as the text the file wrote, with no part behind them.
    if (l->external) {
      k.links.push_back({l->id, l->type, l->written, true, nullptr});
      kept_ids_.insert(l->id);
      continue;
    }
    if (slide_parts_.count(l->target) != 0) {
      slide_link(l->id, l->target);
      kept_ids_.insert(l->id);
      continue;
    }
    std::string type = part(l->target) ? content_type(l->target) : std::string();
    if (std::find(std::begin(structure), std::end(structure), l->type) != std::end(structure) ||
        part(l->target) == nullptr || modelled_.count(l->target) != 0 ||
        type.find("presentationml") != std::string::npos || type == names::ct_theme) {
      continue;
    }
    k.links.push_back({l->id, l->type, l->written, false, package_part(l->target)});
    kept_ids_.insert(l->id);
  }
  // A diagram's data part names its drawing by a relationship of the slide's that nothing in
  // the element names: that link is the element's too, so that a copy takes a drawing of its own.
  for (std::size_t i = 0; i < k.links.size(); ++i) {
    if (k.links[i].type != names::rel_diagram_data || !k.links[i].part) continue;
    auto named = pptx_detail::diagram_drawing_id(k.links[i].part->data);
    if (!named) continue;
    const std::string id(named->value);
    const Link* l = link(from, id);
    // The id is inserted last, so it is marked as seen only when the link really is a drawing that
    // is there, and one the element already names is not added twice.
    if (l == nullptr || l->external || l->type != names::rel_diagram_drawing ||
        part(l->target) == nullptr || !seen.insert(id).second) {
      continue;
    }
    k.links.push_back({l->id, l->type, l->written, false, package_part(l->target)});
    kept_ids_.insert(l->id);
  }
  return k;
}

// Empty when the layout names no master in the package; find_placeholder() and backdrop() accept
// that.
std::string Reader::master_of(const std::string& layout) {
  for (const auto& l : links(layout)) {
    if (l.type == names::rel_slide_master && !l.external && part(l.target)) return l.target;
  }
  return {};
}

// The placeholder of a layout or master a slide's placeholder follows: the same index, else the
// same kind (a title for a title, a body for a body or object).
const Element* Reader::find_placeholder(const std::string& name, const std::string& type,
                                        const std::string& idx) {
  // Null for an empty or missing template, so a slide without a layout or a layout without a
  // master simply has nothing to inherit. The pointer returned goes into `templates_` and stays
  // valid as long as the Reader.
  if (name.empty() || part(name) == nullptr) return nullptr;
  auto it = templates_.find(name);
  if (it == templates_.end()) it = templates_.emplace(name, xml(name)).first;
  const Element* tree = it->second.at("p:cSld/p:spTree");
  if (tree == nullptr) return nullptr;
  const Element* by_type = nullptr;
  for (const auto& e : tree->children) {
    const Element* ph = e.at("p:nvSpPr/p:nvPr/p:ph");
    if (ph == nullptr) continue;
    // An equal index wins at once, whatever the kind and even after a match by kind was found. The
    // first match by kind is used only when the whole tree has no such index.
    if (!idx.empty() && ph->attr("idx") == idx) return &e;
    std::string t = ph->attr("type", "obj");
    bool same = t == type || ((t == "obj" || t == "body") && (type == "obj" || type == "body")) ||
                ((t == "title" || t == "ctrTitle") && (type == "title" || type == "ctrTitle"));
    if (same && by_type == nullptr) by_type = &e;
  }
  return by_type;
}

// Sets up the state the shape readers use, reads the slide's elements in the order they stand and
// files what the model does not hold beside them. The layout comes first because placeholders need
// it. The slide's links come last, because `kept_ids_` is complete only then.
void Reader::read_slide(const std::string& name, Slide& slide) {
  layout_.clear();
  for (const auto& l : links(name)) {
    if (l.type == names::rel_slide_layout && !l.external && part(l.target)) layout_ = l.target;
  }
  Element root = xml(name);
  if (root.name != "p:sld") refuse(name + ": not a slide");
  const Element* common = root.child("p:cSld");
  const Element* tree = root.at("p:cSld/p:spTree");
  if (tree == nullptr) refuse(name + ": no shape tree");
  // The slide's text must be UTF-8 for its elements to be written back as they stand.
  slide_xml_ = &need(name);
  keep_ = pptx_detail::valid_utf8(*slide_xml_);
  kept_ids_.clear();
  scope_.clear();
  // The bindings every written slide makes by itself. The loop below adds those copied with the
  // slide's attributes, and capture() leaves out whatever is in here.
  written_ = {{"a", std::string(names::ns_a)},
              {"r", std::string(names::ns_r)},
              {"p", std::string(names::ns_p)}};
  if (keep_) {
    declare(root, scope_);
    // The slide's attributes and declarations, but for the three prefixes the written slide
    // declares itself (and attributes under those prefixes when the file bound them elsewhere).
    for (const auto& a : pptx_detail::raw_attributes(*slide_xml_, root.begin)) {
      if (a.name == "xmlns:a" || a.name == "xmlns:r" || a.name == "xmlns:p") continue;
      std::size_t colon = a.name.find(':');
      std::string prefix(colon == std::string_view::npos ? std::string_view{}
                                                         : a.name.substr(0, colon));
      // An attribute under one of these prefixes is copied only if the file bound the prefix to
      // the same URI. Otherwise its name would mean something else in the written slide.
      if (auto w = written_.find(prefix); w != written_.end()) {
        auto bound = scope_.find(prefix);
        if (bound == scope_.end() || bound->second != w->second) continue;
      }
      slide.attributes += fmt::format(" {}={}{}{}", a.name, a.quote, a.value, a.quote);
      // Recorded so that kept elements do not declare again what the slide's own start tag now
      // carries.
      if (a.name == "xmlns") written_[""] = std::string(a.value);
      if (prefix == "xmlns") written_[std::string(a.name.substr(6))] = std::string(a.value);
    }
    // What p:cSld declares holds inside it only, so the scope is put back before the elements that
    // follow it are kept.
    Scope slide_scope = scope_;
    declare(*common, scope_);
    for (const auto& a : pptx_detail::raw_attributes(*slide_xml_, common->begin)) {
      if (a.name.find(':') == std::string_view::npos && a.name != "xmlns") {
        slide.common_attributes += fmt::format(" {}={}{}{}", a.name, a.quote, a.value, a.quote);
      }
    }
    bool before = true;
    // Unknown elements are sorted by the side of the shape tree they stand on, so that they can
    // return there.
    for (const auto& e : common->children) {
      if (e.name == "p:spTree") {
        before = false;
      } else if (e.name != "p:custDataLst") {
        keep(e, name, before ? slide.before_tree : slide.after_tree);
      }
    }
    // A slide's own tree is in slide coordinates: no offset and a scale of 1.
    read_shapes(*tree, name, slide, slide.shapes, nullptr, 0, 0, 1, 1);
    scope_ = std::move(slide_scope);
    for (const auto& e : root.children) {
      if (e.name != "p:cSld") keep(e, name, slide.after_common);
    }
  } else {
    read_shapes(*tree, name, slide, slide.shapes, nullptr, 0, 0, 1, 1);
  }
  read_tags(root.at("p:cSld/p:custDataLst"), name, slide.tags);
  slide.background = read_background(common, name);
  slide.shows_master_shapes = root.attr("showMasterSp", "1") != "0";
  // Keeps the relationships nothing else accounts for. The layout has a field of its own, tags,
  // charts and images belong to the model or the shapes, and those of kept elements travel with
  // them.
  for (const auto& l : links(name)) {
    if (l.type == names::rel_slide_layout && !l.external) {
      slide.layout = l.target;
    } else if (l.type != names::rel_tags && l.type != names::rel_chart &&
               l.type != names::rel_image && kept_ids_.count(l.id) == 0) {
      slide.links.push_back({l.id, l.type, l.external ? l.written : l.target, l.external, nullptr});
    }
  }
}

// Starts from the Office colours, so a slot the theme leaves out, or whose colour can't be read,
// still has one. `names::scheme` counts from 1 and the result from 0: slot 5 goes to colors[4].
ThemeColors Reader::theme_colors(const std::string& name) {
  auto it = templates_.find(name);
  if (it == templates_.end()) it = templates_.emplace(name, xml(name)).first;
  const Element* scheme = it->second.at("a:themeElements/a:clrScheme");
  if (scheme == nullptr) refuse(name + ": no colour scheme");
  ThemeColors colors = office_theme_colors();
  for (int slot = 1; slot <= 12; ++slot) {
    if (const Element* c = scheme->child(fmt::format("a:{}", names::scheme[slot]))) {
      bool found = false;
      ColorFormat color = read_color(*c, found);
      if (found) colors[static_cast<std::size_t>(slot - 1)] = color.rgb;
    }
  }
  return colors;
}

// A gradient, pattern or picture fill of `holder` (a background's or a shape's properties) as the
// picture draws it; none for any other fill.
std::optional<Background> Reader::read_fill_look(const Element* holder, const std::string& from) {
  if (holder == nullptr) return std::nullopt;
  Background out;
  if (const Element* grad = holder->child("a:gradFill")) {
    if (const Element* stops = grad->child("a:gsLst")) {
      for (const auto& gs : stops->children) {
        bool stop_found = false;
        ColorFormat c = read_color(gs, stop_found);
        if (gs.name != "a:gs" || !stop_found) continue;
        // Stop positions become fractions, 50000 being 0.5. The stops are kept in the order
        // written.
        out.stops.emplace_back(std::clamp(integer(&gs, "pos", 0), 0LL, 100000LL) / 100000.0, c.rgb);
      }
    }
    out.angle = static_cast<double>(integer(grad->child("a:lin"), "ang", 0)) / 60000;
    if (const Element* path = grad->child("a:path"); path && path->attr("path") == "circle") {
      // The focus is the rectangle the box's edges are moved in to (by fractions of it).
      const Element* focus = path->child("a:fillToRect");
      auto inset = [&](const char* side) {
        return std::clamp(integer(focus, side, 0), -100000LL, 200000LL) / 100000.0;
      };
      out.circles = true;
      // The middle of the focus rectangle, as a fraction of the width. Insets of 0.5 on both sides
      // give (0.5 + 1 - 0.5) / 2 = 0.5, the centre; a right inset of 1 alone gives 0, the left
      // edge. Without a focus all insets are 0, which is again the centre.
      out.centre_x = (inset("l") + 1 - inset("r")) / 2;
      out.centre_y = (inset("t") + 1 - inset("b")) / 2;
    }
    if (out.stops.empty()) return std::nullopt;
    out.rgb = out.stops.front().second;
    return out;
  }
  if (const Element* pattern = holder->child("a:pattFill")) {
    // The foreground over the background at the share of the tile it takes.
    bool found = false;
    // Without a background colour the pattern lies on white.
    ColorFormat fore{}, back{rgb(0xFF, 0xFF, 0xFF), 0, 0, mso::ColorTypeRGB};
    if (const Element* fg = pattern->child("a:fgClr")) fore = read_color(*fg, found);
    if (const Element* bg = pattern->child("a:bgClr")) {
      found = false;
      ColorFormat c = read_color(*bg, found);
      if (found) back = c;
    }
    const std::string* preset = pattern->attribute("prst");
    // For "pct50" the share is 32/64, so black on white comes out as mid grey.
    out.rgb = mix(fore.rgb, back.rgb, pattern_foreground(preset ? *preset : "pct5") / 64.0);
    return out;
  }
  if (const Element* blip = holder->at("a:blipFill/a:blip")) {
    // The picture for drawing only: the element carries its part as written.
    const Link* l = link(from, blip->attr("r:embed"));
    // Built here and not through package_part(), which would mark the image as carried by a shape
    // and could drop it from the source's parts.
    if (carriable(l) && content_type(l->target).starts_with("image/")) {
      auto image = std::make_shared<PackagePart>();
      image->name = l->target;
      image->content_type = content_type(l->target);
      image->data = need(l->target);
      out.image = std::move(image);
      return out;
    }
  }
  return std::nullopt;
}

// A background as the picture draws it: its fill (a colour, a gradient, a picture), or the
// theme's background style's colour it names.
std::optional<Background> Reader::read_background(const Element* common, const std::string& from) {
  const Element* bg = common ? common->child("p:bg") : nullptr;
  if (bg == nullptr) return std::nullopt;
  Background out;
  bool found = false;
  if (const Element* pr = bg->child("p:bgPr")) {
    if (const Element* solid = pr->child("a:solidFill")) {
      ColorFormat c = read_color(*solid, found);
      out.rgb = c.rgb;
    } else if (auto look = read_fill_look(pr, from)) {
      out = std::move(*look);
      found = true;
    }
  } else if (const Element* ref = bg->child("p:bgRef")) {
    ColorFormat c = read_color(*ref, found);
    out.rgb = c.rgb;
  }
  // Nothing found is told apart from a colour: backdrop() goes on to the master's background only
  // when the layout has none.
  if (!found) return std::nullopt;
  return out;
}

// What a layout gives the slides on it to show behind their shapes, read once a layout.
std::shared_ptr<const Backdrop> Reader::backdrop(const std::string& layout) {
  // Must be called while `theme_` is the one of the slide's master, as run() does. The result is
  // cached by layout, so later slides on it share it.
  if (layout.empty() || part(layout) == nullptr) return nullptr;
  if (auto it = p_->backdrops.find(layout); it != p_->backdrops.end()) return it->second;
  const std::string master = master_of(layout);
  auto parsed = [&](const std::string& name) -> const Element& {
    auto it = templates_.find(name);
    if (it == templates_.end()) it = templates_.emplace(name, xml(name)).first;
    return it->second;
  };
  // Their own shapes, placeholders left out, read as a slide's are (no element kept as written).
  const bool was_keeping = keep_;
  const std::string was_layout = layout_;
  // The offsets of a layout's or master's elements do not fit the slide's bytes, so none may be
  // captured. An empty layout_ keeps their placeholders from looking for a template of their own.
  keep_ = false;
  layout_.clear();
  // A layout or master whose shapes the model can't read still opens: the picture goes without
  // them.
  auto own_shapes = [&](const Element& root, const std::string& from) {
    std::vector<std::shared_ptr<Shape>> shapes;
    Slide scratch;
    // Only Refused is caught; running out of memory still ends the whole read.
    try {
      if (const Element* tree = root.at("p:cSld/p:spTree"))
        read_shapes(*tree, from, scratch, shapes, nullptr, 0, 0, 1, 1);
    } catch (const Refused&) {
      shapes.clear();
    }
    // (A frame kept as written, a diagram or an object, is not drawn.)
    std::erase_if(shapes,
                  [](const auto& s) { return s->is_placeholder() || !s->kept_frame.empty(); });
    return shapes;
  };
  auto out = std::make_shared<Backdrop>();
  const Element& layout_root = parsed(layout);
  // A layout may hide its master's shapes. The master's background is not affected and may still
  // be used below.
  if (!master.empty() && layout_root.attr("showMasterSp", "1") != "0") {
    auto cached = master_shapes_.find(master);
    if (cached == master_shapes_.end())
      cached = master_shapes_.emplace(master, own_shapes(parsed(master), master)).first;
    out->shapes = cached->second;
  }
  auto mine = own_shapes(layout_root, layout);
  // The master's shapes come before the layout's in the list.
  out->shapes.insert(out->shapes.end(), mine.begin(), mine.end());
  out->background = read_background(layout_root.child("p:cSld"), layout);
  if (!out->background && !master.empty())
    out->background = read_background(parsed(master).child("p:cSld"), master);
  keep_ = was_keeping;
  layout_ = was_layout;
  p_->backdrops[layout] = out;
  return out;
}

// Called for the first theme found. Its colours and fonts become the presentation's, and the
// source gets the same values. theme_colors() has to run first, as it puts the parsed theme into
// `templates_`, where at() then finds it. A theme without a face leaves the model's default font.
void Reader::read_theme(const std::string& name, Source& source) {
  const ThemeColors colors = theme_colors(name);
  const Element& root = templates_.at(name);
  p_->theme_colors = colors;
  theme_ = colors;
  if (const Element* f = root.at("a:themeElements/a:fontScheme/a:majorFont/a:latin"))
    p_->major_font = f->attr("typeface");
  if (const Element* f = root.at("a:themeElements/a:fontScheme/a:minorFont/a:latin"))
    p_->minor_font = f->attr("typeface");
  source.theme_part = name;
  source.theme_colors = colors;
  source.major_font = p_->major_font;
  source.minor_font = p_->minor_font;
}

// Runs in an order the steps depend on: parts and content types, all relationships, the
// presentation element, masters and themes, the list of slides and then the slides themselves.
// After that come the passes that need every slide: sections, links to slides, ids, the shapes'
// model writing and last the parts left over.
std::shared_ptr<Presentation> Reader::run(std::string_view bytes) {
  auto entries = pptx_detail::unzip_entries(bytes);
  if (!entries) refuse(entries.error());
  for (auto& e : *entries) {
    by_lower_[lower(e.name)] = e.name;
    parts_[e.name] = std::move(e.data);
  }
  if (part("[Content_Types].xml") == nullptr) refuse("no content types");
  {
    Element types = xml("[Content_Types].xml");
    if (types.name != "ct:Types") refuse("content types: not a types list");
    for (const auto& t : types.children) {
      // Extensions and part names are lowered as content_type() looks them up, and an override
      // keeps its leading slash.
      if (t.name == "ct:Default") defaults_[lower(t.attr("Extension"))] = t.attr("ContentType");
      if (t.name == "ct:Override") overrides_[lower(t.attr("PartName"))] = t.attr("ContentType");
    }
  }
  // Every relationship of the package resolves inside it, whichever part holds it.
  for (const auto& [name, data] : parts_) {
    (void)data;
    if (name == "_rels/.rels") {
      // The result is not used: the call checks the targets and fills `links_`, which the search
      // for still linked parts at the end needs for every owner.
      links("");
      continue;
    }
    std::size_t at = name.find("_rels/");
    if (name.size() < 5 || name.compare(name.size() - 5, 5, ".rels") != 0 ||
        at == std::string::npos || (at != 0 && name[at - 1] != '/')) {
      continue;
    }
    // Takes "_rels/" (6 characters) and ".rels" (5) out: "ppt/slides/_rels/slide1.xml.rels"
    // belongs to "ppt/slides/slide1.xml".
    std::string owner = name.substr(0, at) + name.substr(at + 6, name.size() - at - 6 - 5);
    links(owner);
  }
  std::string presentation;
  for (const auto& l : links("")) {
    if (l.type == names::rel_office_document && !l.external) presentation = l.target;
  }
  if (presentation.empty() || part(presentation) == nullptr) refuse("no presentation part");
  if (content_type(presentation) != names::ct_presentation &&
      content_type(presentation).find("presentationml") == std::string::npos) {
    refuse("the main part is not a presentation");
  }

  p_ = std::make_shared<Presentation>();
  auto source = std::make_shared<Source>();
  source->presentation_part = presentation;
  source->presentation_xml = need(presentation);
  // Held as a member because the default text style used for all slides points into it.
  presentation_root_ = xml(presentation);
  const Element& root = presentation_root_;
  if (root.name != "p:presentation") refuse("not a presentation");
  default_text_style_ = root.child("p:defaultTextStyle");
  const Element* size = root.child("p:sldSz");
  // A missing size gives 12192000 by 6858000 EMU, 960 by 540 points. The lower bound of 1 keeps a
  // slide from having no extent.
  p_->slide_width = clamp_points(points(integer(size, "cx", 12192000)), 1);
  p_->slide_height = clamp_points(points(integer(size, "cy", 6858000)), 1);

  // Every master with its layouts and theme: the first master's theme is the model's, a slide
  // on another master answers its own master's colours.
  if (const Element* masters = root.child("p:sldMasterIdLst")) {
    for (const auto& m : masters->children) {
      if (m.name != "p:sldMasterId") continue;
      const Link* l = link(presentation, m.attr("r:id"));
      if (l == nullptr || l->external || part(l->target) == nullptr) continue;
      if (std::find(source->masters.begin(), source->masters.end(), l->target) !=
          source->masters.end()) {
        continue;
      }
      source->masters.push_back(l->target);
    }
  }
  if (source->masters.empty()) refuse("no slide master");
  for (const auto& master : source->masters) {
    std::size_t layouts = 0;
    std::string theme_name;
    for (const auto& l : links(master)) {
      if (l.external || part(l.target) == nullptr) continue;
      if (l.type == names::rel_slide_layout) {
        if (std::find(source->layouts.begin(), source->layouts.end(), l.target) ==
            source->layouts.end()) {
          source->layouts.push_back(l.target);
          // The index of the current master: its name is pushed only at the end of this round, so
          // the count of names so far is its position. Each master therefore has to push exactly
          // one name.
          source->layout_masters.push_back(source->master_names.size());
        }
        ++layouts;
      }
      // A master's first theme counts. The first one of the deck also goes through read_theme()
      // and becomes the model's.
      if (l.type == names::rel_theme && master_themes_.count(master) == 0) {
        if (source->theme_part.empty()) read_theme(l.target, *source);
        master_themes_[master] = theme_colors(l.target);
        if (theme_name.empty()) theme_name = templates_.at(l.target).attr("name");
      }
    }
    if (layouts == 0) refuse("a master has no layouts");
    {
      auto own = templates_.find(master);
      if (own == templates_.end()) own = templates_.emplace(master, xml(master)).first;
      const Element* common = own->second.child("p:cSld");
      // The master's own name, else its theme's, else the model's default.
      std::string name = common != nullptr ? common->attr("name") : std::string();
      if (name.empty()) name = theme_name;
      source->master_names.push_back(name.empty() ? p_->design_name : name);
    }
    // Set once, after the first master that has layouts; fallback_layout() chooses among those.
    if (source->first_master_layouts == 0) source->first_master_layouts = source->layouts.size();
  }
  if (source->theme_part.empty()) refuse("no theme");
  const ThemeColors first_theme = theme_;

  std::set<std::int32_t> slide_ids;
  // A pass of its own, ahead of reading, so that a link from the first slide to the last is
  // already known as a link to a slide and not carried as bytes.
  if (const Element* list = root.child("p:sldIdLst")) {
    for (const auto& id : list->children) {
      const Link* l = id.name == "p:sldId" ? link(presentation, id.attr("r:id")) : nullptr;
      if (l != nullptr && !l->external) slide_parts_.insert(l->target);
    }
  }
  if (const Element* list = root.child("p:sldIdLst")) {
    for (const auto& id : list->children) {
      if (id.name != "p:sldId") continue;
      const Link* l = link(presentation, id.attr("r:id"));
      if (l == nullptr || l->external || part(l->target) == nullptr) refuse("a slide is missing");
      // `modelled_` serves as the list of slides taken so far. The slide is entered before it is
      // read.
      if (modelled_.count(l->target) != 0) refuse("a slide is listed twice");
      modelled_.insert(l->target);
      modelled_.insert(rels_name(l->target));
      auto slide = std::make_shared<Slide>();
      long long sid = integer(&id, "id", 0);
      // Ids from 256 up to the largest 32-bit value are accepted, the first time each occurs.
      // Others become 0, the mark for the pass below that hands out new ones.
      slide->slide_id = sid >= 256 && sid < 2147483648LL &&
                                slide_ids.insert(static_cast<std::int32_t>(sid)).second
                            ? static_cast<std::int32_t>(sid)
                            : 0;
      slide->presentation = p_;
      slide->part = l->target;
      source->slides.insert(l->target);
      // Colours resolve with the theme of the slide's own master.
      theme_ = first_theme;
      for (const auto& sl : links(l->target)) {
        if (sl.type != names::rel_slide_layout || sl.external || part(sl.target) == nullptr)
          continue;
        if (auto it = master_themes_.find(master_of(sl.target)); it != master_themes_.end())
          theme_ = it->second;
      }
      // Stored only where it differs from the presentation's theme.
      if (theme_ != first_theme) slide->theme_colors = theme_;
      read_slide(l->target, *slide);
      // Needs `slide->layout`, which read_slide() has just set.
      slide->backdrop = backdrop(slide->layout);
      theme_ = first_theme;
      p_->slides.push_back(slide);
    }
  }
  // Each slide is filed in the section that lists it.
  if (const Element* sections = pptx_detail::section_list(root)) {
    std::map<std::int32_t, std::size_t> section_of;
    const auto listed = pptx_detail::sections_of(*sections);
    for (std::size_t n = 0; n < listed.size(); ++n) {
      // emplace keeps the first entry, so a slide listed in two sections belongs to the earlier
      // one.
      if (const Element* ids = pptx_detail::section_slides(*listed[n])) {
        for (const auto& id : ids->children)
          section_of.emplace(static_cast<std::int32_t>(integer(&id, "id", 0)), n);
      }
    }
    for (const auto& slide : p_->slides) {
      auto found = section_of.find(slide->slide_id);
      // Goes by the file's ids and so has to run before new ones are given. The 0 is excluded
      // because it marks a slide without a sound id, and a list entry without an id reads as 0
      // too.
      if (slide->slide_id != 0 && found != section_of.end()) slide->section = found->second;
    }
  }
  read_tags(root.child("p:custDataLst"), presentation, p_->tags);
  // Kept elements' links to slides name the slides themselves, wherever they go.
  std::map<std::string, std::shared_ptr<Slide>> by_part;
  for (const auto& slide : p_->slides)
    by_part.emplace(slide->part, slide);
  // The lists the indices point into are complete by now and no longer grow. A link to a slide
  // that was not read is left out.
  for (const auto& pending : slide_links_) {
    auto it = by_part.find(pending.target);
    if (it == by_part.end()) continue;
    KeptXml& k = pending.origin ? pending.origin->xml : (*pending.list)[pending.index];
    k.slide_links.push_back({pending.id, it->second});
  }
  // Ids: the file's where they are sound, new ones after them otherwise.
  std::int32_t next_slide = 256;
  for (auto id : slide_ids)
    next_slide = std::max(next_slide, id + 1);
  for (auto& slide : p_->slides) {
    if (slide->slide_id == 0) slide->slide_id = next_slide++;
    std::set<std::int32_t> ids;
    std::int32_t next = 2;
    std::vector<Shape*> fresh;
    // Gives every shape its slide, members of groups and cells of tables included, and keeps the
    // first sound use of each id. The others are collected and numbered only after all ids in use
    // are known.
    std::function<void(const std::vector<std::shared_ptr<Shape>>&)> visit =
        [&](const std::vector<std::shared_ptr<Shape>>& shapes) {
          for (const auto& s : shapes) {
            s->slide = slide;
            if (s->id >= 1 && s->id < 1'000'000'000 && ids.insert(s->id).second) {
              next = std::max(next, s->id + 1);
            } else {
              fresh.push_back(s.get());
            }
            if (s->table) {
              for (auto& c : s->table->cells)
                c->slide = slide;
            }
            visit(s->group_items);
          }
        };
    visit(slide->shapes);
    // The ids held in what is kept as written (an equation's branches, ink, an object's own
    // tree) are taken too: no new shape gets one.
    next = std::max(next, detail::highest_kept_shape_id(*slide) + 1);
    for (const auto& [shape, origin] : origins_) {
      if (origin && shape->slide.lock() == slide)
        next = std::max(next, detail::highest_shape_id_in(origin->xml.xml) + 1);
    }
    for (Shape* s : fresh)
      s->id = next++;
    slide->next_shape_id = next;
    // A shape the reader gave new ids is the model's to write.
    for (auto& [shape, origin] : origins_) {
      // Looks through groups, since a group's kept text holds its members' elements with their old
      // ids as well.
      std::function<bool(const Shape&)> renumbered = [&](const Shape& x) {
        return std::find(fresh.begin(), fresh.end(), &x) != fresh.end() ||
               std::any_of(x.group_items.begin(), x.group_items.end(),
                           [&](const auto& m) { return renumbered(*m); });
      };
      if (!fresh.empty() && shape->slide.lock() == slide && renumbered(*shape)) origin.reset();
    }
  }
  p_->next_slide_id = next_slide;
  p_->source = source;
  // Takes the model's writing of each shape once its ids, slide and links are final; taken
  // earlier, it would not match what the same untouched shape gives later. Shapes whose origin was
  // reset above get none.
  for (auto& [shape, origin] : origins_) {
    if (!origin) continue;
    origin->model_xml = model_writing(*p_, *shape);
    origin->model_hash = std::hash<std::string>{}(origin->model_xml);
    origin->model_size = origin->model_xml.size();
    shape->origin = std::move(origin);
  }

  // What the model does not hold travels as it was.
  for (const auto& l : links(presentation)) {
    if (l.type == names::rel_slide) {
      if (!l.external) source->slide_links.emplace(l.id, l.target);
      continue;
    }
    if (l.type == names::rel_tags && !l.external && modelled_.count(l.target) != 0) continue;
    source->presentation_links.push_back(
        {l.id, l.type, l.external ? l.written : l.target, l.external, nullptr});
  }
  modelled_.insert("[Content_Types].xml");
  modelled_.insert(presentation);
  modelled_.insert(rels_name(presentation));
  std::set<std::string> still_linked;
  // Collects what the parts passed on as they are still refer to. An image used both by a shape
  // and by a layout is found here and stays among the source's parts.
  for (const auto& [owner, list] : links_) {
    if (modelled_.count(owner) != 0 || embedded_.count(owner) != 0) continue;
    for (const auto& l : list) {
      if (!l.external) still_linked.insert(l.target);
    }
  }
  for (auto& [name, data] : parts_) {
    if (modelled_.count(name) != 0) continue;
    // A part counts as carried if a shape holds it, or if it is the relationships part of such a
    // part: "ppt/charts/_rels/chart1.xml.rels" goes with "ppt/charts/chart1.xml" unless the chart
    // itself stays.
    bool embedded =
        embedded_.count(name) != 0 || (name.find("/_rels/") != std::string::npos && [&] {
          std::size_t at = name.find("/_rels/");
          std::string owner =
              name.substr(0, at + 1) + name.substr(at + 7, name.size() - at - 7 - 5);
          return embedded_.count(owner) != 0 && still_linked.count(owner) == 0;
        }());
    if (embedded && still_linked.count(name) == 0) continue;
    // Moves the bytes out of `parts_`, so no lookup of a part's data may follow.
    source->parts[name] = Source::Part{content_type(name), std::move(data)};
  }
  for (const auto& [ext, type] : defaults_)
    source->defaults[ext] = type;
  p_->source = std::move(source);
  p_->saved = true;
  return p_;
}

}  // namespace

// The one way in, and no exception type derived from std::exception leaves it. bad_alloc is itself
// a std::exception, so its handler has to stand before the general one to give its own message.
std::expected<std::shared_ptr<Presentation>, Error> read(std::string_view bytes) {
  try {
    Reader reader;
    return reader.run(bytes);
  } catch (const Refused& r) {
    return std::unexpected(Error{r.why});
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error{"out of memory"});
  } catch (const std::exception& e) {
    return std::unexpected(Error{e.what()});
  }
}

namespace {

// Does for a deck already read what package_part() does during reading, from the source's parts.
// Each part is entered in `made` before its links are followed, so a link back to it finds the
// same object and the recursion ends.
std::shared_ptr<const PackagePart> carried(
    const Source& source, const std::string& name,
    std::map<std::string, std::shared_ptr<PackagePart>>& made, int depth) {
  if (auto it = made.find(name); it != made.end()) return it->second;
  auto found = source.parts.find(name);
  if (found == source.parts.end() || depth > 32) return nullptr;
  auto out = std::make_shared<PackagePart>();
  made[name] = out;
  out->name = name;
  out->content_type = found->second.content_type;
  out->data = found->second.data;
  auto rels = source.parts.find(rels_name(name));
  if (rels == source.parts.end()) return out;
  out->links_data = rels->second.data;
  std::size_t budget = pptx_detail::max_elements;
  auto root = pptx_detail::parse_xml(rels->second.data, budget);
  // A part whose relationships can't be parsed is still returned, with its bytes but no links.
  if (!root) return out;
  for (const auto& r : root->children) {
    if (r.name != "pr:Relationship") continue;
    PackagePart::Link link{r.attr("Id"), r.attr("Type"), r.attr("Target"),
                           r.attr("TargetMode") == "External", nullptr};
    if (!link.external) {
      std::string target;
      try {
        target = resolve(name, link.target);
      } catch (const Refused&) {
        continue;
      }
      // Here the link takes the full part name, where package_part() keeps the target as the file
      // wrote it.
      link.target = target;
      const bool structure = link.type == names::rel_slide ||
                             link.type == names::rel_slide_master ||
                             link.type == names::rel_slide_layout;
      // Slides, masters and layouts are not followed, which would draw in large parts of the deck;
      // their links stay, without a part.
      if (!structure) link.part = carried(source, target, made, depth + 1);
    }
    out->links.push_back(std::move(link));
  }
  return out;
}

}  // namespace

// A group holds tags when any member does, at any depth.
bool holds_tags(const Shape& s) {
  if (!s.tags.items.empty()) return true;
  return std::any_of(s.group_items.begin(), s.group_items.end(),
                     [](const auto& m) { return holds_tags(*m); });
}

// Null for a deck without a source or a name it does not hold. `made` lives for this call only, so
// two calls give separate objects.
std::shared_ptr<const PackagePart> carried_part(const Presentation& deck, const std::string& name) {
  if (!deck.source) return nullptr;
  std::map<std::string, std::shared_ptr<PackagePart>> made;
  return carried(*deck.source, name, made, 0);
}

// Gives the shape an origin for where it stands now: a copy of the kept element in which only the
// numbers of its box are replaced. Everything else of the text stays byte for byte. Null for a
// shape without an origin, for a table, and when the kept text does not parse. An element without
// a box of its own keeps its text unchanged.
std::shared_ptr<const ShapeOrigin> placed_origin(const Presentation& presentation,
                                                 const Shape& shape,
                                                 std::string_view slide_attributes) {
  if (!shape.origin || shape.table) return nullptr;
  const KeptXml& kept = shape.origin->xml;
  // The element alone lacks the declarations of the slide around it: parsed inside a stand-in
  // of the slide's start tag.
  const std::string head = fmt::format("<w xmlns:a=\"{}\" xmlns:r=\"{}\" xmlns:p=\"{}\"{}>",
                                       names::ns_a, names::ns_r, names::ns_p, slide_attributes);
  const std::string text = head + kept.xml + "</w>";
  std::size_t budget = pptx_detail::max_elements;
  auto root = pptx_detail::parse_xml(text, budget);
  if (!root || root->children.size() != 1) return nullptr;
  const Element& e = root->children.front();
  const Element* xf = e.name == "p:graphicFrame" ? e.child("p:xfrm")
                      : e.name == "p:grpSp"      ? e.at("p:grpSpPr/a:xfrm")
                                                 : e.at("p:spPr/a:xfrm");
  auto origin = std::make_shared<ShapeOrigin>(*shape.origin);
  origin->box = {shape.left, shape.top, shape.width, shape.height};
  // A group placed so keeps its members' frame, which no longer maps them onto the slide.
  if (shape.is_group()) origin->members_framed = false;
  if (xf != nullptr) {
    // One replacement in the kept text. raw_attributes() gives offsets into the wrapped text, so
    // the length of the head is taken off them.
    struct Edit {
      std::size_t at, length;
      std::string with;
    };
    std::vector<Edit> edits;
    auto set = [&](const Element* holder, std::string_view name, const std::string& value) {
      if (holder == nullptr) return;
      for (const auto& a : pptx_detail::raw_attributes(text, holder->begin)) {
        if (a.name == name) edits.push_back({a.value_at - head.size(), a.value.size(), value});
      }
    };
    const auto box = written_box(shape);
    set(xf->child("a:off"), "x", fmt::format("{}", box[0]));
    set(xf->child("a:off"), "y", fmt::format("{}", box[1]));
    set(xf->child("a:ext"), "cx", fmt::format("{}", box[2]));
    set(xf->child("a:ext"), "cy", fmt::format("{}", box[3]));
    // Sorted from the back, so that a replacement does not move the places still to be edited.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.at > b.at; });
    for (const auto& edit : edits) {
      origin->xml.xml.replace(edit.at, edit.length, edit.with);
      const auto delta =
          static_cast<std::ptrdiff_t>(edit.with.size()) - static_cast<std::ptrdiff_t>(edit.length);
      // References behind the edit move by the change in length: writing "914400" over "0" moves
      // them by 5. Without this they would no longer point at their relationship ids.
      for (auto& ref : origin->xml.refs) {
        if (ref.at > edit.at)
          ref.at = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(ref.at) + delta);
      }
    }
  }
  origin->model_xml = model_writing(presentation, shape);
  origin->model_hash = std::hash<std::string>{}(origin->model_xml);
  origin->model_size = origin->model_xml.size();
  return origin;
}

// One entry for each layout and in the source's order, which slide_layout() relies on when it
// counts. A layout whose part is missing or can't be parsed keeps its place with an empty name and
// the type "cust".
std::vector<LayoutName> layout_names(const Presentation& presentation) {
  std::vector<LayoutName> out;
  const Source* source = presentation.source.get();
  if (source == nullptr) {
    // The master a deck without a file of its own is saved with.
    return {{"ppt/slideLayouts/slideLayout1.xml", "Title Slide", "title"},
            {"ppt/slideLayouts/slideLayout2.xml", "Title and Content", "obj"},
            {"ppt/slideLayouts/slideLayout3.xml", "Blank", "blank"}};
  }
  for (const auto& part : source->layouts) {
    LayoutName layout{part, "", "cust"};
    auto found = source->parts.find(part);
    std::size_t budget = pptx_detail::max_elements;
    if (found != source->parts.end()) {
      if (auto root = pptx_detail::parse_xml(found->second.data, budget)) {
        layout.type = root->attr("type", "cust");
        if (const Element* common = root->child("p:cSld")) layout.name = common->attr("name");
      }
    }
    out.push_back(std::move(layout));
  }
  return out;
}

// The seventh layout of the first master when it has that many, else its last: with 11 layouts
// entry 6, with 3 entry 2. `first` is at least 1 here, since the empty list has returned already.
std::string fallback_layout(const Source& source) {
  if (source.layouts.empty()) return {};
  const std::size_t first = source.first_master_layouts == 0
                                ? source.layouts.size()
                                : std::min(source.first_master_layouts, source.layouts.size());
  return first > 6 ? source.layouts[6] : source.layouts[first - 1];
}

std::optional<SlideLayout> slide_layout(const Presentation& presentation, const Slide& slide) {
  const Source* source = presentation.source.get();
  if (source == nullptr || source->layouts.empty()) return std::nullopt;
  // Two cases: the deck's own layouts, which also serve a slide that names an unknown one and
  // carries none, and a layout the slide brought along, known only from its bytes.
  if (!slide.layout_part || std::find(source->layouts.begin(), source->layouts.end(),
                                      slide.layout) != source->layouts.end()) {
    SlideLayout out;
    out.part = std::find(source->layouts.begin(), source->layouts.end(), slide.layout) !=
                       source->layouts.end()
                   ? slide.layout
                   : fallback_layout(*source);
    for (const auto& named : layout_names(presentation)) {
      // Counts from 1, so the entry of `layout_masters` is one below it.
      ++out.index;
      if (named.part == out.part) {
        out.name = named.name;
        if (out.index <= source->layout_masters.size())
          out.master = source->layout_masters[out.index - 1];
        break;
      }
    }
    return out;
  }
  // A layout brought from another deck: its own name.
  SlideLayout out;
  std::size_t budget = pptx_detail::max_elements;
  if (auto root = pptx_detail::parse_xml(slide.layout_part->data, budget)) {
    if (const Element* common = root->child("p:cSld")) out.name = common->attr("name");
  }
  return out;
}

std::expected<Presentation*, OpenError> open_file(Host& host, const std::filesystem::path& path) {
  auto deck = read_file(path);
  if (!deck) return std::unexpected(deck.error());
  return &host.adopt_presentation(std::move(*deck));
}

// Every failure comes back as an OpenError with the same message for the path and a detail telling
// the step that failed, including whatever read() refused the deck for.
std::expected<std::shared_ptr<Presentation>, OpenError> read_file(
    const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  // The path as given still works for opening the file; only the name stored with the deck may
  // then be relative.
  if (ec) absolute = path;
  auto refused = [&](std::string detail) {
    return std::unexpected(OpenError{cannot_read(path), std::move(detail)});
  };
  auto size = std::filesystem::file_size(absolute, ec);
  if (ec) return refused("cannot open the file");
  if (size > pptx_detail::max_inflated) return refused("the file is too large");
  // Read whole through a descriptor closed on exec: a child started meanwhile never holds it.
  auto bytes = corvella_system::read_file(absolute, pptx_detail::max_inflated);
  // The bound is applied again while reading, as the file may have grown since its size was asked.
  // This case is tested first to give the same detail as the check above.
  if (!bytes && bytes.error() == std::errc::file_too_large) return refused("the file is too large");
  if (!bytes) return refused("cannot read the file");
  auto deck = read(*bytes);
  if (!deck) return refused(deck.error().message);
  (*deck)->name = absolute.filename().string();
  (*deck)->full_name = absolute.lexically_normal().string();
  return std::move(*deck);
}

}  // namespace hostsim::pptx
