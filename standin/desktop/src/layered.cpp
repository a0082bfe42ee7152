// UpdateLayeredWindowIndirect: a DIB section's pixels onto a layered window's surface, with the
// window moved and sized in the same call, and the journal and injected failures tests use.
#include <algorithm>
#include <cstring>

#include "desktop/desktop.h"
#include "desktop/layered.h"
#include "desktop/picture.h"
#include "sim_state.h"

namespace desktop {

// Plays a layered-window update in steps: UpdateLayeredWindowIndirect checks the request, records
// it in a journal, moves or sizes the window, then copies the DIB's pixels onto the window's
// surface. The journal and the armed failures live in the shared state, and each method here takes
// its mutex for the length of its own call. A failure armed by tests is applied when the update is
// recorded, before the window is touched, so a refused update changes nothing but the journal.
void SimDesktop::fail_layered_updates(std::uint32_t count, DWORD error, bool dirty_only) {
  std::lock_guard lock(state_->mutex);
  state_->layered_failures = {count, error, dirty_only};
}

// Hands over the journal and leaves it empty, so a second call gives only the updates recorded in
// between.
std::vector<SimDesktop::LayeredUpdate> SimDesktop::take_layered_updates() {
  std::lock_guard lock(state_->mutex);
  return std::exchange(state_->layered_updates, {});
}

DWORD SimDesktop::note_layered_update(const LayeredUpdate& update) {
  std::lock_guard lock(state_->mutex);
  auto& failures = state_->layered_failures;
  DWORD error = 0;
  // Only an update the setting applies to uses up a count: with count 2 and dirty_only set, an
  // update without a dirty rectangle passes and the count stays 2.
  if (failures.count > 0 && (!failures.dirty_only || update.dirty.has_value())) {
    --failures.count;
    error = failures.error;
  }
  LayeredUpdate noted = update;
  // Refused updates are journaled too, with done false. The entry is written before the move and
  // the copy, so done tells only whether an armed error was applied.
  noted.done = error == 0;
  state_->layered_updates.push_back(noted);
  return error;
}

// The area is in window coordinates, and window pixel (x, y) comes from DIB pixel (x + source.x, y
// + source.y). False means only that the window was not found.
bool SimDesktop::write_layered_pixels(HWND hwnd, const BitmapPixels& dib, POINT source, RECT area) {
  std::lock_guard lock(state_->mutex);
  State::Window* w = state_->find(hwnd);
  if (w == nullptr) return false;
  const std::int64_t dib_width = dib.width;
  const std::int64_t dib_height = dib.height < 0 ? -std::int64_t{dib.height} : dib.height;
  // Window columns and rows that exist in the window and come from inside the DIB.
  const std::int64_t left = std::max<std::int64_t>({0, area.left, -std::int64_t{source.x}});
  const std::int64_t top = std::max<std::int64_t>({0, area.top, -std::int64_t{source.y}});
  const std::int64_t right =
      std::min<std::int64_t>({w->surface.width, area.right, dib_width - source.x});
  const std::int64_t bottom =
      std::min<std::int64_t>({w->surface.height, area.bottom, dib_height - source.y});
  // Nothing left after clipping is a success with no pixels copied.
  if (left >= right || top >= bottom) return true;
  const bool top_down = dib.height < 0;
  for (std::int64_t y = top; y < bottom; ++y) {
    // A positive DIB height means the rows are stored bottom-up: at height 100 and source.y 0,
    // window row 0 reads stored row 99.
    const std::int64_t row = top_down ? y + source.y : dib_height - 1 - (y + source.y);
    const std::uint8_t* from =
        dib.bgra.data() + static_cast<std::size_t>((row * dib_width + left + source.x) * 4);
    std::memcpy(&w->surface.at(static_cast<int>(left), static_cast<int>(y)), from,
                static_cast<std::size_t>((right - left) * 4));
  }
  return true;
}

}  // namespace desktop

BOOL UpdateLayeredWindowIndirect(HWND hwnd, const UPDATELAYEREDWINDOWINFO* info) {
  // Only per-pixel alpha at full constant opacity is accepted, with no destination DC.
  if (info == nullptr || info->cbSize != sizeof(UPDATELAYEREDWINDOWINFO) ||
      info->dwFlags != ULW_ALPHA || info->pblend == nullptr ||
      info->pblend->BlendOp != AC_SRC_OVER || info->pblend->AlphaFormat != AC_SRC_ALPHA ||
      info->pblend->SourceConstantAlpha != 255 || info->hdcDst != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto& desk = desktop::sim();
  auto facts = desk.window_facts(hwnd);
  if (!facts) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if ((facts->ex_style & WS_EX_LAYERED) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const SIZE size = info->psize != nullptr ? *info->psize
                                           : SIZE{facts->rect.right - facts->rect.left,
                                                  facts->rect.bottom - facts->rect.top};
  const POINT source = info->pptSrc != nullptr ? *info->pptSrc : POINT{0, 0};
  desktop::SimDesktop::LayeredUpdate update;
  update.hwnd = hwnd;
  if (info->pptDst != nullptr) update.position = *info->pptDst;
  update.size = size;
  if (info->prcDirty != nullptr) update.dirty = *info->prcDirty;

  // The source rectangle must lie inside the DIB selected into the source DC.
  bool fits = false;
  const bool has_dib =
      desktop::detail::read_dc_bitmap(info->hdcSrc, [&](const desktop::BitmapPixels& dib) {
        const std::int64_t height = dib.height < 0 ? -std::int64_t{dib.height} : dib.height;
        // The sums are 64-bit so that large coordinates can't wrap. At DIB width 100, source.x 10
        // with cx 90 fits and cx 91 does not.
        fits = size.cx >= 0 && size.cy >= 0 && source.x >= 0 && source.y >= 0 &&
               std::int64_t{source.x} + size.cx <= dib.width &&
               std::int64_t{source.y} + size.cy <= height;
      });
  if (!has_dib || !fits) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (DWORD error = desk.note_layered_update(update); error != 0) {
    SetLastError(error);
    return FALSE;
  }
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
  if (info->pptDst == nullptr) flags |= SWP_NOMOVE;
  const bool moves = info->pptDst != nullptr &&
                     (info->pptDst->x != facts->rect.left || info->pptDst->y != facts->rect.top);
  const bool sizes = size.cx != facts->rect.right - facts->rect.left ||
                     size.cy != facts->rect.bottom - facts->rect.top;
  // The move comes before the copy because the copy is clipped to the surface's size at that
  // moment. An update that keeps place and size skips the call.
  if ((moves || sizes) &&
      !SetWindowPos(hwnd, nullptr, info->pptDst ? info->pptDst->x : 0,
                    info->pptDst ? info->pptDst->y : 0, size.cx, size.cy, flags)) {
    return FALSE;
  }
  const RECT area = info->prcDirty != nullptr ? *info->prcDirty : RECT{0, 0, size.cx, size.cy};
  bool written = false;
  desktop::detail::read_dc_bitmap(info->hdcSrc, [&](const desktop::BitmapPixels& dib) {
    written = desk.write_layered_pixels(hwnd, dib, source, area);
  });
  if (!written) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return TRUE;
}
