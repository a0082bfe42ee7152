// Where a document window is on the desktop: its frame, document area and slide pane windows,
// and how it shows its slide (see hostsim/frame_windows.h). The model's Window holds one.
#pragma once

#include <memory>

#include "desktop/desktop.h"
#include "hostsim/frame_windows.h"
#include "impl.h"

namespace hostsim::detail {

struct Screen {
  Screen() = default;
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;
  // Destroys the windows if they are still there.
  ~Screen();

  // The windows belong to this desktop and thread; they are only touched from there.
  desktop::Desktop* desktop = nullptr;
  DWORD thread = 0;
  FrameWindows windows;
  WindowView view;
  // A left press in the slide pane on a shape, until its release: where it was (pane pixels)
  // and whether it became a drag.
  struct Press {
    bool armed = false;
    POINT at{};
    bool dragging = false;
  } press;
};

// The slide pane's procedure: the user's presses, drags and double clicks on the slide, and its
// painting (slide_input.cpp). Its user data is the host.
LRESULT CALLBACK slide_pane_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// Makes the presentation's windows on the calling thread.
std::shared_ptr<Screen> open_screen(const Host::Impl& host, const Presentation& presentation);
// Destroys the windows of the presentation's document window.
void close_screen_of(Host::Impl& host, const Presentation& presentation);
void close_all_screens(Host::Impl& host);
// The frame's title after the presentation took a new name (SaveAs): "<name> - PowerPoint".
void retitle_screen_of(Host::Impl& host, const Presentation& presentation);
// Brings the presentation's frame to the top of the z-order.
void raise_screen_of(Host::Impl& host, const Presentation& presentation);

float points_to_screen_pixels(const Host::Impl& host, const Window& window, float points,
                              bool vertical);
std::int32_t view_type_of(const Window& window);

}  // namespace hostsim::detail
