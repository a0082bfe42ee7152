// The clipboard side of the simulated program: `Shapes.Paste` of a chart package ("Art::GVML
// ClipFormat"), `Copy` of a chart shape (a package re-homed as the program writes it: the chart
// part renamed, style and colour parts added, the embedding renamed), and the native chart a
// pasted chart part answers with (type, legend, gap, series in `c:order` across every chart
// group, the first series' categories). Both calls go through the OLE clipboard, as the real
// program's do.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

#include "desktop/clipboard.h"
#include "desktop/shell.h"
#include "impl.h"
#include "members.h"
#include "oleauto/com_object.h"
#include "oleauto/data_transfer.h"
#include "paste.h"
#include "pptx_package.h"

namespace hostsim::detail {

namespace {

using pptx_detail::Element;

constexpr std::string_view gvml_format = "Art::GVML ClipFormat";
// The points a native chart read from a stored part holds over all its series.
constexpr std::size_t max_chart_points = 32000;
constexpr std::string_view ct_chart =
    "application/vnd.openxmlformats-officedocument.drawingml.chart+xml";
constexpr std::string_view ct_style = "application/vnd.ms-office.chartstyle+xml";
constexpr std::string_view ct_colors = "application/vnd.ms-office.chartcolorstyle+xml";
constexpr std::string_view ct_xlsx =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
constexpr std::string_view rel_base =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr std::string_view rel_style =
    "http://schemas.microsoft.com/office/2011/relationships/chartStyle";
constexpr std::string_view rel_colors =
    "http://schemas.microsoft.com/office/2011/relationships/chartColorStyle";

UINT gvml() {
  return RegisterClipboardFormatW(oleauto::to_utf16(gvml_format).c_str());
}

std::string folder_of(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

// A relationship target resolved against the folder of the part that names it.
std::string resolve(std::string_view from, std::string_view target) {
  if (!target.empty() && target.front() == '/') return std::string(target.substr(1));
  std::vector<std::string> parts;
  std::string base = folder_of(from);
  std::string joined = base.empty() ? std::string(target) : base + "/" + std::string(target);
  std::size_t at = 0;
  while (at <= joined.size()) {
    std::size_t end = joined.find('/', at);
    if (end == std::string::npos) end = joined.size();
    std::string seg = joined.substr(at, end - at);
    if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    at = end + 1;
  }
  std::string out;
  for (const auto& p : parts)
    out += (out.empty() ? "" : "/") + p;
  return out;
}

std::string rels_of(std::string_view path) {
  const std::string dir = folder_of(path);
  const std::string file(
      path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1));
  return dir.empty() ? "_rels/" + file + ".rels" : dir + "/_rels/" + file + ".rels";
}

struct Rel {
  std::string id, type, target;
  bool external = false;
};

struct Package {
  std::map<std::string, std::string> entries;
  std::size_t elements = pptx_detail::max_elements;

