#include "slide_tools/color_tools.h"

#include <algorithm>
#include <array>

#include "bridge/object_model.h"
#include "bridge/shapes.h"
#include "slide_tools/neighbours.h"
#include "slide_tools/text_and_tables.h"

namespace corvella::windows {
namespace {

constexpr std::int32_t selection_is_text = 3;
constexpr std::int32_t color_is_rgb = 1;

DispatchResult<void> put_visible(IDispatch* format) {
  return dispatch_put(format, "Visible", Variant::i4(-1));
}

// Makes the object's format visible (and a fill solid) and writes the colour into its
// `ForeColor`.
DispatchResult<void> paint(IDispatch* object, core::ColorTarget target, const FormatColor& colour) {
  ComPtr<IDispatch> format;
  if (target == core::ColorTarget::text) {
    DispatchResult<ComPtr<IDispatch>> font = dispatch_get_object(object, "Font");
    if (!font) return std::unexpected(std::move(font.error()));
    DispatchResult<ComPtr<IDispatch>> fill = dispatch_get_object(font->get(), "Fill");
    if (!fill) return std::unexpected(std::move(fill.error()));
    format = std::move(*fill);
  } else {
    const std::string_view member = target == core::ColorTarget::line ? "Line" : "Fill";
    DispatchResult<ComPtr<IDispatch>> part = dispatch_get_object(object, member);
    if (!part) return std::unexpected(std::move(part.error()));
    format = std::move(*part);
  }
  if (auto done = put_visible(format.get()); !done) return done;
  // A fill that can't be made solid (a picture's, say) still takes the colour.
  if (target == core::ColorTarget::fill) (void)dispatch_call(format.get(), "Solid", invoke_method);
  DispatchResult<ComPtr<IDispatch>> fore = dispatch_get_object(format.get(), "ForeColor");
  if (!fore) return std::unexpected(std::move(fore.error()));
  return set_color_format(fore->get(), colour);
}

// The objects `cvColor` paints (shapes, or text ranges for the text), or none when the user was
// told there are none.
DispatchResult<std::optional<Objects>> color_objects(IDispatch* application,
                                                     core::ColorTarget target) {
  if (target != core::ColorTarget::text) {
    return require_selection(application, 1, core::select_shape_first_text);
  }
  DispatchResult<TextRanges> ranges = selected_text_ranges(application);
  if (!ranges) return std::unexpected(std::move(ranges.error()));
  if (ranges->empty()) {
    show_notice(core::select_text_text);
    return std::optional<Objects>();
  }
  return std::optional<Objects>(std::move(*ranges));
}

DispatchResult<FormatColor> resolve(IDispatch* application, const core::ColorChoice& choice) {
  if (const core::Rgb* rgb = std::get_if<core::Rgb>(&choice)) return FormatColor(*rgb);
  const core::ThemeChoice& theme = std::get<core::ThemeChoice>(choice);
  DispatchResult<core::ThemePalette> palette = slide_theme_colors(application);
  if (!palette) return std::unexpected(std::move(palette.error()));
  return FormatColor(ThemeBrightness{theme.slot, core::theme_choice_brightness(*palette, theme)});
}

// Snaps one colour format when it holds an RGB colour; answers whether it did.
DispatchResult<bool> snap(IDispatch* colour, const core::ThemePalette& palette) {
  DispatchResult<std::int32_t> type = dispatch_get_i32(colour, "Type");
  if (!type) return std::unexpected(std::move(type.error()));
  if (*type != color_is_rgb) return false;
  DispatchResult<std::int32_t> value = dispatch_get_i32(colour, "RGB");
  if (!value) return std::unexpected(std::move(value.error()));
  const core::Paint nearest = core::nearest_theme_color(core::rgb_from_number(*value), palette);
  const float brightness =
      core::theme_choice_brightness(palette, core::ThemeChoice{nearest.theme, nearest.row});
  if (auto done = set_theme_color(colour, nearest.theme, brightness); !done) {
    return std::unexpected(std::move(done.error()));
  }
  return true;
}

DispatchResult<ComPtr<IDispatch>> scheme_of_view(IDispatch* application) {
  DispatchResult<ComPtr<IDispatch>> window = dispatch_get_object(application, "ActiveWindow");
  if (!window) return window;
  DispatchResult<ComPtr<IDispatch>> view = dispatch_get_object(window->get(), "View");
  if (!view) return view;
  constexpr std::string_view slide_scheme[] = {"Slide", "ThemeColorScheme"};
  if (DispatchResult<ComPtr<IDispatch>> scheme = object_path(view->get(), slide_scheme)) {
    return scheme;
  }
  constexpr std::string_view master_scheme[] = {"ActivePresentation", "SlideMaster", "Theme",
                                                "ThemeColorScheme"};
  return object_path(application, master_scheme);
}

}  // namespace

DispatchResult<TextRanges> selected_text_ranges(IDispatch* application) {
  DispatchResult<ComPtr<IDispatch>> window = dispatch_get_object(application, "ActiveWindow");
  if (!window) return std::unexpected(std::move(window.error()));
  DispatchResult<ComPtr<IDispatch>> selection = dispatch_get_object(window->get(), "Selection");
  if (!selection) return std::unexpected(std::move(selection.error()));
  DispatchResult<std::int32_t> type = dispatch_get_i32(selection->get(), "Type");
  if (!type) return std::unexpected(std::move(type.error()));
  if (*type == selection_is_text) {
    DispatchResult<ComPtr<IDispatch>> range = dispatch_get_object(selection->get(), "TextRange2");
    if (!range) return std::unexpected(std::move(range.error()));
    return TextRanges{std::move(*range)};
  }
  DispatchResult<TextFrames> frames = selection_text_frames(application);
  if (!frames) return frames;
  ErrorSlot error;
  TextRanges ranges = text_ranges_of(*frames, error);
  if (error) return std::unexpected(std::move(*error));
  return ranges;
}

DispatchResult<core::ThemePalette> slide_theme_colors(IDispatch* application) {
  DispatchResult<ComPtr<IDispatch>> scheme = scheme_of_view(application);
  if (!scheme) return std::unexpected(std::move(scheme.error()));
  core::ThemePalette palette{};
  for (std::int32_t i = 1; i <= 10; ++i) {
    Variant index = Variant::i4(i);
    DispatchResult<Variant> colour =
        dispatch_call(scheme->get(), "Colors", invoke_get, {&index, 1});
    if (!colour) return std::unexpected(std::move(colour.error()));
    DispatchResult<ComPtr<IDispatch>> colour_object = object_from_variant(std::move(*colour));
    if (!colour_object) return std::unexpected(std::move(colour_object.error()));
    DispatchResult<std::int32_t> value = dispatch_get_i32(colour_object->get(), "RGB");
    if (!value) return std::unexpected(std::move(value.error()));
    palette[static_cast<std::size_t>(i - 1)] = core::rgb_from_number(*value);
  }
  return palette;
}

std::expected<core::ThemePalette, std::string> host_theme_colors(IDispatch* application) {
  DispatchResult<core::ThemePalette> palette = slide_theme_colors(application);
  if (!palette) return std::unexpected(powerpoint_error(std::move(palette.error())));
  return *palette;
}

DispatchResult<void> set_theme_color_brightness(IDispatch* color_format,
                                                const core::ThemeColorRef& ref, float brightness) {
  return set_theme_color(color_format, core::theme_ref_slot(ref), brightness);
}

DispatchResult<void> apply_color(IDispatch* application, core::ColorTarget target,
                                 const core::ColorChoice& choice) {
  // A command without a colour (neither "rgb" nor "theme") names slot 0, which no colour
  // format takes: refuse it before anything is read or changed.
  if (const auto* theme = std::get_if<core::ThemeChoice>(&choice);
      theme && !core::is_theme_slot(theme->slot)) {
    show_notice(core::choose_color_text);
    return {};
  }
  DispatchResult<std::optional<Objects>> objects = color_objects(application, target);
  if (!objects) return std::unexpected(std::move(objects.error()));
  if (!*objects) return {};
  DispatchResult<FormatColor> colour = resolve(application, choice);
  if (!colour) return std::unexpected(std::move(colour.error()));

  start_undo_entry(application);
  for (const ComPtr<IDispatch>& object : **objects) {
    if (auto done = paint(object.get(), target, *colour); !done) return done;
  }
  return {};
}

DispatchResult<void> snap_colors_to_theme(IDispatch* application) {
  DispatchResult<std::optional<Shapes>> shapes =
      require_selection(application, 1, core::select_snap_text);
  if (!shapes) return std::unexpected(std::move(shapes.error()));
  if (!*shapes) return {};
  DispatchResult<core::ThemePalette> palette = slide_theme_colors(application);
  if (!palette) return std::unexpected(std::move(palette.error()));

  start_undo_entry(application);
  std::uint64_t count = 0;
  for (const ComPtr<IDispatch>& shape : **shapes) {
    for (core::ColorTarget part :
         {core::ColorTarget::fill, core::ColorTarget::line, core::ColorTarget::text}) {
      DispatchResult<ColorFormats> colours = shape_color_formats(shape.get(), part);
      if (!colours) return std::unexpected(std::move(colours.error()));
      for (const ComPtr<IDispatch>& colour : *colours) {
        DispatchResult<bool> snapped = snap(colour.get(), *palette);
        if (!snapped) return std::unexpected(std::move(snapped.error()));
        if (*snapped) ++count;
      }
    }
  }
  show_notice(core::snapped_colors_text(count));
  return {};
}

DispatchResult<void> color_command(IDispatch* application, const core::ToolCommand& command) {
  return apply_color(application, core::color_target(command), core::color_choice(command));
}

DispatchResult<void> snap_colors_command(IDispatch* application, const core::ToolCommand&) {
  return snap_colors_to_theme(application);
}

}  // namespace corvella::windows
