// The chart engine's text measurer over the project's fonts, and the theme font names.
#include <fonts/fonts.h>

#include "bridge/dispatch.h"
#include "bridge/fonts.h"

namespace corvella::windows {
namespace {

chart::Measured measured(std::optional<float> value) {
  if (!value) return {};
  return {true, *value};
}

}  // namespace

chart::Measured BridgeTextMeasure::font_text_width(std::string_view text, std::string_view family,
                                                   float size, bool bold) const {
  return measured(fonts::font_text_width(text, family, size, bold));
}

chart::Measured BridgeTextMeasure::font_line_height(std::string_view family, float size,
                                                    bool bold) const {
  return measured(fonts::font_line_height(family, size, bold));
}

const BridgeTextMeasure& bridge_text_measure() {
  static const BridgeTextMeasure measure;
  return measure;
}

bool install_bridge_text_measure() {
  fonts::use_project_fonts();
  return chart::install_text_measure(&bridge_text_measure());
}

std::optional<std::string> theme_font_name(IDispatch* slide, ThemeFont font) {
  if (slide == nullptr) return std::nullopt;
  auto master = dispatch_get_object(slide, "Master");
  if (!master) return std::nullopt;
  auto theme = dispatch_get_object(master->get(), "Theme");
  if (!theme) return std::nullopt;
  auto scheme = dispatch_get_object(theme->get(), "ThemeFontScheme");
  if (!scheme) return std::nullopt;
  auto fonts =
      dispatch_get_object(scheme->get(), font == ThemeFont::major ? "MajorFont" : "MinorFont");
  if (!fonts) return std::nullopt;
  const Variant latin[] = {Variant::i4(1)};
  auto item = dispatch_call(fonts->get(), "Item", invoke_method, latin);
  if (!item) return std::nullopt;
  auto face = object_from_variant(std::move(*item));
  if (!face) return std::nullopt;
  auto name = dispatch_get_string(face->get(), "Name");
  if (!name) return std::nullopt;
  return std::move(*name);
}

}  // namespace corvella::windows
