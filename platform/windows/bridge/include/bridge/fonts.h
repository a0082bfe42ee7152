// The bridge's side of text measurement: the chart engine's `TextMeasure` answered by the
// project's measurer (standin/fonts), and the name of a slide's theme font.
//
// The add-in installs `bridge_text_measure` into the chart engine's process-wide slot when it
// connects. The measurer holds nothing itself: faces and line heights are cached per thread by
// standin/fonts, so it may be used from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <chart/measure.h>
#include <oleauto/oleauto.h>

namespace corvella::windows {

class BridgeTextMeasure final : public chart::TextMeasure {
 public:
  chart::Measured font_text_width(std::string_view text, std::string_view family, float size,
                                  bool bold) const override;
  chart::Measured font_line_height(std::string_view family, float size, bool bold) const override;
};

// The process's one measurer.
const BridgeTextMeasure& bridge_text_measure();

// Applies the project's fonts and installs the measurer into the chart engine's slot; a second
// installation leaves the first. Answers whether this call installed it.
bool install_bridge_text_measure();

// Which theme font `theme_font_name` reads.
enum class ThemeFont { major, minor };

// The Latin name of the slide's theme heading (`MajorFont`) or body (`MinorFont`) font: the
// slide's `Master`, `Theme`, `ThemeFontScheme`, the member, `Item`(1), `Name`. Any failure on the
// way gives no name.
std::optional<std::string> theme_font_name(IDispatch* slide, ThemeFont font);

}  // namespace corvella::windows
