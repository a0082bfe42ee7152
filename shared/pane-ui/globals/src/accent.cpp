// The pane's accent colour: the platform's accent hue and chroma at the lightness of #0078D4,
// computed in OKLCh.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "pane_ui/globals.hpp"

namespace pane_ui {
namespace {

// It plays two roles: the result when the platform offers no usable accent, and the source of the
// lightness given to one that is usable.
const QColor default_accent(0x00, 0x78, 0xD4);

struct Lch {
  double l = 0.0;
  double c = 0.0;
  double h = 0.0;  // degrees, 0 to 360
};

double decode_srgb(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double encode_srgb(double v) {
  return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

Lch to_oklch(const QColor& color) {
  double r = decode_srgb(color.red() / 255.0);
  double g = decode_srgb(color.green() / 255.0);
  double b = decode_srgb(color.blue() / 255.0);
  double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  double lightness = 0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s;
  double a = 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s;
  double bb = 0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s;
  double chroma = std::hypot(a, bb);
  double hue = 0.0;
  // A grey has a and bb near zero, where atan2 would turn rounding noise into an arbitrary angle,
  // so the hue stays 0.
  if (chroma >= 0.00001) {
    hue = std::atan2(bb, a) * 180.0 / std::numbers::pi;
    if (hue < 0.0) hue += 360.0;
  }
  return Lch{lightness, chroma, hue};
}

// One channel from linear light to a byte: rounded half down, as the accent rule asks.
int to_byte(double linear) {
  // Keeping a strong chroma at another lightness can leave the sRGB range, so the channel is
  // clamped before scaling. A negative input takes encode_srgb's linear branch and never reaches
  // std::pow.
  double v = std::clamp(encode_srgb(linear), 0.0, 1.0) * 255.0;
  double whole = std::floor(v);
  // An exact half stays down: 127.5 gives 127, 127.6 gives 128.
  if (v - whole > 0.5) whole += 1.0;
  return std::clamp(static_cast<int>(whole), 0, 255);
}

// Undoes to_oklch step by step: polar to a and b, the cube in place of the cube root, then the
// inverse matrix. The result is always opaque.
QColor from_oklch(const Lch& lch) {
  double radians = lch.h * std::numbers::pi / 180.0;
  double a = lch.c * std::cos(radians);
  double b = lch.c * std::sin(radians);
  double l = lch.l + 0.3963377774 * a + 0.2158037573 * b;
  double m = lch.l - 0.1055613458 * a - 0.0638541728 * b;
  double s = lch.l - 0.0894841775 * a - 1.2914855480 * b;
  l = l * l * l;
  m = m * m * m;
  s = s * s * s;
  double red = 4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s;
  double green = -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s;
  double blue = -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s;
  return QColor(to_byte(red), to_byte(green), to_byte(blue));
}

}  // namespace

QColor pane_accent(const std::optional<QColor>& platform_accent) {
  // Full transparency counts as no accent. A partly transparent colour is used, but its alpha is
  // dropped in the conversion.
  if (!platform_accent || !platform_accent->isValid() || platform_accent->alpha() == 0) {
    return default_accent;
  }
  Lch reference = to_oklch(default_accent);
  Lch platform = to_oklch(*platform_accent);
  return from_oklch(
      Lch{.l = std::clamp(reference.l, 0.0, 1.0), .c = std::max(platform.c, 0.0), .h = platform.h});
}

}  // namespace pane_ui
