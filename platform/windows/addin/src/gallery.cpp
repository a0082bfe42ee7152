// The ribbon's pictures (SVG drawn with librsvg into a DIB wrapped in an OLE picture) and the
// chart gallery's insertion.
#include "addin/gallery.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <fmt/format.h>

#include <chart/annotation_layout.h>
#include <chart/facts.h>
#include <chart/family.h>
#include <chart/layout.h>
#include <chart/measure.h>
#include <chart/metrics.h>
#include <chart/model.h>
#include <chart/package.h>
#include <desktop/dpi.h>
#include <desktop/picture.h>

namespace corvella::windows {
namespace {

// The product mark: a rounded teal square with an open ring.
constexpr std::string_view logo_document =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64">)"
    R"(<rect x="2" y="2" width="60" height="60" rx="14" fill="#0F6B66"/>)"
    R"(<path d="M45 21.5a15 15 0 1 0 0 21" fill="none" stroke="#FFFFFF" stroke-width="7" stroke-linecap="round"/>)"
    R"(<circle cx="45" cy="32" r="4.5" fill="#A8D0CB"/></svg>)";

// The root element is left open, so each icon built on it must append its own closing tag.
// Coordinates run from 0 to 32 in both directions.
constexpr std::string_view svg_open =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">)";

// unique_ptr skips its deleter for a null pointer, so a handle that could not be created is never
// passed to g_object_unref.
struct RsvgHandleDeleter {
  void operator()(RsvgHandle* handle) const { g_object_unref(handle); }
};
struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct CairoDeleter {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};

bool suitable_role(const chart::PlaceholderEntry& entry, float slide_height) {
  switch (entry.kind) {
    case 5:  // chart
    case 3:  // object (content)
      return true;
    case 2:  // body, only when tall enough
      // The comparison is strict: on a slide 540 high the limit is 216, so a body box of 216 is
      // refused and one of 217 accepted.
      return entry.box.height > 0.4f * slide_height;
    default:
      return false;
  }
}

}  // namespace

// ---- icons ----

std::optional<std::string> chart_item_icon(std::string_view kind_name) {
  return chart::gallery_icon(kind_name);
}

std::string data_sheet_icon() {
  // Later shapes paint over earlier ones, so the outlined cell comes last to cover the grid lines
  // it touches.
  return std::string(svg_open) +
         R"(<rect x="4" y="5" width="24" height="6" fill="#0F6B66"/>)"
         R"(<rect x="4.5" y="5.5" width="23" height="21" fill="none" stroke="#6E7877"/>)"
         R"(<rect x="5" y="17" width="22" height="1" fill="#A8D0CB"/>)"
         R"(<rect x="5" y="22" width="22" height="1" fill="#A8D0CB"/>)"
         R"(<rect x="12" y="11" width="1" height="15" fill="#A8D0CB"/>)"
         R"(<rect x="20" y="11" width="1" height="15" fill="#A8D0CB"/>)"
         R"(<rect x="13" y="12" width="7" height="5" fill="none" stroke="#0F6B66" stroke-width="2"/>)"
         "</svg>";
}

std::string library_icon() {
  // The half-unit offsets put one-unit strokes on whole pixels at size 32: an edge at 4.5 covers 4
  // to 5.
  return std::string(svg_open) +
         R"(<rect x="4.5" y="5.5" width="10" height="9" rx="1" fill="#0f6b66"/>)"
         R"(<rect x="17.5" y="5.5" width="10" height="9" rx="1" fill="none" stroke="#616161"/>)"
         R"(<rect x="4.5" y="17.5" width="10" height="9" rx="1" fill="none" stroke="#616161"/>)"
         R"(<rect x="17.5" y="17.5" width="10" height="9" rx="1" fill="none" stroke="#616161"/>)"
         "</svg>";
}

std::string logo_icon() {
  std::string inner(logo_document);
  // Swaps only the first five characters, so the mark keeps its own 64-unit viewBox and is scaled
  // into a 28-unit square with a margin of 2 on each side. This relies on logo_document starting
  // with exactly that text.
  inner.replace(0, std::string_view("<svg ").size(), R"(<svg x="2" y="2" width="28" height="28" )");
  return std::string(svg_open) + inner + "</svg>";
}

std::expected<std::string, HRESULT> ribbon_image_svg(std::string_view name) {
  // Names with the prefix never reach the plain names below: "chart_datasheet" gives the sheet
  // icon, and any other remainder is looked up as a chart kind, so "chart_logo" does not give the
  // logo.
  if (name.size() >= 6 && name.starts_with("chart_")) {
    std::string_view rest = name.substr(6);
    if (rest == "datasheet") return data_sheet_icon();
    std::optional<std::string> icon = chart_item_icon(rest);
    if (!icon) return std::unexpected(E_INVALIDARG);
    return std::move(*icon);
  }
  if (name == "logo") return logo_icon();
  if (name == "library") return library_icon();
  return std::unexpected(E_INVALIDARG);
}

// Returns size * size * 4 bytes, top row first and without row padding, in red, green, blue, alpha
// order. The colours stay premultiplied by alpha, as cairo left them.
std::expected<std::vector<std::uint8_t>, std::string> render_svg_icon(std::string_view svg,
                                                                      std::uint32_t size) {
  GError* error = nullptr;
  std::unique_ptr<RsvgHandle, RsvgHandleDeleter> handle(
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error));
  if (!handle) {
    // The message belongs to the GError, so it is copied before the error is freed.
    std::string text = error != nullptr ? error->message : "the SVG text can't be read";
    if (error != nullptr) g_error_free(error);
    return std::unexpected(std::move(text));
  }
  double width = 0;
  double height = 0;
  // This fails when the document's width and height can't be turned into pixels; the viewBox then
  // supplies the size. With neither, both stay 0 and the lower bound of 1.0 below prevents a
  // division by zero.
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &width, &height)) {
    gboolean has_width = FALSE, has_height = FALSE, has_box = FALSE;
    RsvgLength w{}, h{};
    RsvgRectangle box{};
    rsvg_handle_get_intrinsic_dimensions(handle.get(), &has_width, &w, &has_height, &h, &has_box,
                                         &box);
    if (has_box) {
      width = box.width;
      height = box.height;
    }
  }
  const int n = static_cast<int>(size);
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, n, n));
  std::unique_ptr<cairo_t, CairoDeleter> cr(cairo_create(surface.get()));
  // The width alone sets the scale: 32 units drawn at 48 pixels give 1.5, and a square document
  // fills the surface exactly.
  const double scale = static_cast<double>(size) / std::max(width, 1.0);
  cairo_scale(cr.get(), scale, scale);
  RsvgRectangle viewport{0, 0, std::max(width, 1.0), std::max(height, 1.0)};
  if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &error)) {
    std::string text = error != nullptr ? error->message : "the SVG text can't be drawn";
    if (error != nullptr) g_error_free(error);
    return std::unexpected(std::move(text));
  }
  // Pending drawing must be finished before the pixels are read directly from memory.
  cairo_surface_flush(surface.get());
  // Cairo keeps premultiplied native-endian ARGB words: blue, green, red, alpha bytes here.
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  // Cairo may pad its rows, so the source advances by stride while the output is packed at n * 4
  // bytes a row.
  const int stride = cairo_image_surface_get_stride(surface.get());
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(n) * n * 4);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const unsigned char* p = data + y * stride + x * 4;
      std::uint8_t* q = rgba.data() + (static_cast<std::size_t>(y) * n + x) * 4;
      // An opaque #0F6B66 lies in memory as 66 6B 0F FF and leaves as 0F 6B 66 FF.
      q[0] = p[2];
      q[1] = p[1];
      q[2] = p[0];
      q[3] = p[3];
    }
  }
  return rgba;
}

