// Pixel images as the desktop keeps them (window surfaces, the composed screen) and their PNG
// form.
//
// Pixels are premultiplied BGRA in one 32-bit word each, 0xAARRGGBB (so the bytes in memory are
// blue, green, red, alpha), rows top-down. PNG files hold straight (not premultiplied) 8-bit
// RGBA: writing divides the colour by alpha, reading multiplies it back, so a round trip keeps
// opaque and fully transparent pixels exactly and the others to within rounding.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace desktop {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // width * height, rows top-down

  Image() = default;
  Image(int w, int h, std::uint32_t fill = 0)
      : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, fill) {}
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  std::uint32_t& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
  bool operator==(const Image&) const = default;
};

// Premultiplied 0xAARRGGBB from straight components, and back.
std::uint32_t premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Rgba&) const = default;
};
Rgba straight(std::uint32_t pixel);

// `source` over `destination`, both premultiplied.
std::uint32_t blend_over(std::uint32_t source, std::uint32_t destination);

// Errors name the file and libpng's message. Pictures of more than max_png_pixels are refused
// before anything is allocated for them.
inline constexpr std::uint64_t max_png_pixels = std::uint64_t{1} << 24;
std::expected<void, std::string> write_png(const Image& image, const std::filesystem::path& file);
std::expected<std::vector<std::uint8_t>, std::string> encode_png(const Image& image);
std::expected<Image, std::string> read_png(const std::filesystem::path& file);
std::expected<Image, std::string> decode_png(std::span<const std::uint8_t> bytes);

}  // namespace desktop
