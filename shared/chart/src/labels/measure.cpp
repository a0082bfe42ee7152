// Text sizes: the installed measurer when it can measure, else the character-class estimate.
#include "chart/measure.h"

#include <atomic>

#include "chart/metrics.h"

namespace chart {

namespace {

// Sizes label text by asking an installed measurer, or by adding up a width factor for each
// character. measure_text falls back to estimate_text when no measurer is installed, the font
// family does not resolve or the measurer reports no width. The estimate decodes UTF-8 one code
// point at a time and turns each into a share of the font size. The shared atomic pointer does not
// own the measurer, which has to outlive its use.
std::atomic<const TextMeasure*> installed{nullptr};

// The next code point of UTF-8 text; a malformed byte stands for itself.
char32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = lead < 0x80           ? 1
                       : (lead >> 5) == 0x6  ? 2
                       : (lead >> 4) == 0xE  ? 3
                       : (lead >> 3) == 0x1E ? 4
                                             : 1;
  if (i + length > text.size()) length = 1;
  // A byte that is not a continuation (10xxxxxx) cuts the length to 1, which also ends this loop,
  // so the next call resumes right after the lead.
  for (std::size_t k = 1; k < length; ++k)
    if ((byte(i + k) & 0xC0) != 0x80) length = 1;
  // The mask keeps the lead's payload bits: for C3 89 the length is 2, C3 & 1F gives 3, and 3 << 6
  // | 9 gives C9.
  char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k)
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  i += length;
  return cp;
}

// The Unicode uppercase letters of the scripts a label is likely to hold: Latin, Greek and
// Cyrillic, whose capitals are set wider than lower-case letters.
bool is_upper(char32_t c) {
  if (c >= U'A' && c <= U'Z') return true;
  // D7 is left out because it is the multiplication sign, not a letter.
  if ((c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xDE)) return true;
  // Latin Extended-A alternates capital and small letter in runs.
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c % 2 == 0;
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c % 2 == 1;
  if (c == 0x178) return true;
  if ((c >= 0x391 && c <= 0x3A1) || (c >= 0x3A3 && c <= 0x3AB) || c == 0x386 ||
      (c >= 0x388 && c <= 0x38F))
    return c != 0x38B && c != 0x38D;
  if (c >= 0x400 && c <= 0x42F) return true;
  return false;
}

double char_factor(char32_t c) {
  switch (c) {
    case U' ':
    case U'\'':
    case U',':
    case U'.':
      return 0.28;
    case U'(':
    case U')':
    case U'-':
      return 0.34;
    case U'%':
      return 0.85;
    default:
      break;
  }
  if (c >= U'0' && c <= U'9') return 0.55;
  if (is_upper(c)) return 0.65;
  return 0.52;
}

}  // namespace

bool install_text_measure(const TextMeasure* measure) {
  // The exchange succeeds only while the slot is null, so the first measurer stays and a later
  // install returns false.
  const TextMeasure* expected = nullptr;
  return installed.compare_exchange_strong(expected, measure);
}

const TextMeasure* installed_text_measure() {
  return installed.load();
}

const TextMeasure* replace_text_measure_for_testing(const TextMeasure* measure) {
  return installed.exchange(measure);
}

TextSize estimate_text(std::string_view text, const TextLook& look) {
  double sum = 0;
  for (std::size_t i = 0; i < text.size();)
    sum += char_factor(next_code_point(text, i));
  const double size = look.size;
  // A1 at size 10, not bold: 0.65 + 0.55 = 1.2, so the width is 3 + 12 = 15 and the height 14.4.
  const double width = 0.3 * size + sum * size * (look.bold ? 1.06 : 1.0);
  return {static_cast<float>(width), static_cast<float>(1.44 * size)};
}

TextSize measure_text(std::string_view text, const TextLook& look) {
  const TextMeasure* measure = installed_text_measure();
  if (!measure) return estimate_text(text, look);
  const std::optional<std::string> family = resolve_theme_font(look.family);
  const std::optional<std::string> default_family = resolve_theme_font(std::nullopt);
  if (!family) return estimate_text(text, look);
  const Measured advance = measure->font_text_width(text, *family, look.size, look.bold);
  if (!advance.measured) return estimate_text(text, look);
  float height = 1.44f * look.size;
  // Only the difference from the default family's line height counts, so the default family itself
  // keeps exactly 1.44 times the size.
  if (default_family) {
    const Measured own = measure->font_line_height(*family, look.size, look.bold);
    const Measured base = measure->font_line_height(*default_family, look.size, look.bold);
    if (own.measured && base.measured) height += own.value - base.value;
  }
  return {0.43f * look.size + advance.value, height};
}

}  // namespace chart