std::uint32_t icon_size_for_dpi(std::uint32_t dpi) {
  // Multiplying first keeps the fraction: 120 dpi gives 3840 / 96 = 40, and 144 gives 48. Anything
  // below 96 is held at 32.
  return std::max<std::uint32_t>(dpi * 32 / 96, 32);
}

// An unknown name keeps its E_INVALIDARG, while a drawing failure becomes E_FAIL and its text is
// dropped.
std::expected<oleauto::ComPtr<IDispatch>, HRESULT> load_ribbon_image(std::string_view name) {
  std::expected<std::string, HRESULT> svg = ribbon_image_svg(name);
  if (!svg) return std::unexpected(svg.error());
  const std::uint32_t n = icon_size_for_dpi(GetDpiForSystem());
  std::expected<std::vector<std::uint8_t>, std::string> rgba = render_svg_icon(*svg, n);
  if (!rgba) return std::unexpected(E_FAIL);

  BITMAPINFO info{};
  info.bmiHeader.biSize = 40;
  info.bmiHeader.biWidth = static_cast<LONG>(n);
  // The negative height makes the bitmap top-down, matching the row order of render_svg_icon; a
  // positive one would turn the icon upside down.
  info.bmiHeader.biHeight = -static_cast<LONG>(n);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr || bits == nullptr) {
    const DWORD last = GetLastError();
    // HRESULT_FROM_WIN32(0) would be S_OK, so a failure without an error code is reported as
    // E_FAIL.
    return std::unexpected(last == 0 ? E_FAIL : HRESULT_FROM_WIN32(last));
  }
  auto* out = static_cast<std::uint8_t*>(bits);
  const std::size_t pixels = std::min<std::size_t>(rgba->size() / 4, std::size_t{n} * n);
  for (std::size_t i = 0; i < pixels; ++i) {
    // Swaps red and blue back, since a 32-bit DIB stores blue first. Rows of four-byte pixels need
    // no padding, so one running index covers the whole image.
    out[i * 4 + 0] = (*rgba)[i * 4 + 2];
    out[i * 4 + 1] = (*rgba)[i * 4 + 1];
    out[i * 4 + 2] = (*rgba)[i * 4 + 0];
    out[i * 4 + 3] = (*rgba)[i * 4 + 3];
  }

  PICTDESC desc{};
  desc.cbSizeofstruct = sizeof desc;
  desc.picType = PICTYPE_BITMAP;
  desc.bmp.hbitmap = bitmap;
  desc.bmp.hpal = nullptr;
  oleauto::ComPtr<IPictureDisp> picture;
  // TRUE hands the bitmap to the picture, which deletes it when released; only the failure branch
  // may call DeleteObject.
  HRESULT hr = OleCreatePictureIndirect(&desc, IID_IPictureDisp, TRUE, picture.put_void());
  if (FAILED(hr) || !picture) {
    DeleteObject(bitmap);
    return std::unexpected(FAILED(hr) ? hr : E_FAIL);
  }
  oleauto::ComPtr<IDispatch> dispatch;
  hr = picture->QueryInterface(IID_IDispatch, dispatch.put_void());
  if (FAILED(hr)) return std::unexpected(hr);
  return dispatch;
}

