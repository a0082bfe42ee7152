// Premultiplied pixels and their PNG form, through libpng's simplified interface (straight
// 8-bit BGRA rows; no setjmp in our code).
#include "desktop/image.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <cstring>

namespace desktop {

namespace {

// Pixels hold alpha at shift 24, red at 16, green at 8 and blue at 0.
std::uint8_t channel(std::uint32_t pixel, int shift) {
  return static_cast<std::uint8_t>((pixel >> shift) & 0xFF);
}

// Multiplies two 0..255 values as fractions of 255, with 127 added for rounding. For example, 200
// by 128 is 25727 / 255 = 100, and anything by 255 is unchanged.
std::uint32_t scale(std::uint32_t value, std::uint32_t by) {
  return (value * by + 127) / 255;
}

// Straight BGRA bytes of the image, rows top-down.
std::vector<std::uint8_t> straight_rows(const Image& image) {
  std::vector<std::uint8_t> bytes(image.pixels.size() * 4);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    Rgba c = straight(image.pixels[i]);
    bytes[i * 4 + 0] = c.b;
    bytes[i * 4 + 1] = c.g;
    bytes[i * 4 + 2] = c.r;
    bytes[i * 4 + 3] = c.a;
  }
  return bytes;
}

png_image header_for(const Image& image) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  // Has to match the byte order straight_rows produces.
  png.format = PNG_FORMAT_BGRA;
  return png;
}

std::string failure(const std::string& what, const png_image& png) {
  return what + ": " + (png.message[0] ? png.message : "libpng failed");
}

}  // namespace

std::uint32_t premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  return (std::uint32_t{a} << 24) | (scale(r, a) << 16) | (scale(g, a) << 8) | scale(b, a);
}

// Undoes premultiplied, but not exactly: 200 at alpha 128 is stored as 100 and comes back as 199.
// Alpha 0 returns all zeros, as the colour is lost and the division would be by zero. The cap at
// 255 covers pixels whose colour exceeds their alpha.
Rgba straight(std::uint32_t pixel) {
  std::uint32_t a = channel(pixel, 24);
  if (a == 0) return {};
  auto undo = [&](int shift) {
    std::uint32_t c = channel(pixel, shift);
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
  };
  return {undo(16), undo(8), undo(0), static_cast<std::uint8_t>(a)};
}

// Adds the source to what its alpha leaves of the destination, alpha channel included. Half red
// 0x80800000 over white keeps 127 of each channel and gives 0xFFFF7F7F.
std::uint32_t blend_over(std::uint32_t source, std::uint32_t destination) {
  std::uint32_t a = channel(source, 24);
  if (a == 255) return source;
  // Only a wholly zero source is skipped. One with alpha 0 but some colour goes through the loop
  // and adds that colour to the destination.
  if (a == 0 && (source & 0x00FFFFFF) == 0) return destination;
  std::uint32_t keep = 255 - a;
  std::uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    std::uint32_t c = channel(source, shift) + scale(channel(destination, shift), keep);
    out |= std::min<std::uint32_t>(c, 255) << shift;
  }
  return out;
}

std::expected<void, std::string> write_png(const Image& image, const std::filesystem::path& file) {
  // Encoding comes before opening, because O_TRUNC empties an existing file; a picture that cannot
  // be encoded leaves the old file as it was.
  auto encoded = encode_png(image);
  if (!encoded) return std::unexpected(file.string() + ": " + encoded.error());
  // A picture the program makes is the user's alone: a new file is made private (0600).
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  std::FILE* out = fd < 0 ? nullptr : ::fdopen(fd, "wb");
  if (out == nullptr) {
    // When fdopen fails the descriptor is still ours to close. Once it succeeds, fclose closes
    // both.
    if (fd >= 0) ::close(fd);
    return std::unexpected(file.string() + ": cannot be written");
  }
  bool written = std::fwrite(encoded->data(), 1, encoded->size(), out) == encoded->size();
  // Closing flushes buffered bytes, so a full disk may only show up here.
  if (std::fclose(out) != 0) written = false;
  if (!written) return std::unexpected(file.string() + ": cannot be written");
  return {};
}

std::expected<std::vector<std::uint8_t>, std::string> encode_png(const Image& image) {
  // libpng reads as many bytes as the header's width and height imply, so the pixel count has to
  // agree with them.
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height) {
    return std::unexpected(std::string("no picture to write"));
  }
  std::vector<std::uint8_t> rows = straight_rows(image);
  png_image png = header_for(image);
  png_alloc_size_t size = 0;
  // With a null buffer this call only works out the size needed; the second call writes the data.
  // The row stride of 0 means rows are packed without gaps.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, rows.data(), 0, nullptr)) {
    return std::unexpected(failure("PNG", png));
  }
  std::vector<std::uint8_t> bytes(size);
  if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, rows.data(), 0, nullptr)) {
    return std::unexpected(failure("PNG", png));
  }
  // The second call sets size to the bytes really written, so any excess is trimmed.
  bytes.resize(size);
  return bytes;
}

namespace {

// Finishes a read begun on `png`; `name` prefixes the errors.
std::expected<Image, std::string> finish_read(png_image& png, const std::string& name) {
  // Runs on the header alone, before memory for pixels is allocated. Widening to 64 bits first
  // keeps the product from overflowing.
  if (std::uint64_t{png.width} * png.height > max_png_pixels) {
    png_image_free(&png);
    return std::unexpected(name + ": the picture is too large");
  }
  // Asks libpng to convert whatever the file holds to 8-bit BGRA. It must be set before the buffer
  // is sized and the read finished, since both depend on it.
  png.format = PNG_FORMAT_BGRA;
  Image image(static_cast<int>(png.width), static_cast<int>(png.height));
  std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, bytes.data(), 0, nullptr)) {
    png_image_free(&png);
    return std::unexpected(failure(name, png));
  }
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    image.pixels[i] =
        premultiplied(bytes[i * 4 + 2], bytes[i * 4 + 1], bytes[i * 4 + 0], bytes[i * 4 + 3]);
  }
  return image;
}

// libpng needs the structure zeroed and its version set before a read begins.
png_image empty_header() {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  return png;
}

}  // namespace

std::expected<Image, std::string> read_png(const std::filesystem::path& file) {
  png_image png = empty_header();
  if (!png_image_begin_read_from_file(&png, file.c_str())) {
    return std::unexpected(failure(file.string(), png));
  }
  return finish_read(png, file.string());
}

std::expected<Image, std::string> decode_png(std::span<const std::uint8_t> bytes) {
  png_image png = empty_header();
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
    return std::unexpected(failure("PNG", png));
  }
  return finish_read(png, "PNG");
}

}  // namespace desktop
