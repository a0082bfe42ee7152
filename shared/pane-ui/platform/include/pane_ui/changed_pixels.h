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

// The same rectangle, found while `before` is brought up to `now` inside `within`: each row that
// differs is copied over as soon as it has been compared, while it is still in the cache, and a
// row that is alike is passed over after one comparison of the whole row. Afterwards the two
// agree inside `within`; outside it `before` is left as it was. A frame that moved the whole
// area (a view that follows its newest row) is read once this way, where finding the rectangle
// and then copying it read the changed rows twice.
std::optional<QRect> take_changed_pixels(std::span<const std::uint32_t> now,
                                         std::span<std::uint32_t> before, std::size_t width,
                                         QRect within);

}  // namespace pane_ui