  const std::string* find(const std::string& name) const {
    auto it = entries.find(name);
    return it == entries.end() ? nullptr : &it->second;
  }
  std::expected<Element, std::string> xml(const std::string& name) {
    const std::string* bytes = find(name);
    if (bytes == nullptr) return std::unexpected("no part " + name);
    return pptx_detail::parse_xml(*bytes, elements);
  }
  std::vector<Rel> rels(const std::string& name) {
    std::vector<Rel> out;
    auto root = xml(rels_of(name));
    if (!root) return out;
    for (const auto& r : root->children) {
      Rel rel{r.attr("Id"), r.attr("Type"), r.attr("Target"), r.attr("TargetMode") == "External"};
      if (!rel.external) rel.target = resolve(name, rel.target);
      out.push_back(std::move(rel));
    }
    return out;
  }
  std::string content_type(const std::string& name) {
    auto types = xml("[Content_Types].xml");
    if (!types) return {};
    std::string fallback;
    const std::string ext =
        name.substr(name.rfind('.') == std::string::npos ? name.size() : name.rfind('.') + 1);
    for (const auto& t : types->children) {
      if (t.attr("PartName") == "/" + name) return t.attr("ContentType");
      if (!ext.empty() && t.attr("Extension") == ext) fallback = t.attr("ContentType");
    }
    return fallback;
  }
};

const Element* find_element(const Element& e, std::string_view name) {
  if (e.name == name) return &e;
  for (const auto& child : e.children) {
    if (const Element* found = find_element(child, name)) return found;
  }
  return nullptr;
}

// The first element below `e` carrying both attributes (the drawing's extent).
const Element* with_attributes(const Element& e, std::string_view a, std::string_view b) {
  if (e.attribute(a) && e.attribute(b)) return &e;
  for (const auto& child : e.children) {
    if (const Element* found = with_attributes(child, a, b)) return found;
  }
  return nullptr;
}

std::string element_text(const Element& e) {
  std::string out = e.text;
  for (const auto& child : e.children)
    out += element_text(child);
  return out;
}

// The cached points of a `c:strCache`/`c:numCache` (by `idx`, `ptCount` long), at most `limit`
// of them: points past the limit are left out, as is the rest of a count that claims more. A
// point at or past the count is not one of the cache's, and of points sharing an `idx` the first
// holds; a cache without a count is as long as its points reach.
std::vector<std::optional<std::string>> cached_points(const Element* cache, std::size_t limit) {
  std::vector<std::optional<std::string>> out;
  if (cache == nullptr) return out;
  const Element* count = cache->child("c:ptCount");
  const std::size_t n =
      count
          ? std::min<std::size_t>(std::strtoul(count->attr("val", "0").c_str(), nullptr, 10), limit)
          : 0;
  out.resize(n);
  for (const auto& pt : cache->children) {
    if (pt.name != "c:pt") continue;
    const std::size_t idx = std::strtoul(pt.attr("idx", "0").c_str(), nullptr, 10);
    if (idx >= out.size()) {
      if (count != nullptr || idx >= limit) continue;
      out.resize(idx + 1);
    }
    if (out[idx]) continue;
    const Element* v = pt.child("c:v");
    out[idx] = v ? element_text(*v) : std::string();
  }
  return out;
}

const Element* cache_of(const Element* holder) {
  if (holder == nullptr) return nullptr;
  for (std::string_view name : {"c:strCache", "c:numCache", "c:strLit", "c:numLit"}) {
    if (const Element* found = find_element(*holder, name)) return found;
  }
  return nullptr;
}

std::int32_t chart_type_of(const Element& group) {
  const std::string grouping =
      group.child("c:grouping") ? group.child("c:grouping")->attr("val") : "";
  if (group.name == "c:barChart") {
    const bool bar = group.child("c:barDir") && group.child("c:barDir")->attr("val") == "bar";
    if (grouping == "stacked") return bar ? 58 : 52;
    if (grouping == "percentStacked") return bar ? 59 : 53;
    return bar ? 57 : 51;
  }
  if (group.name == "c:lineChart") return 4;
  if (group.name == "c:areaChart")
    return grouping == "percentStacked" ? 77 : grouping == "stacked" ? 76 : 1;
  if (group.name == "c:pieChart") return 5;
  if (group.name == "c:doughnutChart") return -4120;
  if (group.name == "c:scatterChart") return -4169;
  if (group.name == "c:bubbleChart") return 15;
  return 0;
}

}  // namespace

void read_chart_part(std::string_view xml, NativeChart& chart) {
  std::size_t budget = pptx_detail::max_elements;
  auto root = pptx_detail::parse_xml(xml, budget);
  if (!root) return;
  const Element* area = root->at("c:chart/c:plotArea");
  if (area == nullptr) return;
  chart.has_legend = root->at("c:chart/c:legend") != nullptr;
  chart.series.clear();
  chart.categories.clear();
  // An axis is shown unless its part deletes it; its tick labels stand where `c:tickLblPos`
  // puts them (next to the axis when it says nothing).
  const auto axis = [&](std::initializer_list<std::string_view> kinds, bool& shown,
                        std::int32_t& labels) {
    shown = false;
    for (const auto& a : area->children) {
      if (std::find(kinds.begin(), kinds.end(), a.name) == kinds.end()) continue;
      const Element* deleted = a.child("c:delete");
      const std::string flag = deleted != nullptr ? deleted->attr("val") : "";
      shown = !(flag == "1" || flag == "true");
      const Element* place = a.child("c:tickLblPos");
      const std::string v = place != nullptr ? place->attr("val") : "nextTo";
      labels = v == "none"  ? xl::TickLabelPositionNone
               : v == "low" ? xl::TickLabelPositionLow
                            : xl::TickLabelPositionNextToAxis;
      return;
    }
  };
  axis({"c:valAx"}, chart.has_value_axis, chart.value_tick_labels);
  axis({"c:catAx", "c:dateAx"}, chart.has_category_axis, chart.category_tick_labels);
  // The first value axis is the primary one; a second one belongs to the secondary group.
  std::vector<const Element*> value_axes;
  for (const auto& child : area->children)
    if (child.name == "c:valAx") value_axes.push_back(&child);
  for (std::size_t i = 0; i < value_axes.size() && i < 2; ++i) {
    const Element* scaling = value_axes[i]->child("c:scaling");
    if (scaling == nullptr) continue;
    ChartAxisScale& scale = i == 0 ? chart.value_scale : chart.second_scale;
    auto bound = [&](std::string_view name, double& value, bool& automatic) {
      const Element* e = scaling->child(name);
      automatic = e == nullptr;
      if (e != nullptr) value = std::strtod(e->attr("val", "0").c_str(), nullptr);
    };
    bound("c:min", scale.minimum, scale.minimum_auto);
    bound("c:max", scale.maximum, scale.maximum_auto);
  }
  if (const Element* unit = area->at("c:valAx/c:majorUnit")) {
    chart.value_scale.major_unit = std::strtod(unit->attr("val", "0").c_str(), nullptr);
    chart.value_scale.major_unit_auto = false;
  }
  chart.plot_layout.reset();
  if (const Element* manual = area->at("c:layout/c:manualLayout")) {
    auto fraction = [&](std::string_view name) -> std::optional<float> {
      const Element* e = manual->child(name);
      if (e == nullptr) return std::nullopt;
      return std::strtof(e->attr("val", "0").c_str(), nullptr);
    };
    auto x = fraction("c:x"), y = fraction("c:y"), w = fraction("c:w"), h = fraction("c:h");
    if (x && y && w && h && *w > 0 && *h > 0) chart.plot_layout = ChartBox{*x, *y, *w, *h};
  }
  std::string first_axis;
  struct Found {
    std::size_t order;
    ChartSeries series;
    const Element* cat;
  };
  std::vector<Found> found;
  // Every point of every series is a point object the chart answers: the series together hold
  // no more than the chart's point budget, whatever their caches claim.
  std::size_t points_left = max_chart_points;
  bool first_group = true;
  for (const auto& group : area->children) {
    const std::int32_t type = chart_type_of(group);
    if (type == 0) continue;
    if (first_group) {
      chart.chart_type = type;
      if (const Element* gap = group.child("c:gapWidth"))
        chart.gap_width = std::atoi(gap->attr("val", "150").c_str());
    }
    const std::string axis = group.child("c:axId") ? group.child("c:axId")->attr("val") : "";
    if (first_group) first_axis = axis;
    first_group = false;
    for (const auto& ser : group.children) {
      if (ser.name != "c:ser") continue;
      ChartSeries s;
      s.chart_type = type;
      s.axis_group = axis == first_axis ? 1 : 2;
      const Element* tx = ser.child("c:tx");
      s.name = tx ? element_text(*(cache_of(tx) ? cache_of(tx) : tx)) : "";
      if (const Element* c = cache_of(tx)) {
        auto pts = cached_points(c, 1);
        s.name = !pts.empty() && pts[0] ? *pts[0] : s.name;
      }
      const Element* val = ser.child(type == -4169 || type == 15 ? "c:yVal" : "c:val");
      const auto cached = cached_points(cache_of(val), points_left);
      points_left -= cached.size();
      for (const auto& v : cached) {
        if (!v) {
          s.values.emplace_back();
          continue;
        }
        char* end = nullptr;
        const double d = std::strtod(v->c_str(), &end);
        if (end == v->c_str())
          s.values.emplace_back();
        else
          s.values.emplace_back(d);
      }
      s.points.resize(s.values.size());
      s.has_labels = ser.child("c:dLbls") != nullptr;
      // A label with its own manual layout stands where the user dragged it.
      if (const Element* labels = ser.child("c:dLbls")) {
        for (const auto& label : labels->children) {
          if (label.name != "c:dLbl" || label.at("c:layout/c:manualLayout") == nullptr) continue;
          const Element* idx = label.child("c:idx");
          if (idx == nullptr) continue;
          const std::size_t n = std::strtoul(idx->attr("val", "0").c_str(), nullptr, 10);
          if (n >= s.points.size()) continue;
          s.points[n].has_label = true;
          s.points[n].label_position = xl::LabelPositionCustom;
          const Element* manual = label.at("c:layout/c:manualLayout");
          auto fraction = [&](std::string_view name) {
            const Element* e = manual->child(name);
            const float f = e ? std::strtof(e->attr("val", "0").c_str(), nullptr) : 0.0F;
            return std::isfinite(f) ? std::clamp(f, -1.0F, 1.0F) : 0.0F;
          };
          s.points[n].label_offset = std::pair{fraction("c:x"), fraction("c:y")};
        }
      }
      const Element* order = ser.child("c:order");
      found.push_back(
          {order ? std::strtoul(order->attr("val", "0").c_str(), nullptr, 10) : found.size(),
           std::move(s), ser.child(type == -4169 || type == 15 ? "c:xVal" : "c:cat")});
    }
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const Found& a, const Found& b) { return a.order < b.order; });
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (i == 0) {
      const Element* cache = cache_of(found[i].cat);
      chart.numeric_categories = cache != nullptr && cache->name == "c:numCache";
      for (const auto& p : cached_points(cache, max_chart_points))
        chart.categories.push_back(p.value_or(""));
    }
    chart.series.push_back(std::move(found[i].series));
  }
}

