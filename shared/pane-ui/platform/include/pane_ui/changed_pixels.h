// Where two frames of one surface differ, for presenting only the changed part of a window.
#pragma once

#include <QRect>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace pane_ui {

// The smallest rectangle holding every pixel that differs between `now` and `before` (both
// `width` pixels a row, as many rows), looking only at `within` (the part that can have been
// repainted); nothing when that part is alike.
std::optional<QRect> changed_pixels(std::span<const std::uint32_t> now,
                                    std::span<const std::uint32_t> before, std::size_t width,
                                    QRect within);

}  // namespace pane_ui
