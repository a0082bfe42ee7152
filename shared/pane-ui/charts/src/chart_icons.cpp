// The chart actions' icons: 20 × 20 line drawings (view box 0 0 20 20) held as text, and the
// chart kinds' gallery icons built by the chart engine, registered with the icon provider so
// that markup reaches them as `image://icon/<id>`.
#include <QByteArray>
#include <QSize>

#include <array>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "chart/facts.h"
#include "pane_ui/cascade.h"
#include "pane_ui/icons.h"

namespace pane_ui {

namespace {

struct FixedIcon {
  std::string_view id;
  // Only what goes between the <svg> tags; svg_text adds the root element. A shape inherits the
  // root's settings, so a plain <rect> comes out as a grey outline, while one with fill="#0F6B66"
  // stroke="none" becomes a solid patch without an outline.
  std::string_view body;  // the drawing's elements
};

// Strokes in the menus' text grey; a filled accent where the icon shows a colour or a mark.
constexpr FixedIcon fixed_icons[] = {
    // text and number
    {"font", R"(<path d="M4 16 9 4h2l5 12M6.5 11.5h7"/>)"},
    {"bold", R"(<path d="M6 4h5a3 3 0 0 1 0 6H6zM6 10h6a3 3 0 0 1 0 6H6z"/>)"},
    {"italic", R"(<path d="M9 4h6M5 16h6M12 4 8 16"/>)"},
    {"font-size", R"(<path d="M2 16 6 6h1l4 10M3.5 12.5h6M12 16l3-7h1l3 7M13 13.5h5"/>)"},
    {"font-color",
     R"(<path d="M5 13 10 3l5 10M7 9h6"/><rect x="3" y="15" width="14" height="3" fill="#C50F1F" stroke="none"/>)"},
    {"number", R"(<path d="M7 3 5 17M14 3l-2 14M3 7.5h14M2.5 12.5h14"/>)"},
    {"percent",
     R"(<path d="M15 4 5 16"/><circle cx="6" cy="6" r="2"/><circle cx="14" cy="14" r="2"/>)"},
    {"separator", R"(<path d="M3 12h2M8 12h2M13 12h2M5 12l-1 3M10 12l-1 3M15 12l-1 3"/>)"},
    {"magnitude", R"(<path d="M3 15V5l4 6 4-6v10M14 9v6M14 9l3 3"/>)"},
    {"chart-decimals-less", R"(<path d="M3 14h1M7 6v8M11 6v8M16 10h-3m1.5-1.5L13 10l1.5 1.5"/>)"},
    {"chart-decimals-more", R"(<path d="M3 14h1M7 6v8M11 6v8M13 10h4m-1.5-1.5L17 10l-1.5 1.5"/>)"},
    // fill and outline
    {"fill",
     R"(<path d="M4 10 9 5l6 6-5 5z"/><path d="M16 13s-1.5 2-1.5 3a1.5 1.5 0 0 0 3 0c0-1-1.5-3-1.5-3z" fill="#0F6B66" stroke="none"/>)"},
    {"fill-style",
     R"(<rect x="3" y="3" width="14" height="14" rx="1"/><path d="M3 9 9 3M3 15 15 3M9 17l8-8"/>)"},
    {"outline", R"(<rect x="3.5" y="3.5" width="13" height="13" rx="1.5"/>)"},
    {"outline-color",
     R"(<rect x="3.5" y="3.5" width="13" height="10" rx="1.5"/><rect x="3" y="15.5" width="14" height="2.5" fill="#0F6B66" stroke="none"/>)"},
    {"label-color",
     R"(<rect x="3" y="4" width="14" height="8" rx="2"/><rect x="3" y="14.5" width="14" height="3" fill="#0F6B66" stroke="none"/>)"},
    {"conditional",
     R"(<path d="M3 16h14M5 16V9M10 16V5M15 16v-4"/><path d="M2 8h16" stroke-dasharray="2 2"/>)"},
    {"chart-colors",
     R"(<circle cx="7" cy="7" r="3.5" fill="#0F6B66" stroke="none"/><circle cx="13" cy="7" r="3.5" fill="#C50F1F" stroke="none"/><circle cx="10" cy="12.5" r="3.5" fill="#E3A21A" stroke="none"/>)"},
    // chart actions
    {"reset", R"(<path d="M4 10a6 6 0 1 0 2-4.5M4 3v3.5h3.5"/>)"},
    {"delete", R"(<path d="M4 6h12M8 6V4h4v2M6 6l1 11h6l1-11"/>)"},
    {"excel",
     R"(<rect x="3" y="3" width="14" height="14" rx="1.5"/><path d="M7 7l6 6M13 7l-6 6"/>)"},
    {"select-all",
     R"(<rect x="3" y="3" width="14" height="14" rx="1" stroke-dasharray="2 2"/><path d="M7 10l2 2 4-4"/>)"},
    {"select-chart",
     R"(<rect x="3" y="3" width="14" height="14" rx="1" stroke-dasharray="2 2"/><path d="M7 14V10M10 14V7M13 14v-5"/>)"},
    {"select-series",
     R"(<path d="M3 16h14"/><rect x="5" y="9" width="3" height="7" fill="#0F6B66" stroke="none"/><rect x="12" y="6" width="3" height="10" fill="#0F6B66" stroke="none"/>)"},
    {"order-earlier", R"(<path d="M10 16V4M5 9l5-5 5 5"/>)"},
    {"order-later", R"(<path d="M10 4v12M5 11l5 5 5-5"/>)"},
    {"chart-adopt", R"(<path d="M3 16h14M6 16V9M10 16V6M14 16v-4"/><path d="M12 4l2 2 4-4"/>)"},
    {"chart-type",
     R"(<path d="M3 16h14"/><rect x="4.5" y="9" width="3" height="7"/><rect x="8.5" y="5" width="3" height="11"/><rect x="12.5" y="11" width="3" height="5"/>)"},
    {"chart-swap", R"(<path d="M4 7h11l-3-3M16 13H5l3 3"/>)"},
    {"chart-sort", R"(<path d="M3 16h14M5 16v-2M9 16v-5M13 16V8M17 16V4"/>)"},
    {"chart-data",
     R"(<rect x="3" y="3" width="14" height="14" rx="1"/><path d="M3 8h14M3 12.5h14M8 3v14"/>)"},
    {"chart-gap",
     R"(<path d="M3 16h14"/><rect x="4" y="7" width="4" height="9"/><rect x="12" y="7" width="4" height="9"/><path d="M9 11h2"/>)"},
    {"chart-totals", R"(<path d="M3 17h14M5 17v-5M10 17V9M15 17v-7M4 4h12M10 4v3"/>)"},
    {"chart-labels",
     R"(<path d="M3 17h14M6 17v-6M14 17V9"/><rect x="3.5" y="4" width="5" height="4" rx="1"/><rect x="11.5" y="2" width="5" height="4" rx="1"/>)"},
    {"chart-legend",
     R"(<rect x="3" y="5" width="3" height="3" fill="#0F6B66" stroke="none"/><rect x="3" y="12" width="3" height="3" fill="#C50F1F" stroke="none"/><path d="M9 6.5h8M9 13.5h8"/>)"},
    {"chart-hundred",
     R"(<path d="M3 17h14"/><rect x="5" y="3" width="4" height="14"/><rect x="11" y="3" width="4" height="14"/><path d="M5 9h4M11 12h4"/>)"},
    {"chart-annotate", R"(<path d="M3 17h14M6 17v-5M14 17V8"/><path d="M6 8V4h8v2"/>)"},
    {"chart-value-axis", R"(<path d="M5 3v14h12M3 6h2M3 10h2M3 14h2"/>)"},
    {"chart-keep-width", R"(<path d="M3 10h14M3 6v8M17 6v8M6 8l-2 2 2 2M14 8l2 2-2 2"/>)"},
    {"chart-plot-auto",
     R"(<rect x="3" y="3" width="14" height="14" rx="1"/><rect x="6" y="6" width="8" height="8" stroke-dasharray="2 1.5"/>)"},
    {"chart-same-size",
     R"(<rect x="2.5" y="6" width="6" height="8"/><rect x="11.5" y="6" width="6" height="8"/>)"},
    {"chart-same-scale",
     R"(<path d="M3 16h6M3 4v12M11 16h6M11 4v12M3 8h2M11 8h2M3 12h2M11 12h2"/>)"},
    {"chart-align-plots",
     R"(<path d="M2 12h16" stroke-dasharray="2 1.5"/><path d="M4 12V6M7 12V8M13 12V5M16 12V9"/>)"},
    {"other-series",
     R"(<path d="M3 16h14M5 16v-4M9 16V8"/><path d="M13 16v-6" stroke-dasharray="1.5 1.5"/><path d="M16 4v4M14 6h4"/>)"},
    // pie and labels
    {"pie-title",
     R"(<circle cx="10" cy="10" r="7"/><circle cx="10" cy="10" r="3"/><path d="M8.5 10h3"/>)"},
    {"pie-pull-out", R"(<path d="M9 4a6 6 0 1 0 6 6H9z"/><path d="M11.5 2.5a6 6 0 0 1 6 6h-6z"/>)"},
    {"label-box", R"(<rect x="3" y="6" width="14" height="8" rx="1.5"/><path d="M6 10h8"/>)"},
    {"names-upright", R"(<path d="M10 3v14M6 7l4-4 4 4M4 17h12"/>)"},
    // axes
    {"gridlines", R"(<path d="M3 4h14M3 8h14M3 12h14M3 16h14"/>)"},
    {"date-axis",
     R"(<rect x="3" y="4" width="14" height="13" rx="1"/><path d="M3 8h14M7 2v4M13 2v4"/>)"},
    {"axis-right", R"(<path d="M15 3v14H3M17 6h-2M17 10h-2M17 14h-2"/>)"},
    {"axis-ticks", R"(<path d="M3 12h14M5 12v3M9 12v3M13 12v3M17 12v3"/>)"},
    {"axis-title", R"(<path d="M5 3v14h12M8 6h7M11.5 6v5"/>)"},
    {"axis-break", R"(<path d="M5 3v5M5 12v5h12M2.5 9.5l5-2M2.5 12l5-2"/>)"},
    {"second-axis", R"(<path d="M4 3v14h12M16 3v14M7 13l3-4 3 2 3-4"/>)"},
    {"category-break",
     R"(<path d="M3 16h14"/><rect x="4" y="8" width="3" height="8"/><rect x="13" y="6" width="3" height="10"/><path d="M9 14l1-4 1 4"/>)"},
    // scatter
    {"scatter-trend",
     R"(<circle cx="5" cy="14" r="1.2"/><circle cx="9" cy="10" r="1.2"/><circle cx="13" cy="9" r="1.2"/><path d="M3 16 17 5"/>)"},
    {"scatter-marker",
     R"(<circle cx="6" cy="13" r="2"/><rect x="11" y="4" width="4" height="4"/><path d="M13 11l2.5 4h-5z"/>)"},
    {"scatter-diameter",
     R"(<circle cx="10" cy="10" r="6.5"/><path d="M4 10h12M6 8l-2 2 2 2M14 8l2 2-2 2"/>)"},
    {"scatter-partition",
     R"(<path d="M10 3v14M3 10h14" stroke-dasharray="2 1.5"/><circle cx="6" cy="6" r="1.2"/><circle cx="14" cy="14" r="1.2"/>)"},
    {"scatter-size-legend",
     R"(<circle cx="6" cy="12" r="3.5"/><circle cx="6" cy="13.5" r="2"/><path d="M11 9h6M11 14h6"/>)"},
    // annotations
    {"annotate-totals", R"(<path d="M3 17h14M6 17v-6M14 17V9M4 5h4M12 3h4"/>)"},
    {"annotate-cagr", R"(<path d="M3 17h14M5 17v-4M15 17V7M5 9l10-6"/><path d="M12 3h3v3"/>)"},
    {"annotate-difference",
     R"(<path d="M3 17h14M6 17V8M14 17v-5M6 5h8v4"/><path d="M12.5 7.5 14 9l1.5-1.5"/>)"},
    {"annotate-percent",
     R"(<path d="M15 4 5 16"/><circle cx="6" cy="6" r="1.8"/><circle cx="14" cy="14" r="1.8"/>)"},
    {"annotate-level",
     R"(<path d="M3 8h14" stroke-dasharray="2 1.5"/><path d="M3 17h14M6 17v-6M14 17v-4"/>)"},
    {"annotate-average",
     R"(<path d="M3 10h14" stroke-dasharray="3 1.5"/><path d="M3 17h14M5 17V6M10 17v-4M15 17V8"/>)"},
    {"annotate-hundred",
     R"(<path d="M3 17h14"/><rect x="6" y="3" width="8" height="14"/><path d="M6 3h8"/><path d="M3 3h2M15 3h2"/>)"},
    {"annotate-level-difference",
     R"(<path d="M3 6h14M3 13h14" stroke-dasharray="2 1.5"/><path d="M10 7v5M8.5 8.5 10 7l1.5 1.5M8.5 10.5 10 12l1.5-1.5"/>)"},
    {"annotate-connectors",
     R"(<rect x="3" y="10" width="4" height="7"/><rect x="13" y="6" width="4" height="11"/><path d="M7 10h2V6h4" stroke-dasharray="1.5 1.5"/>)"},
    {"annotate-connector",
     R"(<rect x="3" y="9" width="4" height="8"/><rect x="13" y="9" width="4" height="8"/><path d="M7 9h6" stroke-dasharray="1.5 1.5"/>)"},
    {"annotate-series-cagr", R"(<path d="M3 17h14M3 14l5-3 4 1 5-6"/><path d="M14 6h3v3"/>)"},
};

// Wraps an icon body in a complete SVG document. The xmlns attribute makes the text readable as a
// document of its own, and the presentation attributes sit on the root so that each body inherits
// them and states only its exceptions. Changing the stroke colour or width here restyles every
// fixed icon at once, but not the gallery icons, which don't pass through this function.
std::string svg_text(std::string_view body) {
  std::string svg =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20" viewBox="0 0 20 20" )"
      R"(fill="none" stroke="#424242" stroke-width="1.4" stroke-linecap="round" )"
      R"(stroke-linejoin="round">)";
  // The body goes in unescaped, so it must already be well-formed markup with its elements closed.
  svg += body;
  svg += "</svg>";
  return svg;
}

// The ids whose drawing comes from chart::gallery_icon instead of the table above. The size is
// written out and has to follow the list: too many names fail to compile, but too few leave empty
// views at the end, and chart_icon_svg("") would then match one of them and ask for a gallery icon
// without a name.
constexpr std::array<std::string_view, 14> kind_names{
    "clustered", "stacked",   "stacked100", "bar_clustered", "bar_stacked", "bar_stacked100",
    "line",      "waterfall", "area",       "area100",       "pie",         "doughnut",
    "scatter",   "bubble"};

}  // namespace

// Finds the SVG text for an id by an exact, case-sensitive search of both lists, and builds a new
// string on each call. An unknown id gives nullopt, which icon_image uses as its test for whether
// an id belongs to the charts at all.
std::optional<std::string> chart_icon_svg(std::string_view id) {
  for (std::string_view kind : kind_names) {
    // Kinds are tried first, so a kind name would hide a fixed icon that had the same id.
    if (kind == id) return chart::gallery_icon(id);
  }
  // The first entry with the id wins, so a second one with the same id would never be returned
  // from here.
  for (const FixedIcon& icon : fixed_icons) {
    if (icon.id == id) return svg_text(icon.body);
  }
  return std::nullopt;
}

// May be called from several places and threads: call_once runs the body a single time, makes
// callers that arrive meanwhile wait until it has finished, and lets later calls return at once.
// Should the body throw, the flag stays unset and the next call starts the registration again from
// the first icon.
void register_chart_icons() {
  static std::once_flag registered;
  std::call_once(registered, [] {
    for (std::string_view kind : kind_names) {
      // Goes through chart_icon_svg, whose first loop finds the kind, and skips registration if no
      // drawing comes back. The name is converted with its explicit length because a string_view
      // need not end in a null character.
      if (auto svg = chart_icon_svg(kind))
        register_icon(QString::fromUtf8(kind.data(), qsizetype(kind.size())),
                      QByteArray::fromStdString(*svg));
    }
    // The entry is already at hand here, so its text is wrapped directly without searching the
    // table again.
    for (const FixedIcon& icon : fixed_icons)
      register_icon(QString::fromUtf8(icon.id.data(), qsizetype(icon.id.size())),
                    QByteArray::fromStdString(svg_text(icon.body)));
  });
}

// Returns the 20 × 20 picture of a chart icon, working it out at most once per thread for each id.
// The call further down with a QString and a QSize picks another overload, so this function
// doesn't call itself.
QImage icon_image(std::string_view id) {
  // An empty id gives a null image and leaves no cache entry.
  if (id.empty()) return {};
  // One cache per thread, so lookups need no lock; the price is that each thread makes its own
  // images and keeps them until it ends.
  thread_local std::unordered_map<std::string, QImage> cache;
  // The map is keyed by std::string, hence the temporary string for the lookup. Returning the
  // QImage by value is cheap, as copies share their pixels until one of them is modified.
  if (auto found = cache.find(std::string(id)); found != cache.end()) return found->second;
  QImage image;
  // Ids outside the two lists skip registration and rendering and leave the image null, even if
  // other code has registered an icon under that name.
  if (chart_icon_svg(id)) {
    // Must come before the next line, which passes on only the id and not the drawing. The size
    // asked for equals the view box, so one drawing unit is one pixel.
    register_chart_icons();
    image = icon_image(QString::fromUtf8(id.data(), qsizetype(id.size())), QSize(20, 20));
  }
  // Null images are stored too, so a repeated request for an unknown id ends at the lookup above
  // instead of searching both lists again.
  cache.emplace(std::string(id), image);
  return image;
}

QString icon_source(std::string_view id) {
  // Gives an empty source instead of a bare prefix that names no icon.
  if (id.empty()) return {};
  return QStringLiteral("image://icon/") + QString::fromUtf8(id.data(), qsizetype(id.size()));
}

}  // namespace pane_ui
