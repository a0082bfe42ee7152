// Text measurement for chart labels.
//
// The host side installs one `TextMeasure` for the process when it starts; `measure_text` uses
// it when it can measure and otherwise estimates the size from the characters of the text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace chart {

struct Measured {
  bool measured = false;
  float value = 0;  // points; meaningless unless measured
};

// The platform's text measurer. Both operations may answer not measured.
class TextMeasure {
 public:
  virtual ~TextMeasure() = default;
  virtual Measured font_text_width(std::string_view text, std::string_view family, float size,
                                   bool bold) const = 0;
  virtual Measured font_line_height(std::string_view family, float size, bool bold) const = 0;
};

// Installs the process's measurer; the first installation stays (later ones are ignored, and
// false is answered). The measurer must outlive every later `measure_text`.
bool install_text_measure(const TextMeasure* measure);
// The installed measurer, or none.
const TextMeasure* installed_text_measure();

// For tests: replaces the installed measurer (none removes it) and answers the previous one.
const TextMeasure* replace_text_measure_for_testing(const TextMeasure* measure);

// How a label text is written: its font family (possibly a theme font reference such as
// "+mn-lt"; none is the theme's body font), size in points and weight.
struct TextLook {
  std::optional<std::string> family;
  float size = 10;
  bool bold = false;
  bool operator==(const TextLook&) const = default;
};

struct TextSize {
  float width = 0;
  float height = 0;
  bool operator==(const TextSize&) const = default;
};

// The width and height in points of a one-line text.
TextSize measure_text(std::string_view text, const TextLook& look);
// The character-class estimate alone.
TextSize estimate_text(std::string_view text, const TextLook& look);

}  // namespace chart