std::expected<ClipPackage, std::string> read_clip_package(std::string_view bytes) {
  auto entries = pptx_detail::unzip_entries(bytes);
  if (!entries) return std::unexpected(entries.error());
  Package package;
  for (auto& e : *entries)
    package.entries[e.name] = std::move(e.data);
  ClipPackage clip;
  std::string drawing;
  for (const auto& r : package.rels("")) {
    if (!r.external && package.find(r.target)) {
      drawing = r.target;
      break;
    }
  }
  if (drawing.empty()) return std::unexpected(std::string("the package names no drawing"));
  auto tree = package.xml(drawing);
  if (!tree) return std::unexpected(tree.error());
  if (const Element* ext = with_attributes(*tree, "cx", "cy")) {
    clip.width = static_cast<float>(std::strtod(ext->attr("cx").c_str(), nullptr) / 12700.0);
    clip.height = static_cast<float>(std::strtod(ext->attr("cy").c_str(), nullptr) / 12700.0);
  }
  const Element* chart = find_element(*tree, "c:chart");
  if (chart == nullptr) return clip;
  const std::string id = chart->attr("r:id");
  for (const auto& r : package.rels(drawing)) {
    if (r.id != id || r.external || !package.find(r.target)) continue;
    auto part = std::make_shared<PackagePart>();
    part->name = "ppt/charts/" + r.target.substr(r.target.rfind('/') + 1);
    part->content_type = std::string(ct_chart);
    part->data = *package.find(r.target);
    if (const std::string* links = package.find(rels_of(r.target))) part->links_data = *links;
    for (const auto& l : package.rels(r.target)) {
      PackagePart::Link link{l.id, l.type, l.target, l.external, nullptr};
      if (!l.external && package.find(l.target)) {
        auto linked = std::make_shared<PackagePart>();
        const std::string file = l.target.substr(l.target.rfind('/') + 1);
        const bool embedding = l.type.ends_with("/package");
        linked->name = (embedding ? "ppt/embeddings/" : "ppt/charts/") + file;
        linked->content_type = package.content_type(l.target);
        linked->data = *package.find(l.target);
        link.part = std::move(linked);
      }
      part->links.push_back(std::move(link));
    }
    // The part's relationships are written again under its new home.
    part->links_data.clear();
    clip.chart = std::move(part);
    break;
  }
  if (!clip.chart) return std::unexpected(std::string("the drawing's chart is missing"));
  return clip;
}

