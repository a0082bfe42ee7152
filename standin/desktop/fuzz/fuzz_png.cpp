// Fuzz entry for reading pictures: any bytes must give a picture or an error, never a crash or
// an unbounded allocation, and a picture read must come back from its own PNG form with the
// same size and the same opaque and fully transparent pixels.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "desktop/image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto image = desktop::decode_png(std::span<const std::uint8_t>(data, size));
  if (!image) return 0;
  if (image->width <= 0 || image->height <= 0) std::abort();
  auto encoded = desktop::encode_png(*image);
  if (!encoded) std::abort();
  auto again = desktop::decode_png(*encoded);
  if (!again || again->width != image->width || again->height != image->height) std::abort();
  for (std::size_t i = 0; i < image->pixels.size(); ++i) {
    std::uint32_t alpha = image->pixels[i] >> 24;
    if ((alpha == 0 || alpha == 255) && again->pixels[i] != image->pixels[i]) std::abort();
  }
  return 0;
}