// ---- the gallery ----

ChartPlace choose_chart_box(const chart::SlideSetup& setup, const chart::ChartData& sample,
                            const FontSizeOf& font_size_of) {
  const float w = setup.slide_width;
  const float h = setup.slide_height;
  ChartPlace place;
  // The fallback when no placeholder fits: a 960 by 540 slide gives 96, 118.8, 768 and 356.4.
  place.box = {0.1f * w, 0.22f * h, 0.8f * w, 0.66f * h};

  const chart::PlaceholderEntry* chosen = nullptr;
  for (const chart::PlaceholderEntry& entry : setup.slide_placeholders) {
    if (!suitable_role(entry, h) || !entry.empty) continue;
    // The first listed match ends the search, even after an unlisted one was noted; the first
    // unlisted match counts only if no listed one follows.
    if (entry.listed) {
      chosen = &entry;
      break;
    }
    if (chosen == nullptr) chosen = &entry;
  }
  if (chosen != nullptr) {
    place.box = chosen->box;
    place.placeholder = chosen->id;
  } else {
    // A layout placeholder lends only its box, so place.placeholder keeps its initial value.
    // Emptiness is not checked here, and of two equal areas the later wins.
    const chart::PlaceholderEntry* largest = nullptr;
    float largest_area = 0;
    for (const chart::PlaceholderEntry& entry : setup.layout_placeholders) {
      if (!suitable_role(entry, h)) continue;
      const float area = entry.box.width * entry.box.height;
      if (largest == nullptr || area >= largest_area) {
        largest = &entry;
        largest_area = area;
      }
    }
    if (largest != nullptr) place.box = largest->box;
  }

  if (sample.kind == chart::ChartKind::pie || sample.kind == chart::ChartKind::doughnut) {
    // The font size is taken from the full box, before the narrowing below.
    const float f = font_size_of(place.box.width, place.box.height);
    const float available = std::max(place.box.width - 3 * f, f);
    float legend = 1.5f;
    if (!sample.categories.empty()) {
      int rows = 1;
      float x = 0;
      for (const std::string& name : sample.categories) {
        const float text = chart::measure_text(name, chart::TextLook{std::nullopt, f, false}).width;
        const float item = (text + 1.2f * f) * 1.06f;
        // An item wider than the row stays alone on it, because x > 0 prevents an empty row before
        // it. With 100 available, items of 40, 50 and 30 fill 90, then the third opens row two.
        if (x > 0 && x + item > available) {
          ++rows;
          x = item;
        } else {
          x += item;
        }
      }
      // At font size 12 with two rows this is 6 + 36.72 + 7 = 49.72.
      legend = 0.5f * f + 1.53f * f * static_cast<float>(rows) + 7;
    }
    // Narrows the box to the height left above the legend. A 768 by 356.4 box with a legend of
    // 49.72 gives 305.18 + 3 = 308.18, and left moves by 229.91 to keep it centred; top and height
    // stay unchanged.
    const float side =
        std::min(place.box.width, std::max(place.box.height - legend - 1.5f, 20.0f) + 3);
    place.box.left += (place.box.width - side) / 2;
    place.box.width = side;
  }
  return place;
}