namespace {

// A data object offering fixed bytes under fixed formats (global memory or a stream).
class BytesObject final : public oleauto::ComObject<BytesObject, IDataObject> {
 public:
  explicit BytesObject(std::vector<std::pair<UINT, std::string>> formats)
      : formats_(std::move(formats)) {}

  STDMETHODIMP GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (format == nullptr || medium == nullptr) return E_INVALIDARG;
    *medium = STGMEDIUM{};
    const std::string* bytes = find(format->cfFormat);
    if (bytes == nullptr) return DV_E_FORMATETC;
    // A stream where one is asked for: the program's own snapshot offers it first.
    if (format->tymed & TYMED_ISTREAM) {
      return desktop::medium_of_bytes(reinterpret_cast<const BYTE*>(bytes->data()), bytes->size(),
                                      TYMED_ISTREAM, medium);
    }
    if ((format->tymed & TYMED_HGLOBAL) == 0) return DV_E_TYMED;
    return desktop::medium_of_bytes(reinterpret_cast<const BYTE*>(bytes->data()), bytes->size(),
                                    TYMED_HGLOBAL, medium);
  }
  STDMETHODIMP GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  STDMETHODIMP QueryGetData(FORMATETC* format) override {
    if (format == nullptr) return E_INVALIDARG;
    return find(format->cfFormat) ? S_OK : DV_E_FORMATETC;
  }
  STDMETHODIMP GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    if (out != nullptr) out->ptd = nullptr;
    return DATA_S_SAMEFORMATETC;
  }
  STDMETHODIMP SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
    std::vector<UINT> list;
    for (const auto& [f, bytes] : formats_)
      list.push_back(f);
    return desktop::enum_offered_formats(direction, list.data(), list.size(), out);
  }

  STDMETHODIMP DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  STDMETHODIMP DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  STDMETHODIMP EnumDAdvise(IEnumSTATDATA** out) override {
    if (out != nullptr) *out = nullptr;
    return OLE_E_ADVISENOTSUPPORTED;
  }

 private:
  const std::string* find(UINT format) const {
    for (const auto& [f, bytes] : formats_) {
      if (f == format) return &bytes;
    }
    return nullptr;
  }
  std::vector<std::pair<UINT, std::string>> formats_;
};

