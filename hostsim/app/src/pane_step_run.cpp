#include "pane_step_run.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "desktop/clipboard.h"
#include "desktop/desktop.h"
#include "desktop/image.h"
#include "desktop/input.h"
#include "hostsim/task_pane.h"
#include "oleauto/oleauto.h"

namespace hostsim_app {
namespace {

constexpr struct {
  const char* name;
  UINT key;
} step_keys[] = {{"Escape", VK_ESCAPE}, {"Return", VK_RETURN}, {"Enter", VK_RETURN},
                 {"Tab", VK_TAB},       {"Up", VK_UP},         {"Down", VK_DOWN},
                 {"Left", VK_LEFT},     {"Right", VK_RIGHT},   {"Home", VK_HOME},
                 {"End", VK_END},       {"Delete", VK_DELETE}, {"Backspace", VK_BACK},
                 {"Space", VK_SPACE}};

struct KeyStroke {
  UINT key = 0;
  bool shift = false;  // the character needs Shift on the keyboard
};

// The key of the US layout that types the character, with or without Shift; none when no key
// types it.
std::optional<KeyStroke> key_for_character(const std::u16string& character) {
  if (character.size() != 1) return std::nullopt;
  for (bool shift : {false, true}) {
    BYTE state[256] = {};
    if (shift) state[VK_SHIFT] = 0x80;
    for (UINT key = 0x20; key < 0xFF; ++key) {
      WCHAR typed[4] = {};
      const int count = ToUnicode(key, MapVirtualKeyW(key, MAPVK_VK_TO_VSC), state, typed, 4, 0);
      if (count == 1 && typed[0] == character[0]) return KeyStroke{key, shift};
    }
  }
  return std::nullopt;
}

std::optional<KeyStroke> stroke_for(const PaneStep& step) {
  for (const auto& known : step_keys) {
    if (step.key == known.name) return KeyStroke{known.key, false};
  }
  // A shortcut names its letter's key: Ctrl+C is the C key with Ctrl alone, as a user presses
  // it (Shift only when the step says Shift+).
  if ((step.ctrl || step.alt) && step.key.size() == 1 &&
      std::isalpha(static_cast<unsigned char>(step.key[0])) != 0) {
    return KeyStroke{static_cast<UINT>(std::toupper(static_cast<unsigned char>(step.key[0]))),
                     false};
  }
  return key_for_character(oleauto::to_utf16(step.key));
}

}  // namespace

PaneStepRunner::PaneStepRunner(HWND window, double scale, std::function<void(int ms)> let_time_pass)
    : window_(window), scale_(scale), let_time_pass_(std::move(let_time_pass)) {}

PaneStepRunner::~PaneStepRunner() = default;

POINT PaneStepRunner::screen_point(double x, double y) const {
  POINT point{static_cast<LONG>(std::lround(x * scale_)),
              static_cast<LONG>(std::lround(y * scale_))};
  ClientToScreen(window_, &point);
  return point;
}

// Keys and typed text go where the desktop sends them, to the focus window: the window takes the
// focus first, as a user's click on it would have given it.
void PaneStepRunner::give_focus() {
  if (GetFocus() != window_) SetFocus(window_);
}

bool press_step_key(const PaneStep& step, std::string_view option) {
  desktop::SimDesktop& desk = desktop::sim();
  const std::optional<KeyStroke> stroke = stroke_for(step);
  if (!stroke) {
    // A character of no key (an accented letter, say) is typed, as an input method gives it.
    if (step.ctrl || step.alt) {
      std::fprintf(stderr, "hostsim: %.*s: no key types %s\n", static_cast<int>(option.size()),
                   option.data(), step.key.c_str());
      return false;
    }
    desk.type_text(std::string_view(step.key));
    return true;
  }
  std::vector<UINT> held;
  if (step.ctrl) held.push_back(VK_CONTROL);
  if (step.alt) held.push_back(VK_MENU);
  if (step.shift || stroke->shift) held.push_back(VK_SHIFT);
  for (UINT modifier : held)
    desk.key(modifier, true);
  desk.key(stroke->key, true);
  desk.key(stroke->key, false);
  for (auto modifier = held.rbegin(); modifier != held.rend(); ++modifier)
    desk.key(*modifier, false);
  return true;
}

bool PaneStepRunner::press_key(const PaneStep& step) {
  give_focus();
  return press_step_key(step, "--pane-key");
}

// The text on the clipboard as another program copies it (Unicode text alone), then Ctrl+V.
bool PaneStepRunner::paste(const PaneStep& step) {
  const std::u16string text = oleauto::to_utf16(step.text);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
  if (block == nullptr) return false;
  auto* units = static_cast<char16_t*>(GlobalLock(block));
  std::copy(text.begin(), text.end(), units);
  units[text.size()] = u'\0';
  GlobalUnlock(block);
  if (OpenClipboard(nullptr) == FALSE) {
    GlobalFree(block);
    std::fprintf(stderr, "hostsim: --pane-paste: the clipboard is held by another program\n");
    return false;
  }
  EmptyClipboard();
  const bool set = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
  CloseClipboard();
  if (!set) {
    GlobalFree(block);
    return false;
  }
  give_focus();
  return press_step_key(PaneStep{.kind = PaneStep::Kind::key, .key = "V", .ctrl = true},
                        "--pane-paste");
}

// The key that types a character with AltGr on a German, Polish or Hungarian layout.
UINT altgr_key(char32_t c) {
  static constexpr struct {
    char32_t c;
    UINT key;
  } keys[] = {{U'@', 'Q'},        {U'\u20AC', 'E'}, {U'{', '7'},       {U'[', '8'},
              {U']', '9'},        {U'}', '0'},      {U'\\', VK_OEM_4}, {U'~', VK_OEM_PLUS},
              {U'|', VK_OEM_102}, {U'\u0105', 'A'}, {U'\u0107', 'C'},  {U'\u0119', 'E'},
              {U'\u0142', 'L'},   {U'\u0144', 'N'}, {U'\u00F3', 'O'},  {U'\u015B', 'S'},
              {U'\u017A', 'X'},   {U'\u017C', 'Z'}};
  for (const auto& known : keys) {
    if (known.c == c) return known.key;
  }
  return 0;
}

// Each character as Windows delivers an AltGr character: left Ctrl and right Alt go down, the
// character's key goes down, its WM_CHAR (two for a character beyond the first plane) follows,
// and the keys come up.
void PaneStepRunner::type_altgr(const PaneStep& step) {
  give_focus();
  desktop::SimDesktop& desk = desktop::sim();
  desk.key(VK_LCONTROL, true);
  desk.key(VK_RMENU, true);
  const std::u16string text = oleauto::to_utf16(step.text);
  for (std::size_t at = 0; at < text.size();) {
    const bool pair = at + 1 < text.size() && text[at] >= 0xD800 && text[at] <= 0xDBFF;
    const std::u16string_view character(text.data() + at, pair ? 2 : 1);
    const UINT key = pair ? 0 : altgr_key(character[0]);
    if (key != 0) desk.key(key, true);
    desk.type_text(character);
    if (key != 0) desk.key(key, false);
    at += character.size();
  }
  desk.key(VK_RMENU, false);
  desk.key(VK_LCONTROL, false);
}

bool PaneStepRunner::snap(const PaneStep& step) {
  RECT area{};
  GetWindowRect(window_, &area);
  const desktop::Image picture = desktop::sim().compose(area);
  if (auto written = desktop::write_png(picture, step.text); !written) {
    std::fprintf(stderr, "hostsim: --pane-snap: %s\n", written.error().c_str());
    return false;
  }
  std::printf("hostsim: pane snap (%dx%d) written to %s\n", picture.width, picture.height,
              step.text.c_str());
  return true;
}

// Dropped where the window's middle is: the pane takes files anywhere over it.
void PaneStepRunner::drop(const PaneStep& step) {
  RECT client{};
  GetClientRect(window_, &client);
  POINT middle{client.right / 2, client.bottom / 2};
  ClientToScreen(window_, &middle);
  const hostsim::DragResult result = hostsim::drag_files(middle, {step.text});
  if (!result.target_found) {
    std::printf("hostsim: pane drop: no drop target\n");
  } else if (result.drop_effect == DROPEFFECT_NONE) {
    std::printf("hostsim: pane drop refused\n");
  }
}

// A text dragged from another program, let go over the window's middle: the pane writes it at
// the composer's caret.
void PaneStepRunner::drop_text(const PaneStep& step) {
  RECT client{};
  GetClientRect(window_, &client);
  POINT middle{client.right / 2, client.bottom / 2};
  ClientToScreen(window_, &middle);
  const hostsim::DragResult result = hostsim::drag_text(middle, oleauto::to_utf16(step.text));
  if (!result.target_found) {
    std::printf("hostsim: pane text drop: no drop target\n");
  } else if (result.drop_effect == DROPEFFECT_NONE) {
    std::printf("hostsim: pane text drop refused\n");
  }
}

void PaneStepRunner::hold_drag(const PaneStep& step) {
  RECT client{};
  GetClientRect(window_, &client);
  POINT middle{client.right / 2, client.bottom / 2};
  ClientToScreen(window_, &middle);
  held_ = hostsim::HeldDrag::hold(middle, {step.text});
  if (!held_->result().target_found) {
    std::printf("hostsim: pane drag: no drop target\n");
  } else if (!held_->held()) {
    std::printf("hostsim: pane drag refused\n");
  }
}

bool PaneStepRunner::run(const PaneStep& step) {
  using Kind = PaneStep::Kind;
  desktop::SimDesktop& desk = desktop::sim();
  (void)desk.take_longest_handling();
  // The drag the step before held stays over the window through this step.
  std::unique_ptr<hostsim::HeldDrag> previous = std::move(held_);
  if (previous &&
      (step.kind == Kind::drop || step.kind == Kind::drop_text || step.kind == Kind::drag))
    previous->leave();
  bool done = true;
  switch (step.kind) {
    case Kind::click: {
      const LPARAM at = MAKELPARAM(static_cast<int>(std::lround(step.x * scale_)),
                                   static_cast<int>(std::lround(step.y * scale_)));
      SendMessageW(window_, WM_MOUSEMOVE, 0, at);
      SendMessageW(window_, WM_LBUTTONDOWN, MK_LBUTTON, at);
      SendMessageW(window_, WM_LBUTTONUP, 0, at);
      break;
    }
    case Kind::move:
      desk.mouse_move(screen_point(step.x, step.y));
      break;
    case Kind::wheel:
      desk.wheel(screen_point(step.x, step.y), step.notches * WHEEL_DELTA);
      break;
    case Kind::key:
      done = press_key(step);
      break;
    case Kind::type:
      give_focus();
      desk.type_text(std::string_view(step.text));
      break;
    case Kind::type_altgr:
      type_altgr(step);
      break;
    case Kind::paste:
      done = paste(step);
      break;
    case Kind::drop:
      drop(step);
      break;
    case Kind::drop_text:
      drop_text(step);
      break;
    case Kind::drag:
      hold_drag(step);
      break;
    case Kind::snap:
      done = snap(step);
      break;
    case Kind::raise:
      done = raise_ && raise_(step.text);
      if (!done) std::printf("hostsim: --pane-raise: no model picker in this window\n");
      break;
    case Kind::press:
    case Kind::pick:
    case Kind::browse:
    case Kind::wait:
      done = account_steps_ && account_steps_(step);
      if (!account_steps_)
        std::printf("hostsim: --pane-%s: only in the task pane\n",
                    step.kind == Kind::press    ? "press"
                    : step.kind == Kind::pick   ? "pick"
                    : step.kind == Kind::browse ? "browse"
                                                : "wait");
      break;
    case Kind::advance:
      break;
    case Kind::linger: {
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(step.ms);
      while (std::chrono::steady_clock::now() < until) {
        let_time_pass_(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      break;
    }
    case Kind::wait_file: {
      // The desktop's loop runs as it does between a person's inputs, until another program
      // made the file (an agent that says where it is so).
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      std::error_code error;
      while (!std::filesystem::exists(step.text, error) &&
             std::chrono::steady_clock::now() < until) {
        let_time_pass_(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      done = std::filesystem::exists(step.text, error);
      if (!done) std::printf("hostsim: pane file never made: %s\n", step.text.c_str());
      break;
    }
    case Kind::wait_idle:
      done = wait_idle_ && wait_idle_(step.ms);
      if (!wait_idle_) {
        std::printf("hostsim: --pane-wait-idle: no chat in this window\n");
      } else if (!done) {
        std::printf("hostsim: pane chat still busy after %d s\n", step.ms / 1000);
      }
      break;
    case Kind::reactivate:
      if (!reactivate_) {
        std::printf("hostsim: --pane-reactivate: only in the task pane\n");
        break;
      }
      if (HWND rebuilt = reactivate_(step.times); rebuilt != nullptr) {
        window_ = rebuilt;
        done = true;
      } else {
        std::printf("hostsim: --pane-reactivate: the pane control did not activate again\n");
      }
      break;
    case Kind::wait_chat:
      done = wait_chat_ && wait_chat_(step.text);
      if (!wait_chat_) {
        std::printf("hostsim: --pane-wait-chat: no chat in this window\n");
      } else if (!done) {
        std::printf("hostsim: pane chat never showed \"%s\" while it was waited for\n",
                    step.text.c_str());
      }
      break;
  }
  // Input is delivered and the window catches up with it; time steps are only time.
  let_time_pass_(step.kind == Kind::advance ? step.ms
                 : step.kind == Kind::snap || step.kind == Kind::wait_idle ||
                         step.kind == Kind::wait_chat || step.kind == Kind::wait_file ||
                         step.kind == Kind::linger
                     ? 0
                     : 20);
  if (previous) {
    previous->leave();
    let_time_pass_(20);
  }
  // A picture says itself where it went.
  if (done && step.kind != Kind::snap)
    std::printf("hostsim: %s\n", describe_pane_step(step).c_str());
  // How long one message held the pane's thread from its next frame while the step was given
  // and taken (a wait's: what came meanwhile).
  const auto held =
      std::chrono::duration_cast<std::chrono::milliseconds>(desk.take_longest_handling());
  if (print_holds_)
    std::printf("hostsim: pane thread held %lld ms at most by \"%s\"\n",
                static_cast<long long>(held.count()), describe_pane_step(step).c_str());
  return done;
}

}  // namespace hostsim_app
