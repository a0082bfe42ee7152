// Writing saved decks: the model as Office Open XML parts, zipped (see hostsim/pptx.h).
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <system_error>
#include <tuple>

#include <fmt/format.h>

#include "hostsim/pptx.h"
#include "oleauto/oleauto.h"
#include "pptx_package.h"
#include "pptx_source.h"
#include "shape_refs.h"
#include "system/private_files.h"

namespace hostsim::pptx {

using pptx_detail::escape;
using pptx_detail::rels_name;

namespace {

constexpr std::int32_t freeform_type = 5;  // msoFreeform

long long emu(float points) {
  double v = std::clamp(static_cast<double>(points) * emu_per_point, -2.0e12, 2.0e12);
  return std::isfinite(v) ? std::llround(v) : 0;
}

long long scaled(float value, double by) {
  double v = std::clamp(static_cast<double>(value) * by, -2.0e12, 2.0e12);
  return std::isfinite(v) ? std::llround(v) : 0;
}

std::string esc(std::string_view text) {
  std::string out;
  escape(out, text);
  return out;
}

std::string hex_rgb(std::int32_t rgb) {
  return fmt::format("{:02X}{:02X}{:02X}", rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

// The folder of a part name ("ppt/slides/slide1.xml" -> "ppt/slides").
std::string_view folder(std::string_view part) {
  std::size_t slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string_view{} : part.substr(0, slash);
}

// The shape ids a written slide holds (every `cNvPr`).
std::set<std::string> slide_shape_ids(const std::string& slide_xml) {
  std::set<std::string> ids;
  std::size_t budget = pptx_detail::max_elements;
  auto root = pptx_detail::parse_xml(slide_xml, budget);
  if (!root) return ids;
  std::function<void(const pptx_detail::Element&)> walk = [&](const pptx_detail::Element& e) {
    if (e.name == "p:cNvPr") ids.insert(e.attr("id"));
    for (const auto& c : e.children)
      walk(c);
  };
  walk(*root);
  return ids;
}

constexpr std::string_view comments_ns =
    "http://schemas.microsoft.com/office/powerpoint/2018/8/main";
constexpr std::string_view slide_markers_ns =
    "http://schemas.microsoft.com/office/powerpoint/2013/main/command";
constexpr std::string_view drawing_markers_ns =
    "http://schemas.microsoft.com/office/drawing/2013/main/command";

// An element's name as the parser gives one of a namespace it does not shorten: "{uri}local".
std::string qualified(std::string_view uri, std::string_view local) {
  return fmt::format("{{{}}}{}", uri, local);
}

// A modern comments part whose comments are anchored to the slide's shapes: a comment whose
// anchor (`deMkLst`) names a shape the slide no longer holds falls back to the slide, as the
// program does (its `sldMkLst`: the document's and the slide's markers, nothing else); every
// other comment stays as written. Nullopt when nothing changes.
std::optional<std::string> comments_on_shapes_kept(const std::string& part,
                                                   const std::set<std::string>& ids) {
  std::size_t budget = pptx_detail::max_elements;
  auto root = pptx_detail::parse_xml(part, budget);
  if (!root || root->name != qualified(comments_ns, "cmLst")) return std::nullopt;
  const std::string anchor_name = qualified(drawing_markers_ns, "deMkLst");
  const std::string document = qualified(slide_markers_ns, "docMk");
  const std::string slide = qualified(slide_markers_ns, "sldMk");
  struct Edit {
    std::size_t begin, end;
    std::string with;
  };
  std::vector<Edit> edits;
  for (const auto& cm : root->children) {
    for (const auto& anchor : cm.children) {
      if (anchor.name != anchor_name) continue;
      // What the anchor names on the slide: a shape's marker (`spMk`, `grpSpMk`, ...) by id.
      bool gone = false;
      std::string markers;
      std::function<void(const pptx_detail::Element&)> names = [&](const pptx_detail::Element& e) {
        if (e.name.starts_with(qualified(drawing_markers_ns, "")) && e.name.ends_with("Mk") &&
            e.attribute("id") && ids.count(e.attr("id")) == 0) {
          gone = true;
        }
        for (const auto& c : e.children)
          names(c);
      };
      for (const auto& c : anchor.children) {
        if (c.name == document || c.name == slide) {
          markers += part.substr(c.begin, c.end - c.begin);
        } else {
          names(c);
        }
      }
      if (!gone) continue;
      edits.push_back({anchor.begin, anchor.end,
                       fmt::format("<pc:sldMkLst xmlns:pc=\"{}\">{}</pc:sldMkLst>",
                                   slide_markers_ns, markers)});
    }
  }
  if (edits.empty()) return std::nullopt;
  std::string out = part;
  for (auto e = edits.rbegin(); e != edits.rend(); ++e)
    out.replace(e->begin, e->end - e->begin, e->with);
  return out;
}

// The target of a relationship from `from` to `to`, relative as the format writes it.
std::string relative(std::string_view from, std::string_view to) {
  std::string_view base = folder(from);
  std::vector<std::string_view> a, b;
  auto split = [](std::string_view s, std::vector<std::string_view>& out) {
    while (!s.empty()) {
      std::size_t slash = s.find('/');
      out.push_back(s.substr(0, slash));
      if (slash == std::string_view::npos) break;
      s = s.substr(slash + 1);
    }
  };
  split(base, a);
  split(to, b);
  std::size_t common = 0;
  while (common < a.size() && common + 1 < b.size() && a[common] == b[common])
    ++common;
  std::string out;
  for (std::size_t i = common; i < a.size(); ++i)
    out += "../";
  for (std::size_t i = common; i < b.size(); ++i) {
    if (i > common) out += '/';
    out += b[i];
  }
  return out;
}

// The part a relationship of `from` names ("../slides/slide2.xml" from
// "ppt/notesSlides/notesSlide1.xml" -> "ppt/slides/slide2.xml").
std::string joined(std::string_view from, std::string_view target) {
  std::vector<std::string_view> parts;
  auto add = [&](std::string_view s) {
    while (!s.empty()) {
      std::size_t slash = s.find('/');
      std::string_view segment = s.substr(0, slash);
      if (segment == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!segment.empty() && segment != ".") {
        parts.push_back(segment);
      }
      if (slash == std::string_view::npos) break;
      s = s.substr(slash + 1);
    }
  };
  if (!target.starts_with('/')) add(folder(from));
  add(target);
  std::string out;
  for (auto p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

struct Rel {
  std::string id, type, target;
  bool external = false;
};

std::string rels_xml(const std::vector<Rel>& rels) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (const auto& r : rels) {
    out += fmt::format("<Relationship Id=\"{}\" Type=\"{}\" Target=\"{}\"{}/>", esc(r.id),
                       esc(r.type), esc(r.target), r.external ? " TargetMode=\"External\"" : "");
  }
  out += "</Relationships>";
  return out;
}

constexpr std::string_view xml_head =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
constexpr std::string_view pml_ns =
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";

// A 1 x 1 grey PNG: the image of a picture the model made itself.
constexpr unsigned char grey_png[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00,
    0x00, 0x3A, 0x7E, 0x9B, 0x55, 0x00, 0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x78,
    0x9C, 0x63, 0xB0, 0x07, 0x00, 0x00, 0x82, 0x00, 0x81, 0x3B, 0x73, 0x2E, 0xD0, 0x00,
    0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

class Writer {
 public:
  explicit Writer(const Presentation& p) : p_(p), src_(p.source.get()) {}

  std::expected<std::string, Error> run();
  // The model's own writing of a shape, as a fresh slide would hold it: what its origin was
  // read as, and what it compares with.
  std::pair<std::size_t, std::size_t> fingerprint(const Shape& s) {
    const std::string out = writing(s);
    return {std::hash<std::string>{}(out), out.size()};
  }
  std::string writing(const Shape& s) {
    SlideContext ctx;
    ctx.part = "ppt/slides/slide1.xml";
    ctx.ids.insert("rId1");
    std::string out;
    shape_xml(out, s, ctx);
    return out;
  }

 private:
  struct Out {
    std::string content_type;  // "" for relationship parts
    std::string data;
  };

  const Presentation& p_;
  const Source* src_;
  // Writes the fingerprints of shapes on the side, so that the parts they make are not this
  // package's.
  std::unique_ptr<Writer> scratch_;
  bool unchanged(const Shape& s) {
    if (!s.origin) return false;
    return print_of(s) == std::pair{s.origin->model_hash, s.origin->model_size};
  }
  // A shape's fingerprint, each shape's taken once in a save: a group's takes its members', and
  // a member's own writing writes its members again, so that nested groups would each be written
  // twice as often as the group around them.
  std::shared_ptr<std::map<const Shape*, std::pair<std::size_t, std::size_t>>> prints_ =
      std::make_shared<std::map<const Shape*, std::pair<std::size_t, std::size_t>>>();
  Writer& scratch() {
    if (!scratch_) {
      scratch_ = std::make_unique<Writer>(p_);
      scratch_->prints_ = prints_;
    }
    return *scratch_;
  }
  std::pair<std::size_t, std::size_t> print_of(const Shape& s) {
    if (auto found = prints_->find(&s); found != prints_->end()) return found->second;
    const auto print = scratch().fingerprint(s);
    prints_->emplace(&s, print);
    return print;
  }
  // A shape only moved or resized since it was read (its own box, no members): its element as
  // written with the new box, so that it keeps what the model does not hold; null otherwise.
  const ShapeOrigin* moved(const Shape& s) {
    if (!s.origin || !s.origin->own_box || s.is_group() || s.table) return nullptr;
    Shape probe = s;
    std::tie(probe.left, probe.top, probe.width, probe.height) =
        std::tuple{s.origin->box[0], s.origin->box[1], s.origin->box[2], s.origin->box[3]};
    // The probe is a copy of its own, not a shape whose fingerprint is kept.
    if (scratch().fingerprint(probe) != std::pair{s.origin->model_hash, s.origin->model_size})
      return nullptr;
    auto placed = placed_origin(p_, s, writing_ ? writing_->attributes : std::string());
    if (!placed) return nullptr;
    placed_.push_back(placed);
    return placed.get();
  }
  const Slide* writing_ = nullptr;
  std::vector<std::shared_ptr<const ShapeOrigin>> placed_;
  std::map<std::string, Out> out_;
  std::map<const PackagePart*, std::string> written_;
  // Diagrams' data parts written naming their drawings under other ids (`naming_its_drawing`).
  std::map<std::pair<const PackagePart*, std::string>, std::unique_ptr<PackagePart>> renamed_data_;
  std::set<std::string> taken_;
  std::map<const Slide*, std::size_t> slide_numbers_;  // each slide's number as written

  // ---- names ----
  bool taken(const std::string& name) const {
    return taken_.count(name) != 0 || (src_ && src_->parts.count(name) != 0);
  }
  std::string fresh(std::string_view stem, std::string_view ext) {
    for (int n = 1;; ++n) {
      std::string name = fmt::format("{}{}.{}", stem, n, ext);
      if (!taken(name)) {
        taken_.insert(name);
        return name;
      }
    }
  }
  void put(std::string name, std::string_view type, std::string data) {
    taken_.insert(name);
    out_[std::move(name)] = Out{std::string(type), std::move(data)};
  }

  // ---- parts ----
  std::string write_package_part(const PackagePart& part);
  // Parts an inserted slide brought along from its deck: its notes slide (linked back to the
  // slide as written now and to this deck's notes master, or to the one it brought when this
  // deck has none) and its layout (put into this deck's first master).
  std::string write_carried(const PackagePart& part, const std::string& slide_part);
  std::string notes_master(const PackagePart::Link& brought);
  std::string bring_layout(const PackagePart& layout);
  void list_brought_layouts();
  std::string first_master() const {
    return src_ && !src_->masters.empty() ? src_->masters.front()
                                          : "ppt/slideMasters/slideMaster1.xml";
  }
  std::map<const PackagePart*, std::string> brought_layouts_;
  std::vector<std::string> brought_layout_order_;
  std::string brought_notes_master_;
  std::string write_tags(const Tags& tags);
  std::string write_slide(const Slide& slide, std::size_t index, const std::string& layout);
  void write_master();
  std::string theme_xml() const;
  std::string presentation_xml(const std::vector<Rel>& slide_rels, const std::string& tags_rel,
                               const std::string& notes_rel);
  std::string content_types() const;

  // ---- shapes ----
  struct SlideContext {
    std::string part;
    std::vector<Rel> rels;
    std::set<std::string> ids;
    std::set<std::string> linked;  // the slide's own links, written with their ids
    // Kept elements' texts with their relationship ids as written now.
    std::map<const KeptXml*, std::string> kept;
    std::map<std::string, std::string> kept_ids;  // a kept link -> its id as written
    std::string add_rel(std::string_view type, const std::string& target_part) {
      for (int n = 1;; ++n) {
        std::string id = fmt::format("rId{}", n);
        if (ids.insert(id).second) {
          rels.push_back({id, std::string(type), relative(part, target_part), false});
          return id;
        }
      }
    }
  };
  void shape_xml(std::string& out, const Shape& s, SlideContext& ctx);
  // A group's own element before its members: its start tag, `p:nvGrpSpPr` and `p:grpSpPr`.
  void group_head(std::string& out, const Shape& s, SlideContext& ctx);
  // An edited group of a deck: its own elements merged as a shape's are, its members (and the
  // elements kept among them) each written as a top-level shape is.
  std::optional<std::string> merged_group(const Shape& s, SlideContext& ctx);
  void tree_xml(std::string& out, const std::vector<std::shared_ptr<Shape>>& shapes,
                const std::vector<KeptXml>& kept, SlideContext& ctx);
  const std::string& keep_links(const KeptXml& k, SlideContext& ctx);
  const PackagePart& naming_its_drawing(const PackagePart& data,
                                        const std::map<std::string, std::string>& now);
  // Takes away the shapes' relationships that nothing on the slide names, once its whole text
  // is written: a relationship one element no longer names may be named by another (a picture
  // used twice, a member's link shared with a shape after its group).
  static void drop_unnamed_rels(SlideContext& ctx, std::string_view slide_xml);
  // Takes away the relationships the model's own writing of a merged element added (those at
  // [from, to), fresh ids no other element names) that the merged element does not name, so
  // that their ids stay free for the shapes after it.
  static void drop_model_rels(SlideContext& ctx, std::size_t from, std::size_t to,
                              std::string_view merged);
  void relink_slides();
  void nv_props(std::string& out, const Shape& s, std::string_view kind, std::string_view inner,
                SlideContext& ctx);
  void xfrm(std::string& out, const Shape& s, std::string_view tag, bool group);
  void color(std::string& out, const ColorFormat& c, float transparency = 0);
  void fill(std::string& out, const FillFormat& f);
  void line(std::string& out, const LineFormat& l, std::string_view tag = "a:ln");
  void text_body(std::string& out, const TextFrame& t, std::string_view tag, bool body_props);
  void run_props(std::string& out, const Font& f, std::string_view tag);
  void table_xml(std::string& out, const Shape& s);
  std::string chart_xml(const Shape& s) const;
};

void Writer::color(std::string& out, const ColorFormat& c, float transparency) {
  std::string inner;
  if (c.type == mso::ColorTypeScheme && c.object_theme_color >= 1 && c.object_theme_color <= 16) {
    if (c.modulated()) {
      if (c.lum_mod != 1 || c.lum_off != 0)
        inner += fmt::format("<a:lumMod val=\"{}\"/>", scaled(c.lum_mod, 100000));
      if (c.lum_off != 0) inner += fmt::format("<a:lumOff val=\"{}\"/>", scaled(c.lum_off, 100000));
      if (c.sat_mod != 1) inner += fmt::format("<a:satMod val=\"{}\"/>", scaled(c.sat_mod, 100000));
    } else if (c.brightness < 0) {
      inner += fmt::format("<a:lumMod val=\"{}\"/>", scaled(1 + c.brightness, 100000));
    } else if (c.brightness > 0) {
      inner += fmt::format("<a:lumMod val=\"{}\"/><a:lumOff val=\"{}\"/>",
                           scaled(1 - c.brightness, 100000), scaled(c.brightness, 100000));
    }
  }
  if (transparency > 0)
    inner += fmt::format("<a:alpha val=\"{}\"/>", scaled(1 - transparency, 100000));
  if (c.type == mso::ColorTypeScheme && c.object_theme_color >= 1 && c.object_theme_color <= 16) {
    std::string_view name = names::scheme[c.object_theme_color];
    out += inner.empty() ? fmt::format("<a:schemeClr val=\"{}\"/>", name)
                         : fmt::format("<a:schemeClr val=\"{}\">{}</a:schemeClr>", name, inner);
  } else {
    out += inner.empty()
               ? fmt::format("<a:srgbClr val=\"{}\"/>", hex_rgb(c.rgb))
               : fmt::format("<a:srgbClr val=\"{}\">{}</a:srgbClr>", hex_rgb(c.rgb), inner);
  }
}

void Writer::fill(std::string& out, const FillFormat& f) {
  if (!f.visible) {
    out += "<a:noFill/>";
    return;
  }
  out += "<a:solidFill>";
  color(out, f.fore, f.transparency);
  out += "</a:solidFill>";
}

void Writer::line(std::string& out, const LineFormat& l, std::string_view tag) {
  if (!l.visible) {
    out += fmt::format("<{}><a:noFill/></{}>", tag, tag);
    return;
  }
  out += fmt::format("<{} w=\"{}\"><a:solidFill>", tag, emu(l.weight));
  color(out, l.fore);
  out += "</a:solidFill>";
  if (l.dash_style == 3) out += "<a:prstDash val=\"sysDot\"/>";
  if (l.dash_style == 4) out += "<a:prstDash val=\"dash\"/>";
  // MsoArrowheadStyle 2 to 6 as the format names them.
  static constexpr std::string_view heads[] = {"triangle", "arrow", "stealth", "diamond", "oval"};
  if (l.begin_arrowhead >= 2 && l.begin_arrowhead <= 6)
    out += fmt::format("<a:headEnd type=\"{}\"/>", heads[l.begin_arrowhead - 2]);
  if (l.end_arrowhead >= 2 && l.end_arrowhead <= 6)
    out += fmt::format("<a:tailEnd type=\"{}\"/>", heads[l.end_arrowhead - 2]);
  out += fmt::format("</{}>", tag);
}

void Writer::run_props(std::string& out, const Font& f, std::string_view tag) {
  out += fmt::format("<{} lang=\"en-US\" sz=\"{}\" b=\"{}\" i=\"{}\" dirty=\"0\">", tag,
                     scaled(f.size, 100), f.bold ? 1 : 0, f.italic ? 1 : 0);
  if (f.fill_visible) {
    out += "<a:solidFill>";
    color(out, f.color);
    out += "</a:solidFill>";
  } else {
    out += "<a:noFill/>";
  }
  out += fmt::format("<a:latin typeface=\"{}\"/><a:cs typeface=\"{}\"/></{}>", esc(f.name),
                     esc(f.name), tag);
}

void Writer::text_body(std::string& out, const TextFrame& t, std::string_view tag,
                       bool body_props) {
  out += fmt::format("<{}>", tag);
  if (body_props) {
    std::string_view anchor = t.vertical_anchor == mso::AnchorMiddle   ? "ctr"
                              : t.vertical_anchor == mso::AnchorBottom ? "b"
                                                                       : "t";
    std::string_view vert =
        t.orientation == mso::TextOrientationUpward            ? " vert=\"vert270\""
        : t.orientation == mso::TextOrientationDownward        ? " vert=\"vert\""
        : t.orientation == mso::TextOrientationVerticalFarEast ? " vert=\"eaVert\""
        : t.orientation == mso::TextOrientationVertical        ? " vert=\"wordArtVert\""
                                                               : "";
    out += fmt::format(
        "<a:bodyPr wrap=\"{}\" lIns=\"{}\" tIns=\"{}\" rIns=\"{}\" bIns=\"{}\" anchor=\"{}\" "
        "rtlCol=\"0\"{}>{}</a:bodyPr>",
        t.word_wrap != 0 ? "square" : "none", emu(t.margin_left), emu(t.margin_top),
        emu(t.margin_right), emu(t.margin_bottom), anchor, vert,
        t.auto_size == mso::AutoSizeShapeToFitText   ? "<a:spAutoFit/>"
        : t.auto_size == mso::AutoSizeTextToFitShape ? "<a:normAutofit/>"
                                                     : "<a:noAutofit/>");
  } else {
    out += "<a:bodyPr/>";
  }
  out += "<a:lstStyle/>";
  const std::u16string text = oleauto::to_utf16(t.text);
  std::vector<TextRun> runs = t.runs;
  if (runs.empty()) runs.push_back({text.size(), Font{}});
  std::size_t run_index = 0, run_start = 0;
  std::size_t start = 0;
  std::size_t paragraph = 0;
  while (true) {
    std::size_t end = text.find(u'\r', start);
    bool last = end == std::u16string::npos;
    if (last) end = text.size();
    const ParagraphFormat format =
        paragraph < t.paragraphs.size() ? t.paragraphs[paragraph] : ParagraphFormat{};
    out += fmt::format(
        "<a:p><a:pPr marL=\"{}\" indent=\"{}\" lvl=\"{}\" algn=\"{}\">", emu(format.left_indent),
        emu(format.first_line_indent), std::clamp(format.indent_level, 1, 9) - 1,
        names::alignments[format.alignment >= 1 && format.alignment <= 5 ? format.alignment : 1]);
    if (format.space_before > 0)
      out += fmt::format("<a:spcBef><a:spcPts val=\"{}\"/></a:spcBef>",
                         std::lround(format.space_before * 100));
    const Bullet& b = format.bullet;
    if (b.visible && b.type == mso::BulletNumbered) {
      out += fmt::format("<a:buAutoNum type=\"{}\" startAt=\"{}\"/>",
                         names::numbering[b.style >= 0 && b.style <= 13 ? b.style : 3],
                         std::max(b.start_value, 1));
    } else if (b.visible) {
      std::u16string ch(
          1, static_cast<char16_t>(b.character > 0 && b.character < 0xD800 ? b.character : 0x2022));
      out += fmt::format("<a:buFont typeface=\"Arial\"/><a:buChar char=\"{}\"/>",
                         esc(oleauto::to_utf8(ch)));
    } else {
      out += "<a:buNone/>";
    }
    out += "</a:pPr>";
    // The runs' pieces inside [start, end).
    Font last_font = runs.front().font;
    std::size_t at = start;
    while (at < end) {
      while (run_index + 1 < runs.size() && run_start + runs[run_index].length <= at) {
        run_start += runs[run_index].length;
        ++run_index;
      }
      const TextRun& run = runs[run_index];
      std::size_t piece_end = run_index + 1 < runs.size()
                                  ? std::min(end, std::max(at + 1, run_start + run.length))
                                  : end;
      std::u16string piece = text.substr(at, piece_end - at);
      last_font = run.font;
      // Line breaks inside a paragraph (vertical tabs) are elements of their own.
      std::size_t from = 0;
      while (from <= piece.size()) {
        std::size_t vt = piece.find(u'\v', from);
        std::size_t to = vt == std::u16string::npos ? piece.size() : vt;
        if (to > from) {
          out += "<a:r>";
          run_props(out, run.font, "a:rPr");
          out += "<a:t>";
          escape(out, oleauto::to_utf8(piece.substr(from, to - from)));
          out += "</a:t></a:r>";
        }
        if (vt == std::u16string::npos) break;
        out += "<a:br>";
        run_props(out, run.font, "a:rPr");
        out += "</a:br>";
        from = vt + 1;
      }
      at = piece_end;
    }
    if (start == end) {
      // An empty paragraph keeps the font of the run it stands in.
      while (run_index + 1 < runs.size() && run_start + runs[run_index].length <= start &&
             runs[run_index].length != 0) {
        run_start += runs[run_index].length;
        ++run_index;
      }
      last_font = runs[run_index].font;
    }
    run_props(out, last_font, "a:endParaRPr");
    out += "</a:p>";
    if (last) break;
    start = end + 1;
    ++paragraph;
  }
  out += fmt::format("</{}>", tag);
}

void Writer::nv_props(std::string& out, const Shape& s, std::string_view kind,
                      std::string_view inner, SlideContext& ctx) {
  out += fmt::format("<p:cNvPr id=\"{}\" name=\"{}\"", s.id, esc(s.name));
  if (!s.alternative_text.empty()) out += fmt::format(" descr=\"{}\"", esc(s.alternative_text));
  if (!s.visible) out += " hidden=\"1\"";
  if (!s.title.empty()) out += fmt::format(" title=\"{}\"", esc(s.title));
  out += "/>";
  out += inner;
  std::string nv;
  if (s.is_placeholder()) {
    std::string_view name = "body";
    for (const auto& ph : names::placeholders) {
      if (ph.type == s.placeholder_type) {
        name = ph.name;
        break;
      }
    }
    // The index and size it was read with, else the ones the program gives each kind.
    const bool title = s.placeholder_type == pp::PlaceholderTitle ||
                       s.placeholder_type == pp::PlaceholderCenterTitle;
    std::string attributes;
    if (s.placeholder_type != pp::PlaceholderObject)
      attributes += fmt::format(" type=\"{}\"", name);
    if (!s.placeholder_size.empty()) attributes += fmt::format(" sz=\"{}\"", s.placeholder_size);
    if (s.placeholder_index >= 0) {
      attributes += fmt::format(" idx=\"{}\"", s.placeholder_index);
    } else if (s.placeholder_type == pp::PlaceholderObject) {
      attributes += " idx=\"1\"";
    } else if (!title) {
      attributes += fmt::format(" idx=\"{}\"", s.placeholder_type + 10);
    }
    nv += fmt::format("<p:ph{}/>", attributes);
  }
  if (!s.tags.items.empty()) {
    std::string part = write_tags(s.tags);
    nv += fmt::format("<p:custDataLst><p:tags r:id=\"{}\"/></p:custDataLst>",
                      ctx.add_rel(names::rel_tags, part));
  }
  (void)kind;
  out += nv.empty() ? "<p:nvPr/>" : fmt::format("<p:nvPr>{}</p:nvPr>", nv);
}

void Writer::xfrm(std::string& out, const Shape& s, std::string_view tag, bool group) {
  out += fmt::format("<{}", tag);
  if (s.rotation != 0) out += fmt::format(" rot=\"{}\"", scaled(s.rotation, 60000));
  if (s.flip_horizontal) out += " flipH=\"1\"";
  if (s.flip_vertical) out += " flipV=\"1\"";
  const auto [x, y, cx, cy] = written_box(s);
  out += fmt::format("><a:off x=\"{}\" y=\"{}\"/><a:ext cx=\"{}\" cy=\"{}\"/>", x, y, cx, cy);
  if (group && s.child_frame) {
    // Its members stand in the child frame the deck gave it.
    const auto& [ch_x, ch_y, ch_cx, ch_cy] = *s.child_frame;
    out += fmt::format("<a:chOff x=\"{}\" y=\"{}\"/><a:chExt cx=\"{}\" cy=\"{}\"/>", ch_x, ch_y,
                       ch_cx, ch_cy);
  } else if (group) {
    // The child frame is the group's own box: its members stand where it does (in the slide's
    // coordinates, or in the child frame of a group around it).
    out += fmt::format("<a:chOff x=\"{}\" y=\"{}\"/><a:chExt cx=\"{}\" cy=\"{}\"/>", x, y, cx, cy);
  }
  out += fmt::format("</{}>", tag);
}

void Writer::table_xml(std::string& out, const Shape& s) {
  const Table& t = *s.table;
  out += "<a:tbl><a:tblPr firstRow=\"1\" bandRow=\"1\"/><a:tblGrid>";
  for (std::int32_t c = 1; c <= t.columns; ++c) {
    auto cell = s.cell(1, c);
    out += fmt::format("<a:gridCol w=\"{}\"/>", std::max(0LL, emu(cell ? cell->width : 0)));
  }
  out += "</a:tblGrid>";
  for (std::int32_t r = 1; r <= t.rows; ++r) {
    auto first_cell = s.cell(r, 1);
    out += fmt::format("<a:tr h=\"{}\">", std::max(0LL, emu(first_cell ? first_cell->height : 0)));
    for (std::int32_t c = 1; c <= t.columns; ++c) {
      auto cell = s.cell(r, c);
      if (!cell) continue;
      out += "<a:tc>";
      text_body(out, cell->text_frame, "a:txBody", false);
      const TextFrame& tf = cell->text_frame;
      out += fmt::format("<a:tcPr marL=\"{}\" marR=\"{}\" marT=\"{}\" marB=\"{}\">",
                         emu(tf.margin_left), emu(tf.margin_right), emu(tf.margin_top),
                         emu(tf.margin_bottom));
      // Borders in the format's order: left, right, top, bottom.
      line(out, cell->borders[pp::BorderLeft - 1], "a:lnL");
      line(out, cell->borders[pp::BorderRight - 1], "a:lnR");
      line(out, cell->borders[pp::BorderTop - 1], "a:lnT");
      line(out, cell->borders[pp::BorderBottom - 1], "a:lnB");
      fill(out, cell->fill);
      out += "</a:tcPr></a:tc>";
    }
    out += "</a:tr>";
  }
  out += "</a:tbl>";
}

namespace {

// The chart group element and its grouping for a chart type (`XlChartType`: 51 to 53 columns,
// 57 to 59 bars, 1, 76 and 77 areas), as the part's reader takes them back: bars and columns,
// lines, areas and pies; the other types are written as clustered columns.
struct ChartGroup {
  std::string_view element = "c:barChart";
  std::string_view grouping = "clustered";
  std::string_view bar_direction = "col";
};

ChartGroup chart_group_of(std::int32_t type) {
  switch (type) {
    case 52:
      return {"c:barChart", "stacked", "col"};
    case 53:
      return {"c:barChart", "percentStacked", "col"};
    case 57:
      return {"c:barChart", "clustered", "bar"};
    case 58:
      return {"c:barChart", "stacked", "bar"};
    case 59:
      return {"c:barChart", "percentStacked", "bar"};
    case xl::Line:
      return {"c:lineChart", "standard", ""};
    case 1:
      return {"c:areaChart", "standard", ""};
    case 76:
      return {"c:areaChart", "stacked", ""};
    case 77:
      return {"c:areaChart", "percentStacked", ""};
    case xl::Pie:
      return {"c:pieChart", "", ""};
    default:
      return {};
  }
}

std::string number_text(double value) {
  return fmt::format("{}", value);
}

// One series with its name, categories and values as literals (the chart has no workbook).
void series_xml(std::string& out, const ChartSeries& series, std::size_t index,
                const std::vector<std::string>& categories) {
  out += fmt::format("<c:ser><c:idx val=\"{0}\"/><c:order val=\"{0}\"/><c:tx><c:v>{1}</c:v></c:tx>",
                     index, esc(series.name));
  if (series.has_labels)
    out +=
        "<c:dLbls><c:showLegendKey val=\"0\"/><c:showVal val=\"1\"/><c:showCatName val=\"0\"/>"
        "<c:showSerName val=\"0\"/><c:showPercent val=\"0\"/><c:showBubbleSize val=\"0\"/>"
        "</c:dLbls>";
  // A deck that names no categories still has a category for each value.
  out += fmt::format("<c:cat><c:strLit><c:ptCount val=\"{}\"/>",
                     std::max(categories.size(), series.values.size()));
  for (std::size_t k = 0; k < categories.size(); ++k)
    out += fmt::format("<c:pt idx=\"{}\"><c:v>{}</c:v></c:pt>", k, esc(categories[k]));
  out += fmt::format(
      "</c:strLit></c:cat><c:val><c:numLit><c:formatCode>General</c:formatCode>"
      "<c:ptCount val=\"{}\"/>",
      series.values.size());
  for (std::size_t k = 0; k < series.values.size(); ++k) {
    const std::optional<double>& value = series.values[k];
    if (value && std::isfinite(*value))
      out += fmt::format("<c:pt idx=\"{}\"><c:v>{}</c:v></c:pt>", k, number_text(*value));
  }
  out += "</c:numLit></c:val></c:ser>";
}

}  // namespace

// The part of a chart the deck describes without one: its series with literal data in one chart
// group of its type, its axes and its legend.
std::string Writer::chart_xml(const Shape& s) const {
  const NativeChart& c = s.chart;
  auto position = [](std::int32_t v) {
    return v == xl::TickLabelPositionNone  ? "none"
           : v == xl::TickLabelPositionLow ? "low"
                                           : "nextTo";
  };
  const ChartGroup group = chart_group_of(c.chart_type);
  const bool pie = group.element == "c:pieChart";
  std::string out(xml_head);
  out +=
      "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
      "<c:roundedCorners val=\"0\"/><c:chart><c:autoTitleDeleted val=\"1\"/><c:plotArea>"
      "<c:layout/>";
  out += fmt::format("<{}>", group.element);
  if (!group.bar_direction.empty())
    out += fmt::format("<c:barDir val=\"{}\"/>", group.bar_direction);
  if (!group.grouping.empty()) out += fmt::format("<c:grouping val=\"{}\"/>", group.grouping);
  out += fmt::format("<c:varyColors val=\"{}\"/>", pie ? 1 : 0);
  for (std::size_t i = 0; i < c.series.size(); ++i)
    series_xml(out, c.series[i], i, c.categories);
  if (group.element == "c:barChart") {
    out += fmt::format("<c:gapWidth val=\"{}\"/>", std::clamp(c.gap_width, 0, 500));
    if (group.grouping != "clustered") out += "<c:overlap val=\"100\"/>";
  }
  if (pie)
    out += "<c:firstSliceAng val=\"0\"/>";
  else
    out += "<c:axId val=\"1001\"/><c:axId val=\"1002\"/>";
  out += fmt::format("</{}>", group.element);
  if (!pie) {
    const bool bars = group.bar_direction == "bar";
    const auto axis = [&](std::string_view element, int id, int cross, bool shown,
                          std::string_view side, std::int32_t labels) {
      out += fmt::format(
          "<{0}><c:axId val=\"{1}\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling>"
          "<c:delete val=\"{2}\"/><c:axPos val=\"{3}\"/><c:tickLblPos val=\"{4}\"/>"
          "<c:crossAx val=\"{5}\"/></{0}>",
          element, id, shown ? 0 : 1, side, position(labels), cross);
    };
    axis("c:catAx", 1001, 1002, c.has_category_axis, bars ? "l" : "b", c.category_tick_labels);
    axis("c:valAx", 1002, 1001, c.has_value_axis, bars ? "b" : "l", c.value_tick_labels);
  }
  out += "</c:plotArea>";
  if (c.has_legend) out += "<c:legend><c:legendPos val=\"r\"/><c:overlay val=\"0\"/></c:legend>";
  out += "<c:plotVisOnly val=\"1\"/></c:chart></c:chartSpace>";
  return out;
}

void Writer::group_head(std::string& out, const Shape& s, SlideContext& ctx) {
  out += "<p:grpSp><p:nvGrpSpPr>";
  nv_props(out, s, "group",
           s.lock_aspect_ratio ? "<p:cNvGrpSpPr><a:grpSpLocks noChangeAspect=\"1\"/></p:cNvGrpSpPr>"
                               : "<p:cNvGrpSpPr/>",
           ctx);
  out += "</p:nvGrpSpPr><p:grpSpPr>";
  xfrm(out, s, "a:xfrm", true);
  out += "</p:grpSpPr>";
}

std::optional<std::string> Writer::merged_group(const Shape& s, SlideContext& ctx) {
  if (!s.origin || !s.origin->members_framed) return std::nullopt;
  constexpr std::string_view head_end = "</p:grpSpPr>";
  const std::string& model = s.origin->model_xml;
  const std::size_t read_end = model.find(head_end);
  if (!model.starts_with("<p:grpSp>") || read_end == std::string::npos) return std::nullopt;
  const std::string read = model.substr(0, read_end + head_end.size()) + "</p:grpSp>";
  // The element as read takes its relationships first, under the ids it names where free.
  const std::string& given = keep_links(s.origin->xml, ctx);
  std::string now;
  const std::size_t rels_before = ctx.rels.size();
  group_head(now, s, ctx);
  const std::size_t model_rels_end = ctx.rels.size();
  now += "</p:grpSp>";
  std::string members;
  tree_xml(members, s.group_items, s.kept, ctx);
  auto merged =
      merged_group_edit(given, read, now, members, writing_ ? writing_->attributes : std::string());
  if (merged) drop_model_rels(ctx, rels_before, model_rels_end, *merged);
  return merged;
}

// Whether a chart frame's element as read names the chart part the model holds (the chart's data
// and looks not written anew since).
bool names_its_part(const Shape& s) {
  return s.part && s.origin &&
         std::any_of(s.origin->xml.links.begin(), s.origin->xml.links.end(),
                     [&](const PackagePart::Link& link) { return link.part == s.part; });
}

// Where a chart frame's `c:chart` names its part: the place and length of the id's text.
std::optional<std::pair<std::size_t, std::size_t>> chart_link_id(std::string_view xml) {
  const std::size_t chart = xml.find("<c:chart ");
  if (chart == std::string_view::npos) return std::nullopt;
  const std::size_t tag_end = xml.find('>', chart);
  const std::size_t at = xml.find("r:id=\"", chart);
  if (at == std::string_view::npos || at > tag_end) return std::nullopt;
  const std::size_t value = at + 6;
  const std::size_t close = xml.find('"', value);
  if (close == std::string_view::npos || close > tag_end) return std::nullopt;
  return std::pair{value, close - value};
}

// A chart frame merged while the model wrote its chart part anew (its data or looks changed):
// the frame as read, naming the part the model's writing names.
std::optional<std::string> naming_the_new_chart(std::string merged, std::string_view now) {
  const auto mine = chart_link_id(merged);
  const auto model = chart_link_id(now);
  if (!mine || !model) return std::nullopt;
  merged.replace(mine->first, mine->second, now.substr(model->first, model->second));
  return merged;
}

// A table whose rows or columns the edit added or took away is the model's to write: its rows
// and cells no longer pair with the deck's.
bool same_grid(std::string_view read, std::string_view now) {
  auto count = [](std::string_view xml, std::string_view tag) {
    std::size_t n = 0;
    for (std::size_t at = xml.find(tag); at != std::string_view::npos; at = xml.find(tag, at + 1))
      ++n;
    return n;
  };
  for (std::string_view tag : {"<a:tr ", "<a:tr>", "<a:tc>", "<a:tc ", "<a:gridCol "}) {
    if (count(read, tag) != count(now, tag)) return false;
  }
  return true;
}

void Writer::shape_xml(std::string& out, const Shape& s, SlideContext& ctx) {
  const bool chart = s.type == mso::Chart || (s.is_placeholder() && s.contained_type == mso::Chart);
  const bool picture =
      s.type == mso::Picture || (s.is_placeholder() && s.contained_type == mso::Picture);
  if (s.is_group()) {
    group_head(out, s, ctx);
    tree_xml(out, s.group_items, s.kept, ctx);
    out += "</p:grpSp>";
    return;
  }
  if (!s.kept_frame.empty()) {
    // The model's part of a frame it keeps as the deck wrote it: its name and box (the frame's
    // content is the deck's, merged in).
    out += "<p:graphicFrame><p:nvGraphicFramePr>";
    nv_props(out, s, "frame", "<p:cNvGraphicFramePr/>", ctx);
    out += "</p:nvGraphicFramePr>";
    xfrm(out, s, "p:xfrm", false);
    out += fmt::format("<a:graphic><a:graphicData uri=\"{}\"/></a:graphic></p:graphicFrame>",
                       esc(s.kept_frame));
    return;
  }
  if (s.table || chart) {
    out += "<p:graphicFrame><p:nvGraphicFramePr>";
    nv_props(out, s, "frame",
             s.table
                 ? "<p:cNvGraphicFramePr><a:graphicFrameLocks noGrp=\"1\"/></p:cNvGraphicFramePr>"
                 : "<p:cNvGraphicFramePr/>",
             ctx);
    out += "</p:nvGraphicFramePr>";
    xfrm(out, s, "p:xfrm", false);
    if (s.table) {
      out +=
          "<a:graphic><a:graphicData "
          "uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\">";
      table_xml(out, s);
    } else {
      std::string part;
      if (s.part) {
        part = write_package_part(*s.part);
      } else {
        part = fresh("ppt/charts/chart", "xml");
        put(part, names::ct_chart, chart_xml(s));
      }
      out += fmt::format(
          "<a:graphic><a:graphicData "
          "uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\">"
          "<c:chart xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
          "r:id=\"{}\"/>",
          ctx.add_rel(names::rel_chart, part));
    }
    out += "</a:graphicData></a:graphic></p:graphicFrame>";
    return;
  }
  std::string geometry = "rect";
  if (s.type == mso::Line) {
    geometry = "line";
  } else if (!s.preset_geometry.empty() && s.auto_shape_type == mso::ShapeNotPrimitive) {
    geometry = s.preset_geometry;
  } else {
    for (const auto& preset : names::presets) {
      if (preset.auto_shape_type == s.auto_shape_type) geometry = preset.name;
    }
  }
  std::string adjustments;
  for (std::size_t i = 0; i < s.adjustments.size(); ++i) {
    adjustments +=
        fmt::format("<a:gd name=\"{}\" fmla=\"val {}\"/>",
                    s.adjustments.size() == 1 ? std::string("adj") : fmt::format("adj{}", i + 1),
                    scaled(s.adjustments[i], 100000));
  }
  auto sp_props = [&] {
    out += "<p:spPr>";
    xfrm(out, s, "a:xfrm", false);
    if (s.custom_geometry) {
      out += s.custom_geometry->xml;
    } else if (s.type == freeform_type && s.nodes.size() >= 2) {
      // A freeform's nodes as one open path over its box.
      const long long w = std::max(emu(s.width), 1LL), h = std::max(emu(s.height), 1LL);
      out += fmt::format(
          "<a:custGeom><a:avLst/><a:gdLst/><a:ahLst/><a:cxnLst/>"
          "<a:rect l=\"0\" t=\"0\" r=\"r\" b=\"b\"/><a:pathLst><a:path w=\"{}\" h=\"{}\">",
          w, h);
      const auto nodes = placed_nodes(s);
      for (std::size_t i = 0; i < nodes.size(); ++i) {
        out += fmt::format("<a:{0}><a:pt x=\"{1}\" y=\"{2}\"/></a:{0}>", i == 0 ? "moveTo" : "lnTo",
                           emu(nodes[i].first - s.left), emu(nodes[i].second - s.top));
      }
      out += "</a:path></a:pathLst></a:custGeom>";
    } else {
      out += fmt::format(
          "<a:prstGeom prst=\"{}\">{}</a:prstGeom>", esc(geometry),
          adjustments.empty() ? "<a:avLst/>" : "<a:avLst>" + adjustments + "</a:avLst>");
    }
    if (s.type != mso::Line) fill(out, s.fill);
    line(out, s.line);
    out += "</p:spPr>";
  };
  std::string_view locks = s.lock_aspect_ratio ? " noChangeAspect=\"1\"" : "";
  if (picture) {
    std::string part;
    if (s.part) {
      part = write_package_part(*s.part);
    } else {
      part = fresh("ppt/media/image", "png");
      put(part, "image/png", std::string(reinterpret_cast<const char*>(grey_png), sizeof grey_png));
    }
    std::string rel = ctx.add_rel(names::rel_image, part);
    out += "<p:pic><p:nvPicPr>";
    nv_props(out, s, "picture",
             fmt::format("<p:cNvPicPr><a:picLocks noGrp=\"1\"{}/></p:cNvPicPr>", locks), ctx);
    out += fmt::format(
        "</p:nvPicPr><p:blipFill><a:blip r:embed=\"{}\"/><a:stretch><a:fillRect/></a:stretch>"
        "</p:blipFill>",
        rel);
    sp_props();
    out += "</p:pic>";
    return;
  }
  if (s.type == mso::Line && !s.line_as_shape) {
    out += "<p:cxnSp><p:nvCxnSpPr>";
    nv_props(out, s, "line",
             locks.empty() ? std::string("<p:cNvCxnSpPr/>")
                           : fmt::format("<p:cNvCxnSpPr><a:cxnSpLocks{}/></p:cNvCxnSpPr>", locks),
             ctx);
    out += "</p:nvCxnSpPr>";
    sp_props();
    out += "</p:cxnSp>";
    return;
  }
  out += "<p:sp><p:nvSpPr>";
  std::string_view text_box = s.type == mso::TextBox ? " txBox=\"1\"" : "";
  nv_props(out, s, "shape",
           locks.empty() ? fmt::format("<p:cNvSpPr{}/>", text_box)
                         : fmt::format("<p:cNvSpPr{}><a:spLocks{}/></p:cNvSpPr>", text_box, locks),
           ctx);
  out += "</p:nvSpPr>";
  sp_props();
  if (s.has_text_frame && s.type != mso::Line) text_body(out, s.text_frame, "p:txBody", true);
  out += "</p:sp>";
}

std::string Writer::write_package_part(const PackagePart& part) {
  if (auto it = written_.find(&part); it != written_.end()) return it->second;
  // Keep the part's own name unless another part holds it with other bytes. Equal bytes may
  // share one part (a picture used twice), except a chart's parts (its chart part, style and
  // colours), a diagram's (data, layout, style, colours, drawing) and an embedded object: the
  // program edits them in place, so two charts or diagrams sharing one would change each other.
  std::string name = part.name;
  bool fits = !name.empty();
  if (fits) {
    if (auto it = out_.find(name); it != out_.end()) {
      fits = it->second.data == part.data && part.links.empty() &&
             !name.starts_with("ppt/embeddings/") && !name.starts_with("ppt/charts/") &&
             !name.starts_with("ppt/diagrams/");
      if (fits) {
        written_[&part] = name;
        return name;
      }
    } else if (src_ && src_->parts.count(name) != 0) {
      fits = false;
    }
  }
  if (!fits) {
    std::string dir(part.name.empty() ? std::string_view("ppt/media") : folder(part.name));
    std::string file = part.name.substr(part.name.rfind('/') + 1);
    std::size_t dot = file.rfind('.');
    std::string ext = dot == std::string::npos ? "bin" : file.substr(dot + 1);
    std::string stem = dot == std::string::npos ? file : file.substr(0, dot);
    while (!stem.empty() && std::isdigit(static_cast<unsigned char>(stem.back())))
      stem.pop_back();
    name = fresh(fmt::format("{}/{}", dir, stem.empty() ? "part" : stem), ext);
  }
  put(name, part.content_type, part.data);
  written_[&part] = name;
  if (!part.links.empty()) {
    bool unchanged = !part.links_data.empty() && name == part.name;
    std::vector<Rel> rels;
    for (const auto& link : part.links) {
      if (link.external || !link.part) {
        rels.push_back({link.id, link.type, link.target, link.external});
        continue;
      }
      std::string target = write_package_part(*link.part);
      unchanged = unchanged && target == link.part->name;
      rels.push_back({link.id, link.type, relative(name, target), false});
    }
    put(rels_name(name), "", unchanged ? part.links_data : rels_xml(rels));
  }
  return name;
}

std::string Writer::write_carried(const PackagePart& part, const std::string& slide_part) {
  std::string dir(folder(part.name));
  std::string file = part.name.substr(part.name.rfind('/') + 1);
  std::size_t dot = file.rfind('.');
  std::string stem = dot == std::string::npos ? file : file.substr(0, dot);
  while (!stem.empty() && std::isdigit(static_cast<unsigned char>(stem.back())))
    stem.pop_back();
  const std::string name =
      fresh(fmt::format("{}/{}", dir.empty() ? "ppt" : dir, stem.empty() ? "part" : stem),
            dot == std::string::npos ? "xml" : file.substr(dot + 1));
  put(name, part.content_type, part.data);
  std::vector<Rel> rels;
  for (const auto& link : part.links) {
    if (link.external) {
      rels.push_back({link.id, link.type, link.target, true});
    } else if (link.type == names::rel_slide) {
      rels.push_back({link.id, link.type, relative(name, slide_part), false});
    } else if (link.type == std::string(names::rel_base) + "notesMaster") {
      std::string master = notes_master(link);
      if (!master.empty()) rels.push_back({link.id, link.type, relative(name, master), false});
    } else if (link.part) {
      rels.push_back({link.id, link.type, relative(name, write_package_part(*link.part)), false});
    }
  }
  if (!rels.empty()) put(rels_name(name), "", rels_xml(rels));
  return name;
}

// This deck's notes master, else the one an inserted slide's notes brought (listed in the
// presentation when it is written).
std::string Writer::notes_master(const PackagePart::Link& brought) {
  if (src_) {
    for (const auto& l : src_->presentation_links) {
      if (!l.external && l.type == brought.type && src_->parts.count(l.target) != 0)
        return l.target;
    }
  }
  if (brought_notes_master_.empty() && brought.part)
    brought_notes_master_ = write_package_part(*brought.part);
  return brought_notes_master_;
}

std::string Writer::bring_layout(const PackagePart& layout) {
  if (auto it = brought_layouts_.find(&layout); it != brought_layouts_.end()) return it->second;
  // The same layout brought by slides of separate inserts comes in once.
  for (const auto& [other, name] : brought_layouts_) {
    if (other->data == layout.data && other->links_data == layout.links_data) {
      brought_layouts_[&layout] = name;
      return name;
    }
  }
  const std::string name = fresh("ppt/slideLayouts/slideLayout", "xml");
  put(name, names::ct_layout, layout.data);
  std::vector<Rel> rels;
  for (const auto& link : layout.links) {
    if (link.external) {
      rels.push_back({link.id, link.type, link.target, true});
    } else if (link.type == names::rel_slide_master) {
      rels.push_back({link.id, link.type, relative(name, first_master()), false});
    } else if (link.part) {
      rels.push_back({link.id, link.type, relative(name, write_package_part(*link.part)), false});
    }
  }
  put(rels_name(name), "", rels_xml(rels));
  brought_layouts_[&layout] = name;
  brought_layout_order_.push_back(name);
  return name;
}

// The brought layouts go into the first master's layout list, with ids after every id the
// masters and their layouts use.
void Writer::list_brought_layouts() {
  if (brought_layout_order_.empty()) return;
  const std::string master = first_master();
  auto xml = out_.find(master);
  auto rels = out_.find(rels_name(master));
  if (xml == out_.end() || rels == out_.end()) return;
  const std::size_t list_end = xml->second.data.find("</p:sldLayoutIdLst>");
  if (list_end == std::string::npos) return;
  unsigned long long next_id = 2147483648ULL;
  auto scan = [&](const std::string& text, std::string_view tag) {
    for (std::size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) {
      std::size_t id = text.find("id=\"", at);
      if (id == std::string::npos) break;
      next_id = std::max(next_id, std::strtoull(text.c_str() + id + 4, nullptr, 10) + 1);
    }
  };
  for (const auto& [name, part] : out_) {
    if (part.content_type == names::ct_master) scan(part.data, "<p:sldLayoutId ");
  }
  scan(src_ ? src_->presentation_xml : std::string(), "<p:sldMasterId ");
  std::string ids, links;
  for (const auto& layout : brought_layout_order_) {
    std::string rid;
    for (int n = 1;; ++n) {
      rid = fmt::format("rId{}", n);
      if (rels->second.data.find(fmt::format("Id=\"{}\"", rid)) == std::string::npos &&
          links.find(fmt::format("Id=\"{}\"", rid)) == std::string::npos)
        break;
    }
    ids += fmt::format("<p:sldLayoutId id=\"{}\" r:id=\"{}\"/>", next_id++, rid);
    links += fmt::format("<Relationship Id=\"{}\" Type=\"{}\" Target=\"{}\"/>", rid,
                         names::rel_slide_layout, esc(relative(master, layout)));
  }
  xml->second.data.insert(list_end, ids);
  const std::size_t rels_end = rels->second.data.rfind("</Relationships>");
  if (rels_end != std::string::npos) rels->second.data.insert(rels_end, links);
}

// A kept element's relationships, written with the ids it names where they are free (else new
// ones), and its text with the ids as written; an id whose relationship is gone becomes "",
// one of the slide's own links stays as it is.
const std::string& Writer::keep_links(const KeptXml& k, SlideContext& ctx) {
  if (auto done = ctx.kept.find(&k); done != ctx.kept.end()) return done->second;
  auto& ids = ctx.kept_ids;
  std::map<std::string, std::string> now;
  // Every link takes its id first, then its relationship: a diagram's data part names its
  // drawing's, whichever id that took.
  std::vector<std::pair<const PackagePart::Link*, std::string>> fresh_links;
  for (const auto& link : k.links) {
    if (!link.external && !link.part) continue;
    std::string key = link.external ? "e\n" + link.type + "\n" + link.target
                                    : fmt::format("i\n{}\n{}", link.type,
                                                  static_cast<const void*>(link.part.get()));
    key += "\n" + link.id;
    if (auto it = ids.find(key); it != ids.end()) {
      now[link.id] = it->second;
      continue;
    }
    std::string id = link.id;
    for (int n = 1; !ctx.ids.insert(id).second; ++n)
      id = fmt::format("rId{}", n);
    ids[key] = id;
    now[link.id] = id;
    fresh_links.emplace_back(&link, id);
  }
  for (const auto& [link, id] : fresh_links) {
    if (link->external) {
      ctx.rels.push_back({id, link->type, link->target, true});
      continue;
    }
    // The drawing is named by no element of the slide: the slide keeps its relationship.
    if (link->type == names::rel_diagram_drawing) ctx.linked.insert(id);
    const PackagePart& part =
        link->type == names::rel_diagram_data ? naming_its_drawing(*link->part, now) : *link->part;
    ctx.rels.push_back({id, link->type, relative(ctx.part, write_package_part(part)), false});
  }
  for (const auto& link : k.slide_links) {
    auto at = slide_numbers_.find(link.slide.lock().get());
    if (at == slide_numbers_.end()) continue;
    std::string target = fmt::format("ppt/slides/slide{}.xml", at->second);
    std::string key = fmt::format("s\n{}\n{}", target, link.id);
    if (auto it = ids.find(key); it != ids.end()) {
      now[link.id] = it->second;
      continue;
    }
    std::string id = link.id;
    for (int n = 1; !ctx.ids.insert(id).second; ++n)
      id = fmt::format("rId{}", n);
    ctx.rels.push_back({id, std::string(names::rel_slide), relative(ctx.part, target), false});
    ids[key] = id;
    now[link.id] = id;
  }
  std::string text = k.xml;
  for (auto r = k.refs.rbegin(); r != k.refs.rend(); ++r) {
    if (r->at + r->length > text.size()) continue;
    auto it = now.find(r->id);
    std::string id = it != now.end() ? it->second : ctx.linked.count(r->id) ? r->id : std::string();
    if (id == r->id) continue;
    text.replace(r->at, r->length, esc(id));
  }
  return ctx.kept[&k] = std::move(text);
}

// A diagram's data part naming its drawing by the id the drawing's relationship has now: the
// part itself when that is the id it names.
const PackagePart& Writer::naming_its_drawing(const PackagePart& data,
                                              const std::map<std::string, std::string>& now) {
  const auto named = pptx_detail::diagram_drawing_id(data.data);
  if (!named) return data;
  const auto it = now.find(std::string(named->value));
  if (it == now.end() || it->second == named->value) return data;
  auto& renamed = renamed_data_[{&data, it->second}];
  if (!renamed) {
    renamed = std::make_unique<PackagePart>(data);
    renamed->data.replace(named->value_at, named->value.size(), it->second);
  }
  return *renamed;
}

void Writer::drop_unnamed_rels(SlideContext& ctx, std::string_view slide_xml) {
  std::erase_if(ctx.rels, [&](const Rel& rel) {
    // The layout and the slide's own links (its notes, comments) are named by no element.
    if (rel.id == "rId1" || ctx.linked.count(rel.id) != 0) return false;
    if (slide_xml.find(fmt::format("\"{}\"", rel.id)) != std::string_view::npos ||
        slide_xml.find(fmt::format("'{}'", rel.id)) != std::string_view::npos) {
      return false;
    }
    ctx.ids.erase(rel.id);
    return true;
  });
}

void Writer::drop_model_rels(SlideContext& ctx, std::size_t from, std::size_t to,
                             std::string_view merged) {
  for (std::size_t i = std::min(to, ctx.rels.size()); i-- > from;) {
    const std::string& id = ctx.rels[i].id;
    if (merged.find(fmt::format("\"{}\"", id)) != std::string_view::npos ||
        merged.find(fmt::format("'{}'", id)) != std::string_view::npos) {
      continue;
    }
    ctx.ids.erase(id);
    ctx.rels.erase(ctx.rels.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

// Slides are written as slide1..slideN in their order now: the parts carried through (notes
// slides and the like) that link back to a slide follow it to its new name, and a link to a
// slide that is gone is dropped rather than left naming whichever slide took its name.
void Writer::relink_slides() {
  if (src_ == nullptr) return;
  std::map<std::string, std::string> renamed;
  for (std::size_t i = 0; i < p_.slides.size(); ++i) {
    if (!p_.slides[i]->part.empty())
      renamed.emplace(p_.slides[i]->part, fmt::format("ppt/slides/slide{}.xml", i + 1));
  }
  if (renamed.size() == src_->slides.size() &&
      std::all_of(renamed.begin(), renamed.end(),
                  [](const auto& r) { return r.first == r.second; })) {
    return;
  }
  for (const auto& [name, carried] : src_->parts) {
    std::size_t at = name.rfind("_rels/");
    if (at == std::string::npos || !name.ends_with(".rels") || (at != 0 && name[at - 1] != '/'))
      continue;
    std::string owner = name.substr(0, at) + name.substr(at + 6, name.size() - at - 6 - 5);
    std::size_t budget = pptx_detail::max_elements;
    auto root = pptx_detail::parse_xml(carried.data, budget);
    if (!root) continue;
    struct Edit {
      std::size_t begin, end;
      std::string with;
    };
    std::vector<Edit> edits;
    for (const auto& r : root->children) {
      if (r.name != "pr:Relationship" || r.attr("Type") != names::rel_slide ||
          r.attr("TargetMode") == "External") {
        continue;
      }
      std::string target = joined(owner, r.attr("Target"));
      auto it = renamed.find(target);
      if (it == renamed.end()) {
        if (src_->slides.count(target) != 0) edits.push_back({r.begin, r.end, ""});
      } else if (it->second != target) {
        for (const auto& a : pptx_detail::raw_attributes(carried.data, r.begin)) {
          if (a.name == "Target") {
            edits.push_back(
                {a.value_at, a.value_at + a.value.size(), esc(relative(owner, it->second))});
          }
        }
      }
    }
    if (edits.empty()) continue;
    std::string xml = carried.data;
    std::sort(edits.begin(), edits.end(),
              [](const Edit& x, const Edit& y) { return x.begin > y.begin; });
    for (const auto& e : edits)
      xml.replace(e.begin, e.end - e.begin, e.with);
    out_[name].data = std::move(xml);
  }
}

// A shape tree's shapes in order, the kept elements each where it stood: after the shape it
// followed, or at the end when that shape is gone (extensions always last).
void Writer::tree_xml(std::string& out, const std::vector<std::shared_ptr<Shape>>& shapes,
                      const std::vector<KeptXml>& kept, SlideContext& ctx) {
  std::vector<bool> done(kept.size(), false);
  auto emit = [&](auto&& which) {
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (done[i] || kept[i].name == "p:extLst" || !which(kept[i])) continue;
      done[i] = true;
      out += keep_links(kept[i], ctx);
    }
  };
  const std::weak_ptr<Shape> none;
  emit(
      [&](const KeptXml& k) { return !k.after.owner_before(none) && !none.owner_before(k.after); });
  for (const auto& s : shapes) {
    // A shape nothing changed since it was read is written as it was; one holding tags (a
    // group whose member does too) takes the model's tags, written afresh, as an edited one does.
    const bool tagged = holds_tags(*s);
    if (s->deleted) {
    } else if (!tagged && unchanged(*s)) {
      out += keep_links(s->origin->xml, ctx);
    } else if (const ShapeOrigin* placed = tagged ? nullptr : moved(*s)) {
      out += keep_links(placed->xml, ctx);
    } else {
      // An edited shape: its element as read, with the relationships it names (under the ids
      // it names where they are free), and the edit made in it, keeping what the model does
      // not hold.
      std::optional<std::string> merged;
      if (s->origin && !s->origin->model_xml.empty() && s->is_group()) {
        merged = merged_group(*s, ctx);
      }
      std::string now;
      // A chart whose part the model wrote anew keeps its frame as read, naming the new part.
      const bool new_chart_part = s->has_chart && !names_its_part(*s);
      const bool mergeable = !merged && s->origin && !s->origin->model_xml.empty() &&
                             !s->is_group() && (!s->has_chart || s->part);
      // The element as read takes its relationships first, under the ids it names where free.
      if (mergeable) keep_links(s->origin->xml, ctx);
      const std::size_t rels_before = ctx.rels.size();
      if (!merged) shape_xml(now, *s, ctx);
      const std::size_t model_rels_end = ctx.rels.size();
      if (mergeable && (!s->table || same_grid(s->origin->model_xml, now))) {
        // The model's writing names parts of its own (a picture's image) that the element as
        // read names already, and the edit may take a link away (a member deleted, a picture
        // fill replaced): the slide's relationships nothing names go once it is written.
        merged = merged_edit(keep_links(s->origin->xml, ctx), s->origin->model_xml, now,
                             writing_ ? writing_->attributes : std::string());
        if (merged && new_chart_part) merged = naming_the_new_chart(std::move(*merged), now);
        if (merged) drop_model_rels(ctx, rels_before, model_rels_end, *merged);
      }
      // A frame the model keeps as the deck wrote it has no writing of its own.
      if (!s->kept_frame.empty() && !merged) {
        fmt::print(stderr, "hostsim: shape {} of slide {} left out: its frame ({}) was not kept\n",
                   s->id, writing_ ? writing_->slide_id : 0, s->kept_frame);
        emit([&](const KeptXml& k) { return k.after.lock() == s; });
        continue;
      }
      // Written whole from the model, a shape read from the deck loses what the model does
      // not hold; the log says so.
      if (s->origin && !merged) {
        fmt::print(stderr, "hostsim: shape {} of slide {} written whole from the model: {}\n",
                   s->id, writing_ ? writing_->slide_id : 0,
                   s->is_group()  ? "a group is written from its members"
                   : s->table     ? "a table is written from its cells"
                   : s->has_chart ? "a chart's frame is written from the model"
                                  : "its element as read could not take the edit");
      }
      out += merged ? *merged : now;
    }
    emit([&](const KeptXml& k) { return k.after.lock() == s; });
  }
  emit([](const KeptXml&) { return true; });
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (!done[i]) out += keep_links(kept[i], ctx);
  }
}

std::string Writer::write_tags(const Tags& tags) {
  std::string name = fresh("ppt/tags/tag", "xml");
  std::string out(xml_head);
  out += fmt::format("<p:tagLst {}>", pml_ns);
  for (const auto& [k, v] : tags.items)
    out += fmt::format("<p:tag name=\"{}\" val=\"{}\"/>", esc(k), esc(v));
  out += "</p:tagLst>";
  put(name, names::ct_tags, std::move(out));
  return name;
}

// The shapes of a slide (members too) whose text has fewer paragraphs than their element as read,
// with how many they have now.
detail::ParagraphCounts fewer_paragraphs(const Slide& slide) {
  detail::ParagraphCounts out;
  std::function<void(const std::vector<std::shared_ptr<Shape>>&)> visit =
      [&](const std::vector<std::shared_ptr<Shape>>& shapes) {
        for (const auto& s : shapes) {
          if (s->deleted) continue;
          if (s->origin && s->has_text_frame) {
            const std::size_t now = paragraph_texts(s->text_frame).size();
            if (now < detail::paragraphs_in(s->origin->xml.xml)) out.emplace(s->id, now);
          }
          visit(s->group_items);
        }
      };
  visit(slide.shapes);
  return out;
}

std::string Writer::write_slide(const Slide& slide, std::size_t index, const std::string& layout) {
  writing_ = &slide;
  SlideContext ctx;
  ctx.part = fmt::format("ppt/slides/slide{}.xml", index);
  taken_.insert(ctx.part);
  ctx.ids.insert("rId1");
  ctx.rels.push_back({"rId1", std::string(names::rel_slide_layout), relative(ctx.part, layout)});
  std::vector<std::string> comment_parts;
  for (const auto& link : slide.links) {
    if (!ctx.ids.insert(link.id).second) continue;
    if (link.external) {
      ctx.rels.push_back({link.id, link.type, link.target, true});
      ctx.linked.insert(link.id);
    } else if (link.part) {
      const std::string carried = write_carried(*link.part, ctx.part);
      if (link.part->data.find("deMkLst") != std::string::npos) comment_parts.push_back(carried);
      ctx.rels.push_back({link.id, link.type, relative(ctx.part, carried), false});
      ctx.linked.insert(link.id);
    } else if (src_ && src_->parts.count(link.target) != 0) {
      if (src_->parts.at(link.target).data.find("deMkLst") != std::string::npos)
        comment_parts.push_back(link.target);
      ctx.rels.push_back({link.id, link.type, relative(ctx.part, link.target), false});
      ctx.linked.insert(link.id);
    }
  }
  // The kept elements' relationships come before the shapes' so that they keep their ids
  // where they can; one link named by several elements stays one relationship.
  {
    for (const auto* list :
         {&slide.before_tree, &slide.in_tree, &slide.after_tree, &slide.after_common}) {
      for (const auto& k : *list)
        keep_links(k, ctx);
    }
    std::function<void(const std::vector<std::shared_ptr<Shape>>&)> groups =
        [&](const std::vector<std::shared_ptr<Shape>>& shapes) {
          for (const auto& s : shapes) {
            if (s->deleted) continue;
            for (const auto& k : s->kept)
              keep_links(k, ctx);
            groups(s->group_items);
          }
        };
    groups(slide.shapes);
  }
  std::string out(xml_head);
  out += fmt::format("<p:sld {}{}><p:cSld{}>", pml_ns, slide.attributes, slide.common_attributes);
  for (const auto& k : slide.before_tree)
    out += keep_links(k, ctx);
  out +=
      "<p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
      "<p:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/>"
      "<a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"0\" cy=\"0\"/></a:xfrm></p:grpSpPr>";
  tree_xml(out, slide.shapes, slide.in_tree, ctx);
  out += "</p:spTree>";
  if (!slide.tags.items.empty()) {
    std::string part = write_tags(slide.tags);
    out += fmt::format("<p:custDataLst><p:tags r:id=\"{}\"/></p:custDataLst>",
                       ctx.add_rel(names::rel_tags, part));
  }
  for (const auto& k : slide.after_tree)
    out += keep_links(k, ctx);
  out += "</p:cSld>";
  if (std::none_of(slide.after_common.begin(), slide.after_common.end(),
                   [](const KeptXml& k) { return k.name == "p:clrMapOvr"; })) {
    out += "<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>";
  }
  // An effect on a paragraph an edit took out of its shape's text goes with the paragraph.
  const detail::ParagraphCounts paragraphs = fewer_paragraphs(slide);
  for (const auto& k : slide.after_common) {
    const auto kept = detail::without_gone_paragraphs(k, paragraphs);
    if (!kept || !kept->xml.empty()) out += keep_links(kept ? *kept : k, ctx);
  }
  out += "</p:sld>";
  drop_unnamed_rels(ctx, out);
  // In the order of their ids, whichever element took its relationship first.
  auto number = [](const std::string& id) {
    unsigned long long n = 0;
    const bool numbered =
        id.starts_with("rId") && id.size() > 3 &&
        std::from_chars(id.data() + 3, id.data() + id.size(), n).ptr == id.data() + id.size();
    return std::pair{!numbered, numbered ? n : 0ULL};
  };
  std::stable_sort(ctx.rels.begin(), ctx.rels.end(), [&](const Rel& a, const Rel& b) {
    return std::pair{number(a.id), a.id} < std::pair{number(b.id), b.id};
  });
  // The comments carried with the slide keep their anchors on the shapes it still holds.
  std::optional<std::set<std::string>> ids;
  for (const auto& name : comment_parts) {
    auto it = out_.find(name);
    if (it == out_.end()) continue;
    if (!ids) ids = slide_shape_ids(out);
    if (auto kept = comments_on_shapes_kept(it->second.data, *ids))
      it->second.data = std::move(*kept);
  }
  put(ctx.part, names::ct_slide, std::move(out));
  put(rels_name(ctx.part), "", rels_xml(ctx.rels));
  return ctx.part;
}

std::string Writer::theme_xml() const {
  std::string out(xml_head);
  out +=
      "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "name=\"Office Theme\"><a:themeElements><a:clrScheme name=\"Office\">";
  for (int slot = 1; slot <= 12; ++slot) {
    out += fmt::format("<a:{0}><a:srgbClr val=\"{1}\"/></a:{0}>", names::scheme[slot],
                       hex_rgb(p_.theme_colors[static_cast<std::size_t>(slot - 1)]));
  }
  out += fmt::format(
      "</a:clrScheme><a:fontScheme name=\"Office\"><a:majorFont><a:latin typeface=\"{}\"/>"
      "<a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:majorFont><a:minorFont><a:latin "
      "typeface=\"{}\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:minorFont></a:fontScheme>",
      esc(p_.major_font), esc(p_.minor_font));
  std::string fills;
  for (int i = 0; i < 3; ++i)
    fills += "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>";
  out +=
      "<a:fmtScheme name=\"Office\"><a:fillStyleLst>" + fills + "</a:fillStyleLst><a:lnStyleLst>";
  for (int w : {6350, 12700, 19050}) {
    out += fmt::format(
        "<a:ln w=\"{}\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln>", w);
  }
  out += "</a:lnStyleLst><a:effectStyleLst>";
  for (int i = 0; i < 3; ++i)
    out += "<a:effectStyle><a:effectLst/></a:effectStyle>";
  out += "</a:effectStyleLst><a:bgFillStyleLst>" + fills +
         "</a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>";
  return out;
}

// A slide master with a title and a body placeholder and three layouts (title slide, title and
// content, blank), all using the theme.
void Writer::write_master() {
  const std::string master = "ppt/slideMasters/slideMaster1.xml";
  const std::string theme = "ppt/theme/theme1.xml";
  auto box = [&](float l, float t, float w, float h) {
    return fmt::format(
        "<p:spPr><a:xfrm><a:off x=\"{}\" y=\"{}\"/><a:ext cx=\"{}\" cy=\"{}\"/></a:xfrm>"
        "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr>",
        emu(p_.slide_width * l), emu(p_.slide_height * t), emu(p_.slide_width * w),
        emu(p_.slide_height * h));
  };
  auto placeholder = [&](int id, std::string_view name, std::string_view ph, std::string spPr,
                         std::string_view sample) {
    return fmt::format(
        "<p:sp><p:nvSpPr><p:cNvPr id=\"{}\" name=\"{}\"/><p:cNvSpPr><a:spLocks noGrp=\"1\"/>"
        "</p:cNvSpPr><p:nvPr>{}</p:nvPr></p:nvSpPr>{}<p:txBody><a:bodyPr/><a:lstStyle/><a:p>"
        "<a:r><a:rPr lang=\"en-US\"/><a:t>{}</a:t></a:r></a:p></p:txBody></p:sp>",
        id, name, ph, spPr, sample);
  };
  const std::string tree_head =
      "<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/>"
      "</p:nvGrpSpPr><p:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/>"
      "<a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"0\" cy=\"0\"/></a:xfrm></p:grpSpPr>";
  struct Layout {
    std::string_view name, type;
    std::string shapes;
  };
  std::vector<Layout> layouts = {
      {"Title Slide", "title",
       placeholder(2, "Title 1", "<p:ph type=\"ctrTitle\"/>", box(0.125f, 0.16f, 0.75f, 0.34f),
                   "Click to edit Master title style") +
           placeholder(3, "Subtitle 2", "<p:ph type=\"subTitle\" idx=\"1\"/>",
                       box(0.125f, 0.52f, 0.75f, 0.24f), "Click to edit Master subtitle style")},
      {"Title and Content", "obj",
       placeholder(2, "Title 1", "<p:ph type=\"title\"/>", "<p:spPr/>",
                   "Click to edit Master title style") +
           placeholder(3, "Content Placeholder 2", "<p:ph idx=\"1\"/>", "<p:spPr/>",
                       "Click to edit Master text styles")},
      {"Blank", "blank", ""},
  };
  std::vector<Rel> master_rels;
  std::string ids;
  for (std::size_t i = 0; i < layouts.size(); ++i) {
    std::string part = fmt::format("ppt/slideLayouts/slideLayout{}.xml", i + 1);
    std::string out(xml_head);
    out += fmt::format("<p:sldLayout {} type=\"{}\" preserve=\"1\"><p:cSld name=\"{}\">", pml_ns,
                       layouts[i].type, layouts[i].name);
    out += tree_head.substr(std::string_view("<p:cSld>").size()) + layouts[i].shapes +
           "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>";
    put(part, names::ct_layout, std::move(out));
    put(rels_name(part), "",
        rels_xml({{"rId1", std::string(names::rel_slide_master), relative(part, master)}}));
    master_rels.push_back({fmt::format("rId{}", i + 1), std::string(names::rel_slide_layout),
                           relative(master, part)});
    ids += fmt::format("<p:sldLayoutId id=\"{}\" r:id=\"rId{}\"/>", 2147483649u + i, i + 1);
  }
  master_rels.push_back({fmt::format("rId{}", layouts.size() + 1), std::string(names::rel_theme),
                         relative(master, theme)});
  std::string out(xml_head);
  out += fmt::format("<p:sldMaster {}>", pml_ns);
  out += tree_head +
         placeholder(2, "Title Placeholder 1", "<p:ph type=\"title\"/>",
                     box(0.07f, 0.05f, 0.86f, 0.18f), "Click to edit Master title style") +
         placeholder(3, "Text Placeholder 2", "<p:ph type=\"body\" idx=\"1\"/>",
                     box(0.07f, 0.27f, 0.86f, 0.65f), "Click to edit Master text styles") +
         "</p:spTree></p:cSld>"
         "<p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" "
         "accent2=\"accent2\" accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" "
         "accent6=\"accent6\" hlink=\"hlink\" folHlink=\"folHlink\"/>"
         "<p:sldLayoutIdLst>" +
         ids +
         "</p:sldLayoutIdLst><p:txStyles><p:titleStyle><a:lvl1pPr><a:defRPr sz=\"4400\">"
         "<a:solidFill><a:schemeClr val=\"tx1\"/></a:solidFill><a:latin typeface=\"+mj-lt\"/>"
         "</a:defRPr></a:lvl1pPr></p:titleStyle><p:bodyStyle><a:lvl1pPr><a:defRPr sz=\"2800\">"
         "<a:solidFill><a:schemeClr val=\"tx1\"/></a:solidFill><a:latin typeface=\"+mn-lt\"/>"
         "</a:defRPr></a:lvl1pPr></p:bodyStyle><p:otherStyle><a:lvl1pPr><a:defRPr sz=\"1800\">"
         "<a:solidFill><a:schemeClr val=\"tx1\"/></a:solidFill><a:latin typeface=\"+mn-lt\"/>"
         "</a:defRPr></a:lvl1pPr></p:otherStyle></p:txStyles></p:sldMaster>";
  put(master, names::ct_master, std::move(out));
  put(rels_name(master), "", rels_xml(master_rels));
  put(theme, names::ct_theme, theme_xml());
}

std::string Writer::presentation_xml(const std::vector<Rel>& slide_rels,
                                     const std::string& tags_rel, const std::string& notes_rel) {
  const std::string notes = notes_rel.empty()
                                ? std::string()
                                : fmt::format(
                                      "<p:notesMasterIdLst><p:notesMasterId r:id=\"{}\"/>"
                                      "</p:notesMasterIdLst>",
                                      notes_rel);
  std::string ids = "<p:sldIdLst>";
  for (std::size_t i = 0; i < slide_rels.size(); ++i) {
    ids +=
        fmt::format("<p:sldId id=\"{}\" r:id=\"{}\"/>", p_.slides[i]->slide_id, slide_rels[i].id);
  }
  ids += "</p:sldIdLst>";
  if (slide_rels.empty()) ids.clear();
  std::string size =
      fmt::format("<p:sldSz cx=\"{}\" cy=\"{}\"/>", emu(p_.slide_width), emu(p_.slide_height));
  std::string custom =
      tags_rel.empty()
          ? std::string()
          : fmt::format("<p:custDataLst><p:tags r:id=\"{}\"/></p:custDataLst>", tags_rel);
  if (src_ == nullptr) {
    std::string out(xml_head);
    out += fmt::format(
        "<p:presentation {} saveSubsetFonts=\"1\"><p:sldMasterIdLst><p:sldMasterId "
        "id=\"2147483648\" r:id=\"rId1\"/></p:sldMasterIdLst>{}{}{}<p:notesSz cx=\"6858000\" "
        "cy=\"9144000\"/>{}</p:presentation>",
        pml_ns, notes, ids, size, custom);
    return out;
  }
  // The opened deck's own part, with the slide list, size and tags the model holds now.
  std::string xml = src_->presentation_xml;
  std::size_t budget = pptx_detail::max_elements;
  auto root = pptx_detail::parse_xml(xml, budget);
  if (!root) return xml;
  // Replace from the end of the part backwards so that earlier positions stay valid.
  struct Edit {
    std::size_t begin, end;
    std::string with;
  };
  std::vector<Edit> edits;
  const pptx_detail::Element* list = root->child("p:sldIdLst");
  const pptx_detail::Element* sz = root->child("p:sldSz");
  const pptx_detail::Element* data = root->child("p:custDataLst");
  // Where an element that is missing goes: after its predecessors in the format's order.
  auto insert_point = [&](std::initializer_list<std::string_view> after) {
    std::size_t at = 0;
    for (const auto& c : root->children) {
      for (auto name : after) {
        if (c.name == name) at = std::max(at, c.end);
      }
    }
    if (at == 0) at = root->begin + xml.substr(root->begin).find('>') + 1;
    return at;
  };
  if (!notes.empty() && root->child("p:notesMasterIdLst") == nullptr) {
    std::size_t at = insert_point({"p:sldMasterIdLst"});
    edits.push_back({at, at, notes});
  }
  if (list) {
    edits.push_back({list->begin, list->end, ids});
  } else if (!ids.empty()) {
    std::size_t at =
        insert_point({"p:sldMasterIdLst", "p:notesMasterIdLst", "p:handoutMasterIdLst"});
    edits.push_back({at, at, ids});
  }
  std::string old_size = sz ? xml.substr(sz->begin, sz->end - sz->begin) : std::string();
  bool size_changed = true;
  if (sz) {
    std::string cx = sz->attr("cx"), cy = sz->attr("cy");
    size_changed = cx != fmt::format("{}", emu(p_.slide_width)) ||
                   cy != fmt::format("{}", emu(p_.slide_height));
    if (size_changed) edits.push_back({sz->begin, sz->end, size});
  } else {
    std::size_t at = insert_point(
        {"p:sldMasterIdLst", "p:notesMasterIdLst", "p:handoutMasterIdLst", "p:sldIdLst"});
    edits.push_back({at, at, size});
  }
  if (data) {
    edits.push_back({data->begin, data->end, custom});
  } else if (!custom.empty()) {
    std::size_t at = insert_point({"p:sldMasterIdLst", "p:notesMasterIdLst", "p:handoutMasterIdLst",
                                   "p:sldIdLst", "p:sldSz", "p:notesSz", "p:smartTags",
                                   "p:embeddedFontLst", "p:custShowLst", "p:photoAlbum"});
    edits.push_back({at, at, custom});
  }
  // The deck's sections (`p14:sectionLst`, a slide list each) hold the slides the model holds,
  // each in the section it is filed in; a slide filed nowhere (a deck's list that left it out)
  // goes in the section of the slide before it, the first when it leads.
  if (const pptx_detail::Element* sections = pptx_detail::section_list(*root)) {
    // The elements are written with the prefix the part gives them.
    const std::string_view head = std::string_view(xml).substr(sections->begin);
    const std::size_t colon = head.find(':');
    const std::string prefix = colon != std::string::npos && colon < head.find("sectionLst")
                                   ? std::string(head.substr(1, colon))
                                   : std::string();
    const auto listed = pptx_detail::sections_of(*sections);
    std::vector<std::string> members(listed.size());
    std::size_t current = 0;
    for (const auto& slide : p_.slides) {
      if (listed.empty()) break;
      if (slide->section && *slide->section < listed.size()) current = *slide->section;
      members[current] += fmt::format("<{}sldId id=\"{}\"/>", prefix, slide->slide_id);
    }
    for (std::size_t n = 0; n < listed.size(); ++n) {
      const pptx_detail::Element& section = *listed[n];
      std::string list = members[n].empty()
                             ? fmt::format("<{}sldIdLst/>", prefix)
                             : fmt::format("<{0}sldIdLst>{1}</{0}sldIdLst>", prefix, members[n]);
      if (const auto* slides = pptx_detail::section_slides(section)) {
        edits.push_back({slides->begin, slides->end, std::move(list)});
        continue;
      }
      const std::size_t head_end = xml.find('>', section.begin);
      if (head_end == std::string::npos || head_end >= section.end) continue;
      if (xml[head_end - 1] == '/') {
        edits.push_back({head_end - 1, head_end + 1, fmt::format(">{}</{}section>", list, prefix)});
      } else {
        edits.push_back({head_end + 1, head_end + 1, std::move(list)});
      }
    }
  }
  // The custom shows name their slides by this part's relationship ids, which the save gives
  // afresh: each entry names the id its slide has now, and an entry whose slide is gone goes.
  if (const pptx_detail::Element* shows = root->child("p:custShowLst")) {
    std::map<std::string, std::string> now;  // relationship id as read -> as written
    for (const auto& [id, part] : src_->slide_links) {
      for (std::size_t i = 0; i < slide_rels.size(); ++i) {
        if (p_.slides[i]->part == part) now.emplace(id, slide_rels[i].id);
      }
    }
    for (const auto& show : shows->children) {
      const pptx_detail::Element* listed =
          show.name == "p:custShow" ? show.child("p:sldLst") : nullptr;
      if (listed == nullptr) continue;
      for (const auto& sld : listed->children) {
        if (sld.name != "p:sld") continue;
        auto it = now.find(sld.attr("r:id"));
        if (it == now.end()) {
          edits.push_back({sld.begin, sld.end, ""});
          continue;
        }
        for (const auto& a : pptx_detail::raw_attributes(xml, sld.begin)) {
          if (a.name.ends_with(":id") && a.value == sld.attr("r:id"))
            edits.push_back({a.value_at, a.value_at + a.value.size(), it->second});
        }
      }
    }
  }
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
    // An insertion goes in after the replacement that starts where it stands.
    return a.begin > b.begin || (a.begin == b.begin && a.end > b.end);
  });
  for (const auto& e : edits)
    xml.replace(e.begin, e.end - e.begin, e.with);
  return xml;
}

std::string Writer::content_types() const {
  std::map<std::string, std::string> defaults = {
      {"rels", std::string(names::ct_rels)},
      {"xml", "application/xml"},
      {"png", "image/png"},
      {"jpeg", "image/jpeg"},
  };
  if (src_) {
    for (const auto& [ext, type] : src_->defaults)
      defaults[ext] = type;
  }
  std::string out(xml_head);
  out += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">";
  for (const auto& [ext, type] : defaults)
    out += fmt::format("<Default Extension=\"{}\" ContentType=\"{}\"/>", esc(ext), esc(type));
  for (const auto& [name, part] : out_) {
    if (part.content_type.empty()) continue;
    std::size_t dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    for (auto& c : ext)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto it = defaults.find(ext);
    if (it != defaults.end() && it->second == part.content_type) continue;
    out += fmt::format("<Override PartName=\"/{}\" ContentType=\"{}\"/>", esc(name),
                       esc(part.content_type));
  }
  out += "</Types>";
  return out;
}

std::expected<std::string, Error> Writer::run() {
  std::vector<std::string> layouts;
  std::string theme_part;
  if (src_ == nullptr) {
    write_master();
    layouts = {"ppt/slideLayouts/slideLayout1.xml", "ppt/slideLayouts/slideLayout2.xml",
               "ppt/slideLayouts/slideLayout3.xml"};
    put("_rels/.rels", "",
        rels_xml({{"rId1", std::string(names::rel_office_document), "ppt/presentation.xml"}}));
  } else {
    for (const auto& [name, part] : src_->parts)
      out_[name] = Out{part.content_type, part.data};
    layouts = src_->layouts;
    theme_part = src_->theme_part;
    // The theme keeps its bytes unless the model's colours or fonts differ from it.
    if (!theme_part.empty() && src_->parts.count(theme_part) != 0 &&
        (src_->theme_colors != p_.theme_colors || src_->major_font != p_.major_font ||
         src_->minor_font != p_.minor_font)) {
      std::string xml = src_->parts.at(theme_part).data;
      std::size_t budget = pptx_detail::max_elements;
      if (auto root = pptx_detail::parse_xml(xml, budget)) {
        std::string scheme;
        if (const auto* old = root->at("a:themeElements/a:clrScheme")) {
          scheme = fmt::format("<a:clrScheme name=\"{}\">", esc(old->attr("name", "Office")));
          for (int slot = 1; slot <= 12; ++slot) {
            scheme += fmt::format("<a:{0}><a:srgbClr val=\"{1}\"/></a:{0}>", names::scheme[slot],
                                  hex_rgb(p_.theme_colors[static_cast<std::size_t>(slot - 1)]));
          }
          scheme += "</a:clrScheme>";
        }
        struct Edit {
          std::size_t begin, end;
          std::string with;
        };
        std::vector<Edit> edits;
        if (const auto* old = root->at("a:themeElements/a:clrScheme"))
          edits.push_back({old->begin, old->end, scheme});
        if (const auto* f = root->at("a:themeElements/a:fontScheme/a:majorFont/a:latin")) {
          edits.push_back(
              {f->begin, f->end, fmt::format("<a:latin typeface=\"{}\"/>", esc(p_.major_font))});
        }
        if (const auto* f = root->at("a:themeElements/a:fontScheme/a:minorFont/a:latin")) {
          edits.push_back(
              {f->begin, f->end, fmt::format("<a:latin typeface=\"{}\"/>", esc(p_.minor_font))});
        }
        std::sort(edits.begin(), edits.end(),
                  [](const Edit& a, const Edit& b) { return a.begin > b.begin; });
        for (const auto& e : edits)
          xml.replace(e.begin, e.end - e.begin, e.with);
        out_[theme_part].data = std::move(xml);
      }
    }
  }
  if (layouts.empty()) return std::unexpected(Error{"the deck has no slide layout"});
  for (std::size_t i = 0; i < p_.slides.size(); ++i)
    slide_numbers_.emplace(p_.slides[i].get(), i + 1);

  std::vector<Rel> slide_rels;
  std::set<std::string> pres_ids;
  if (src_) {
    for (const auto& link : src_->presentation_links)
      pres_ids.insert(link.id);
  } else {
    pres_ids = {"rId1", "rId2"};
  }
  auto next_id = [&] {
    for (int n = 1;; ++n) {
      std::string id = fmt::format("rId{}", n);
      if (pres_ids.insert(id).second) return id;
    }
  };
  // Slides whose layout this deck has keep it; others take the first master's seventh layout
  // (the program's blank) or its last.
  const std::string fallback = src_ == nullptr ? layouts.back() : fallback_layout(*src_);
  for (std::size_t i = 0; i < p_.slides.size(); ++i) {
    const Slide& slide = *p_.slides[i];
    std::string layout = fallback;
    if (std::find(layouts.begin(), layouts.end(), slide.layout) != layouts.end()) {
      layout = slide.layout;
    } else if (slide.layout_part) {
      layout = bring_layout(*slide.layout_part);
    } else if (src_ == nullptr) {
      bool titled = false;
      for (const auto& s : slide.shapes)
        titled = titled || s->placeholder_type == pp::PlaceholderTitle;
      if (titled) layout = layouts[1];
    }
    std::string part = write_slide(slide, i + 1, layout);
    slide_rels.push_back(
        {next_id(), std::string(names::rel_slide), relative("ppt/presentation.xml", part)});
  }
  relink_slides();
  list_brought_layouts();
  std::string tags_rel;
  std::vector<Rel> pres_rels;
  if (src_ == nullptr) {
    pres_rels.push_back(
        {"rId1", std::string(names::rel_slide_master), "slideMasters/slideMaster1.xml"});
    pres_rels.push_back({"rId2", std::string(names::rel_theme), "theme/theme1.xml"});
  } else {
    for (const auto& link : src_->presentation_links) {
      pres_rels.push_back(
          {link.id, link.type,
           link.external ? link.target : relative(src_->presentation_part, link.target),
           link.external});
    }
  }
  // A notes master brought along stands with the presentation's own links, as it will when
  // the deck is opened again.
  std::string notes_rel;
  if (!brought_notes_master_.empty()) {
    notes_rel = next_id();
    pres_rels.push_back({notes_rel, std::string(names::rel_base) + "notesMaster",
                         relative("ppt/presentation.xml", brought_notes_master_)});
  }
  for (const auto& r : slide_rels)
    pres_rels.push_back(r);
  if (!p_.tags.items.empty()) {
    std::string part = write_tags(p_.tags);
    tags_rel = next_id();
    pres_rels.push_back(
        {tags_rel, std::string(names::rel_tags), relative("ppt/presentation.xml", part)});
  }
  const std::string pres_part = src_ ? src_->presentation_part : "ppt/presentation.xml";
  put(pres_part, names::ct_presentation, presentation_xml(slide_rels, tags_rel, notes_rel));
  put(rels_name(pres_part), "", rels_xml(pres_rels));

  // Under the simulated program's tests every slide written is held to the schema's child order
  // a strict reader holds it to, and the whole deck is opened again by this program's reader:
  // a slide out of that order, or a deck the reader refuses, fails the save.
  static const bool check_order = std::getenv("HOSTSIM_CHECK_SCHEMA_ORDER") != nullptr;
  if (check_order) {
    for (const auto& [name, part] : out_) {
      if (part.content_type != names::ct_slide) continue;
      if (auto faults = schema_order_faults(part.data, name); !faults.empty()) {
        return std::unexpected(Error{"out of the schema's order: " + faults.front()});
      }
    }
  }
  std::vector<pptx_detail::ZipEntry> entries;
  entries.push_back({"[Content_Types].xml", content_types()});
  if (auto it = out_.find("_rels/.rels"); it != out_.end())
    entries.push_back({it->first, it->second.data});
  for (const auto& [name, part] : out_) {
    if (name != "_rels/.rels") entries.push_back({name, part.data});
  }
  auto zipped = pptx_detail::zip_entries(entries);
  if (!zipped) return std::unexpected(Error{"cannot write the archive: " + zipped.error()});
  // And the deck saved opens again in the program that saved it.
  if (check_order) {
    if (auto back = hostsim::pptx::read(*zipped); !back) {
      return std::unexpected(Error{"the saved deck does not open again: " + back.error().message});
    }
  }
  return std::move(*zipped);
}

}  // namespace

std::pair<std::size_t, std::size_t> model_fingerprint(const Presentation& presentation,
                                                      const Shape& shape) {
  return Writer(presentation).fingerprint(shape);
}

std::array<long long, 4> written_box(const Shape& s) {
  std::array<long long, 4> box{emu(s.left), emu(s.top), std::max(0LL, emu(s.width)),
                               std::max(0LL, emu(s.height))};
  // The nearest group around it with a child frame of its own: the groups between map their
  // members onto themselves, so that the member stands in that frame too.
  auto group = s.parent_group.lock();
  while (group && !group->child_frame)
    group = group->parent_group.lock();
  if (!group) return box;
  // Through the group's box onto its child frame: chOff + (slide - off) * chExt / ext.
  const auto& [ch_x, ch_y, ch_cx, ch_cy] = *group->child_frame;
  const long long gx = emu(group->left), gy = emu(group->top);
  const long long gcx = emu(group->width), gcy = emu(group->height);
  // (A frame of no size one way moves its members that way unscaled, as they were read.)
  const double kx =
      gcx > 0 && ch_cx > 0 ? static_cast<double>(ch_cx) / static_cast<double>(gcx) : 1.0;
  const double ky =
      gcy > 0 && ch_cy > 0 ? static_cast<double>(ch_cy) / static_cast<double>(gcy) : 1.0;
  auto at = [](double v) {
    return std::isfinite(v) ? std::llround(std::clamp(v, -2.0e12, 2.0e12)) : 0LL;
  };
  return {at(static_cast<double>(ch_x) + static_cast<double>(box[0] - gx) * kx),
          at(static_cast<double>(ch_y) + static_cast<double>(box[1] - gy) * ky),
          at(static_cast<double>(box[2]) * kx), at(static_cast<double>(box[3]) * ky)};
}

std::string model_writing(const Presentation& presentation, const Shape& shape) {
  return Writer(presentation).writing(shape);
}

std::expected<std::string, Error> write(const Presentation& presentation) {
  try {
    return Writer(presentation).run();
  } catch (const std::exception& e) {
    return std::unexpected(Error{e.what()});
  }
}

namespace {

// The process's umask, read without changing it where the system tells it.
mode_t current_umask() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with("Umask:")) continue;
    unsigned mask = 0;
    std::string_view digits = std::string_view(line).substr(6);
    while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t'))
      digits.remove_prefix(1);
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), mask, 8);
    if (error == std::errc()) return static_cast<mode_t>(mask & 0777);
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// A deck is the user's document, not a file of the program's own: a save over one keeps its
// mode and, where it may, its owner; a new one takes the mode the user's umask gives.
void give_document_mode(const std::filesystem::path& temp, const std::filesystem::path& path) {
  struct stat was {};
  if (::stat(path.c_str(), &was) == 0) {
    if (::chown(temp.c_str(), was.st_uid, was.st_gid) != 0) {
      // Another owner's file saved by this user becomes this user's, as any editor leaves it.
    }
    ::chmod(temp.c_str(), was.st_mode & 07777);
    return;
  }
  ::chmod(temp.c_str(), 0666 & ~current_umask());
}

}  // namespace

std::expected<void, Error> save_file(const Presentation& presentation,
                                     const std::filesystem::path& path) {
  auto bytes = write(presentation);
  if (!bytes) return std::unexpected(bytes.error());
  std::filesystem::path temp = path;
  temp += fmt::format(".{}.tmp", ::getpid());
  // Opened close-on-exec (and private while it is written): no child started meanwhile holds it.
  if (corvella_system::write_private_file(temp, *bytes)) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return std::unexpected(Error{"cannot write " + path.string()});
  }
  give_document_mode(temp, path);
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return std::unexpected(Error{"cannot write " + path.string()});
  }
  return {};
}

std::string folder_of(std::string_view full_name) {
  std::size_t at = full_name.find_last_of("/\\");
  if (at == std::string_view::npos) return {};
  if (at == 0) return std::string(full_name.substr(0, 1));
  return std::string(full_name.substr(0, at));
}

std::string cannot_read(const std::filesystem::path& path) {
  return fmt::format("PowerPoint can't read {}.", path.string());
}

}  // namespace hostsim::pptx