std::string xml_escape(std::string_view text) {
  std::string out;
  pptx_detail::escape(out, text);
  return out;
}

std::string rels_xml(const std::vector<Rel>& rels) {
  std::string out =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  for (const auto& r : rels) {
    out += fmt::format(R"(<Relationship Id="{}" Type="{}" Target="{}"{}/>)", xml_escape(r.id),
                       xml_escape(r.type), xml_escape(r.target),
                       r.external ? R"( TargetMode="External")" : "");
  }
  return out + "</Relationships>";
}

}  // namespace

std::expected<std::string, std::string> copied_chart_package(const Shape& shape) {
  if (!shape.part) return std::unexpected(std::string("the chart has no part"));
  const PackagePart& chart = *shape.part;
  constexpr std::string_view chart_name = "clipboard/charts/chart2.xml";
  std::vector<pptx_detail::ZipEntry> entries;
  std::string overrides = fmt::format(
      R"(<Override PartName="/clipboard/drawings/drawing1.xml" ContentType="application/vnd.openxmlformats-officedocument.drawing+xml"/>)"
      R"(<Override PartName="/{}" ContentType="{}"/>)",
      chart_name, ct_chart);
  std::vector<Rel> chart_rels;
  std::vector<pptx_detail::ZipEntry> linked;
  // Every name in the package once: the chart's own parts keep their file names where they are
  // free, its style and colours come as style2.xml and colors2.xml (its own, a chart read back
  // from a saved deck has them, else the program's defaults).
  std::vector<std::string> names = {std::string(chart_name)};
  auto take_name = [&](std::string_view folder, std::string_view file) {
    const std::size_t dot = file.rfind('.');
    const std::string_view stem = dot == std::string_view::npos ? file : file.substr(0, dot);
    const std::string_view ext = dot == std::string_view::npos ? "" : file.substr(dot);
    std::string name = fmt::format("{}{}", folder, file);
    for (int n = 1; std::ranges::find(names, name) != names.end(); ++n)
      name = fmt::format("{}{}{}{}", folder, stem, n, ext);
    names.push_back(name);
    return name;
  };
  const auto linked_of_type = [&](std::string_view type) {
    return std::ranges::any_of(chart.links, [&](const PackagePart::Link& link) {
      return !link.external && link.part && link.type == type;
    });
  };
  const bool own_style = linked_of_type(rel_style);
  const bool own_colors = linked_of_type(rel_colors);
  if (!own_style) names.emplace_back("clipboard/charts/style2.xml");
  if (!own_colors) names.emplace_back("clipboard/charts/colors2.xml");
  int embedding = 0;
  for (const auto& link : chart.links) {
    if (link.external || !link.part) {
      chart_rels.push_back({link.id, link.type, link.target, link.external});
      continue;
    }
    std::string name;
    if (link.type.ends_with("/package")) {
      // A macro-enabled workbook keeps its kind: its extension and its content type.
      const bool macro = link.part->name.ends_with(".xlsm") ||
                         link.part->content_type.find("macroEnabled") != std::string::npos;
      ++embedding;
      name =
          take_name("clipboard/embeddings/",
                    macro ? fmt::format("Microsoft_Excel_Macro-Enabled_Worksheet{}.xlsm", embedding)
                          : fmt::format("Microsoft_Excel_Worksheet{}.xlsx", embedding));
      if (macro)
        overrides += fmt::format(R"(<Override PartName="/{}" ContentType="{}"/>)", name,
                                 xml_escape(link.part->content_type));
    } else {
      const std::string& from = link.part->name;
      const std::string file = link.type == rel_style    ? std::string("style2.xml")
                               : link.type == rel_colors ? std::string("colors2.xml")
                                                         : from.substr(from.rfind('/') + 1);
      name = take_name("clipboard/charts/", file);
      overrides += fmt::format(R"(<Override PartName="/{}" ContentType="{}"/>)", name,
                               xml_escape(link.part->content_type));
    }
    chart_rels.push_back(
        {link.id, link.type, "../" + name.substr(std::string_view("clipboard/").size()), false});
    linked.push_back({name, link.part->data});
  }
  auto fresh_id = [&](std::string_view stem) {
    for (int n = 1;; ++n) {
      std::string id = fmt::format("{}{}", stem, n);
      if (std::ranges::none_of(chart_rels, [&](const Rel& r) { return r.id == id; })) return id;
    }
  };
  if (!own_style) {
    chart_rels.push_back({fresh_id("rId"), std::string(rel_style), "style2.xml", false});
    overrides += fmt::format(
        R"(<Override PartName="/clipboard/charts/style2.xml" ContentType="{}"/>)", ct_style);
  }
  if (!own_colors) {
    chart_rels.push_back({fresh_id("rId"), std::string(rel_colors), "colors2.xml", false});
    overrides += fmt::format(
        R"(<Override PartName="/clipboard/charts/colors2.xml" ContentType="{}"/>)", ct_colors);
  }
  const long long cx = static_cast<long long>(shape.width * 12700.0);
  const long long cy = static_cast<long long>(shape.height * 12700.0);
  entries.push_back(
      {"[Content_Types].xml",
       R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
       R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
       R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
       R"(<Default Extension="xml" ContentType="application/xml"/>)" +
           fmt::format(R"(<Default Extension="xlsx" ContentType="{}"/>)", ct_xlsx) + overrides +
           "</Types>"});
  entries.push_back({"_rels/.rels", rels_xml({{"rId1", std::string(rel_base) + "drawing",
                                               "clipboard/drawings/drawing1.xml", false}})});
  entries.push_back(
      {"clipboard/drawings/drawing1.xml",
       fmt::format(
           R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
           R"(<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" )"
           R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><xdr:absoluteAnchor>)"
           R"(<xdr:pos x="0" y="0"/><xdr:ext cx="{0}" cy="{1}"/><xdr:graphicFrame macro="">)"
           R"(<xdr:nvGraphicFramePr><xdr:cNvPr id="2" name="{2}"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr>)"
           R"(<xdr:xfrm><a:off x="0" y="0"/><a:ext cx="{0}" cy="{1}"/></xdr:xfrm><a:graphic>)"
           R"(<a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/chart">)"
           R"(<c:chart xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" )"
           R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" r:id="rId1"/>)"
           R"(</a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:absoluteAnchor></xdr:wsDr>)",
           cx, cy, xml_escape(shape.name))});
  entries.push_back(
      {"clipboard/drawings/_rels/drawing1.xml.rels",
       rels_xml({{"rId1", std::string(rel_base) + "chart", "../charts/chart2.xml", false}})});
  entries.push_back({std::string(chart_name), chart.data});
  entries.push_back({"clipboard/charts/_rels/chart2.xml.rels", rels_xml(chart_rels)});
  if (!own_style) {
    entries.push_back(
        {"clipboard/charts/style2.xml",
         R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         R"(<cs:chartStyle xmlns:cs="http://schemas.microsoft.com/office/drawing/2012/chartStyle" id="201"/>)"});
  }
  if (!own_colors) {
    entries.push_back(
        {"clipboard/charts/colors2.xml",
         R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         R"(<cs:colorStyle xmlns:cs="http://schemas.microsoft.com/office/drawing/2012/chartStyle" meth="cycle" id="10"/>)"});
  }
  for (auto& e : linked)
    entries.push_back(std::move(e));
  return pptx_detail::zip_entries(entries);
}

namespace {

void shift_by(Shape& s, float right, float down) {
  s.left += right;
  s.top += down;
  for (auto& item : s.group_items)
    shift_by(*item, right, down);
}

}  // namespace

void cascade_copy(const Slide& slide, Shape& copy, float offset) {
  const auto covers = [&] {
    return std::any_of(slide.shapes.begin(), slide.shapes.end(), [&](const auto& s) {
      return s.get() != &copy && s->name == copy.name && s->left == copy.left && s->top == copy.top;
    });
  };
  const std::shared_ptr<Presentation> deck = slide.presentation.lock();
  const float width = deck ? deck->slide_width : 960;
  const float height = deck ? deck->slide_height : 540;
  const float left = copy.left;
  const float top = copy.top;
  // A cascade that leaves the slide goes on in the next lane: one offset right of where the last
  // lane began, at the first copy's height, so that every later copy still finds a place of its
  // own. A lane that would begin off the slide ends the cascade where it stands.
  int lane = 0;
  for (int moves = 0; offset != 0 && moves < 10000 && covers(); ++moves) {
    shift_by(copy, offset, offset);
    if (copy.left >= width || copy.top >= height) {
      ++lane;
      const float lane_left = left + static_cast<float>(lane) * offset;
      if (lane_left >= width || lane_left < 0) break;
      shift_by(copy, lane_left - copy.left, top - copy.top);
    }
  }
}

namespace {

UINT own_shapes_format() {
  static const UINT format = RegisterClipboardFormatW(u"PowerPoint 14.0 Internal Shapes");
  return format;
}

// The bytes of one format of the clipboard's data object; nothing when it lacks the format.
std::optional<std::string> clipboard_bytes(IDataObject* data, UINT format) {
  FORMATETC want{static_cast<CLIPFORMAT>(format), nullptr, DVASPECT_CONTENT, -1,
                 TYMED_HGLOBAL | TYMED_ISTREAM};
  STGMEDIUM medium{};
  if (FAILED(data->GetData(&want, &medium))) return std::nullopt;
  std::string bytes;
  if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal != nullptr) {
    const SIZE_T size = GlobalSize(medium.hGlobal);
    if (const auto* at = static_cast<const char*>(GlobalLock(medium.hGlobal))) {
      bytes.assign(at, size);
      GlobalUnlock(medium.hGlobal);
    }
  } else if (medium.tymed == TYMED_ISTREAM && medium.pstm != nullptr) {
    char buffer[16384];
    ULONG read = 0;
    while (SUCCEEDED(medium.pstm->Read(buffer, sizeof buffer, &read)) && read > 0)
      bytes.append(buffer, read);
  }
  ReleaseStgMedium(&medium);
  return bytes;
}

// The first chart with its part among the shapes, inside groups too (a chart group's chart).
const Shape* chart_among(const std::vector<std::shared_ptr<Shape>>& shapes) {
  for (const auto& s : shapes) {
    if (s->has_chart && s->part) return s.get();
    if (const Shape* inner = chart_among(s->group_items)) return inner;
  }
  return nullptr;
}

// Pastes the kept copies on the slide, each a new shape of its own (a chart with its own chart
// part and workbook, `copy_shape_onto`), cascaded off the shapes they would cover.
HRESULT paste_own_shapes(Call& c) {
  auto& slide = c.target.slide;
  std::vector<std::shared_ptr<Shape>> pasted;
  CopiedIds ids;
  for (const auto& kept : c.host.copied_shapes) {
    auto copy = copy_shape_onto(*slide, *kept, slide);
    // The kept copies hold their originals' ids.
    note_copied_ids(*kept, *copy, ids);
    cascade_copy(*slide, *copy, c.host.options.paste_offset);
    pasted.push_back(copy);
  }
  join_copied_connectors(pasted, ids, c.host.copied_from.lock() != slide);
  for (const auto& shape : pasted) {
    slide->shapes.push_back(shape);
    c.host.changed(slide->presentation.lock(), [slide, shape] {
      std::erase(slide->shapes, shape);
      shape->deleted = true;
    });
  }
  // The copies take the effects their originals had when copied, naming the copies.
  add_copied_effects(c.host, slide, c.host.copied_effects, ids);
  return answer_range(c, std::move(pasted));
}

}  // namespace

HRESULT paste_shapes(Call& c) {
  oleauto::ComPtr<IDataObject> data;
  if (FAILED(OleGetClipboard(data.put())) || !data)
    return c.invalid("Clipboard is empty or contains data which may not be pasted here.");
  if (auto own = clipboard_bytes(data.get(), own_shapes_format());
      own && !c.host.copied_token.empty() && *own == c.host.copied_token &&
      !c.host.copied_shapes.empty()) {
    return paste_own_shapes(c);
  }
  auto bytes = clipboard_bytes(data.get(), gvml());
  if (!bytes) return c.invalid("Clipboard is empty or contains data which may not be pasted here.");
  auto clip = read_clip_package(*bytes);
  if (!clip) return c.fail(E_FAIL, "The item on the clipboard can't be pasted: " + clip.error());
  auto& slide = c.target.slide;
  ShapeSpec spec;
  spec.type = clip->chart ? mso::Chart : mso::Picture;
  spec.has_chart = clip->chart != nullptr;
  spec.width = clip->width > 0 ? clip->width : 480;
  spec.height = clip->height > 0 ? clip->height : 300;
  if (auto p = slide->presentation.lock()) {
    spec.left = (p->slide_width - spec.width) / 2;
    spec.top = (p->slide_height - spec.height) / 2;
  }
  auto shape = c.host.new_shape(*slide, spec);
  shape->slide = slide;
  if (clip->chart) {
    shape->type = mso::Chart;
    shape->has_chart = true;
    shape->has_text_frame = false;
    shape->part = clip->chart;
    read_chart_part(clip->chart->data, shape->chart);
  }
  slide->shapes.push_back(shape);
  c.host.changed(slide->presentation.lock(), [slide, shape] {
    std::erase(slide->shapes, shape);
    shape->deleted = true;
  });
  return answer_range(c, {shape});
}

HRESULT copy_shapes(Call& c) {
  std::vector<std::pair<UINT, std::string>> formats;
  if (const Shape* chart = chart_among(c.target.shapes)) {
    auto package = copied_chart_package(*chart);
    if (!package) return c.fail(E_FAIL, package.error());
    formats.emplace_back(gvml(), std::move(*package));
  }
  // The program's own shape format: it names the copies kept for the program's Paste.
  Slide scratch;
  std::vector<std::shared_ptr<Shape>> copies;
  std::string names;
  for (const auto& s : c.target.shapes) {
    copies.push_back(copy_shape_onto(scratch, *s, nullptr));
    keep_original_ids(*s, *copies.back());
    names += (names.empty() ? "" : ", ") + s->name;
  }
  std::string token = fmt::format("hostsim shapes {}: {}", ++c.host.copies_made, names);
  formats.emplace_back(own_shapes_format(), token);
  auto object = BytesObject::create(std::move(formats));
  HRESULT hr = OleSetClipboard(object.get());
  if (FAILED(hr)) return c.fail(hr, "The clipboard couldn't be opened.");
  c.host.copied_shapes = std::move(copies);
  c.host.copied_token = std::move(token);
  c.host.copied_from = c.target.shapes.empty() ? std::weak_ptr<Slide>() : c.target.shapes[0]->slide;
  c.host.copied_effects = {};
  if (auto from = c.host.copied_from.lock()) {
    std::set<std::int32_t> ids;
    for (const auto& s : c.target.shapes) {
      CopiedIds own;
      note_copied_ids(*s, *s, own);
      for (const auto& [id, _] : own)
        ids.insert(id);
    }
    c.host.copied_effects = effects_naming(*from, ids);
  }
  return S_OK;
}

HRESULT cut_shapes(Call& c) {
  if (HRESULT hr = copy_shapes(c); FAILED(hr)) return hr;
  return delete_shapes(c);
}

void run_clipboard_key(Host::Impl& host, std::string_view id_mso) {
  static const ClassDef window_class = [] {
    ClassDef cls;
    cls.name = "DocumentWindow";
    return cls;
  }();
  Member member;
  member.name = std::string(id_mso);
  member.method = true;
  Target none;
  const std::string path = "ActiveWindow";
  std::vector<oleauto::Variant> args;
  Call call{host, window_class, member, none, path, args, nullptr, nullptr, {}};
  // A user's command is an undo entry of its own.
  host.new_undo_entry = true;
  run_clipboard_command(call, id_mso);
  host.new_undo_entry = true;
}

bool is_clipboard_command(std::string_view id_mso) {
  return id_mso == "Copy" || id_mso == "Cut" || id_mso == "Paste";
}

HRESULT run_clipboard_command(Call& c, std::string_view id_mso) {
  auto p = c.host.active_presentation();
  auto window = p ? c.host.window_of(*p) : nullptr;
  // Without a window or a selection the command has nothing to act on, as in the program,
  // where it is greyed out.
  if (!window) return S_OK;
  Target t;
  t.presentation = p;
  t.slide = window->slide.lock();
  t.window = window;
  if (window->selection_type == pp::SelectionShapes ||
      window->selection_type == pp::SelectionText) {
    for (const auto& w : window->selected) {
      if (auto s = w.lock(); s && !s->deleted) t.shapes.push_back(s);
    }
  }
  Call call{c.host, c.cls, c.member, t, c.path, c.args, nullptr, nullptr, {}};
  HRESULT hr = S_OK;
  if (id_mso == "Paste") {
    if (!t.slide) return S_OK;
    const std::size_t before = t.slide->shapes.size();
    hr = paste_shapes(call);
    // The pasted shapes become the selection.
    if (SUCCEEDED(hr)) {
      std::vector<std::shared_ptr<Shape>> pasted(
          t.slide->shapes.begin() + static_cast<std::ptrdiff_t>(before), t.slide->shapes.end());
      c.host.select(*window, std::move(pasted), true, pp::SelectionShapes);
    }
  } else if (id_mso == "Duplicate") {
    if (t.shapes.empty() || !t.slide) return S_OK;
    const std::size_t before = t.slide->shapes.size();
    hr = duplicate_shapes(call, true);
    // The copies become the selection.
    if (SUCCEEDED(hr)) {
      std::vector<std::shared_ptr<Shape>> copies(
          t.slide->shapes.begin() + static_cast<std::ptrdiff_t>(before), t.slide->shapes.end());
      c.host.select(*window, std::move(copies), true, pp::SelectionShapes);
    }
  } else if (!t.shapes.empty()) {
    hr = id_mso == "Copy" ? copy_shapes(call) : cut_shapes(call);
    if (SUCCEEDED(hr) && id_mso == "Cut") c.host.select(*window, {}, true, pp::SelectionNone);
  }
  if (FAILED(hr)) c.description = call.description;
  // The program announces the selection its command left (the copies, or none after a cut).
  if (SUCCEEDED(hr) && id_mso != "Copy" && c.host.options.raise_selection_events)
    c.host.raise_selection_change();
  return hr;
}

}  // namespace hostsim::detail