std::expected<GalleryInsertion, std::string> insert_gallery_chart(chart::ChartHost& host,
                                                                  std::string_view kind_name) {
  std::optional<chart::ChartData> sample = chart::gallery_sample(kind_name);
  if (!sample) return std::unexpected(chart::no_chart_text(kind_name));

  chart::HostResult<chart::SlideSetup> setup = host.slide_setup();
  if (!setup) return std::unexpected(std::move(setup.error()));

  ChartPlace place = choose_chart_box(*setup, *sample, [&](float width, float height) {
    return chart::chart_metrics(host, width, height).font_size;
  });

  chart::HostResult<chart::ThemePalette> colors = host.host_theme_colors();
  if (!colors) return std::unexpected(std::move(colors.error()));

  // The measured time covers sizes, layout, package and tag; reading the palette and pasting fall
  // outside it.
  const auto started = std::chrono::steady_clock::now();
  // Computed anew because the chosen box may have been narrowed after the font size was asked for.
  const chart::ChartMetrics sizes = chart::chart_metrics(host, place.box.width, place.box.height);
  const chart::Style style;
  const chart::ChartPlot plot = chart::layout_with_other(*sample, *colors, style, sizes);
  std::expected<std::string, std::string> package =
      chart::write_chart_package(*sample, plot, place.box.width, place.box.height);
  if (!package) return std::unexpected(std::move(package.error()));
  // Uses the same style as the layout above, so the stored tag describes the chart as drawn.
  const chart::Tag tag = chart::chart_facts(*sample, style);
  const std::string tag_json = chart::write_tag(tag);
  const auto packaged = std::chrono::steady_clock::now();

  chart::Bytes bytes(package->begin(), package->end());
  chart::HostResult<chart::PastedChart> pasted =
      host.paste_chart(bytes, place.box, place.placeholder, tag_json);
  if (!pasted) return std::unexpected(std::move(pasted.error()));

  // The frame and annotation steps need the id that paste_chart returned, so they can only follow
  // it.
  chart::HostResult<bool> frame = host.ensure_chart_frame(pasted->id);
  if (!frame) return std::unexpected(std::move(frame.error()));
  // The shapes drawn beside the chart (series names of a stacked sample) do not change the
  // answer.
  (void)chart::build_annotation_parts(host, pasted->id, *sample, tag.style);
  GalleryInsertion inserted;
  inserted.id = pasted->id;
  inserted.package_nanoseconds = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(packaged - started).count());
  return inserted;
}

}  // namespace corvella::windows
