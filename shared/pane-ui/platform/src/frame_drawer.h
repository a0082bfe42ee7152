// The thread a window thread's frames are drawn on (see frame_drawer.cpp).
#pragma once

#include <functional>

namespace pane_ui::detail {

// Keeps the calling thread's drawer while it lives (one a window).
class FrameDrawerHold {
 public:
  FrameDrawerHold();
  ~FrameDrawerHold();
  FrameDrawerHold(const FrameDrawerHold&) = delete;
  FrameDrawerHold& operator=(const FrameDrawerHold&) = delete;
};

// Runs `job` on the calling thread's drawer and returns when it is done; on the calling thread
// itself when no window holds a drawer.
void draw_frame(const std::function<void()>& job);

}  // namespace pane_ui::detail
