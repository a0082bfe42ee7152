// A slide drawn as a picture, the way `Slide.Export(path, "PNG", width, height)` answers: a plain
// drawing of what the model holds, scaled from the slide's points to the asked pixels. The
// background is the theme's Light 1; each visible shape in z-order with its fill (colour and
// transparency), its outline (colour and weight), its text (the runs' faces through the
// project's font configuration, wrapped in the frame's margins, aligned and anchored as the frame
// says) and a picture's own PNG image; groups draw their members, lines and freeforms their
// strokes. Effects, gradients and pictures of other formats are not drawn.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "desktop/image.h"
#include "hostsim/model.h"

namespace hostsim {

// The largest picture side `Slide.Export` draws, in pixels.
inline constexpr std::int32_t max_picture_side = 8192;

// The PNG file's bytes of the slide drawn `width` x `height` pixels (1 to max_picture_side each),
// or why it can't be drawn.
std::expected<std::string, std::string> slide_png(const Slide& slide, std::int32_t width,
                                                  std::int32_t height);
// The same drawing as premultiplied pixels (the slide view paints it).
std::expected<desktop::Image, std::string> slide_image(const Slide& slide, std::int32_t width,
                                                       std::int32_t height);

}  // namespace hostsim
