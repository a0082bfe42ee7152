/*
 * Feeds mouse, wheel and keyboard input to a simulated desk and checks which window gets which
 * message with which parameters. An input call answers the window it was routed to and queues the
 * message; pumped() empties the journal, runs the queue and returns what the recording window
 * procedure noted. Messages that are sent at once, such as focus, capture and DPI changes, are
 * read with received(), which does not pump, so those tests clear the journal themselves. The
 * desk's clock is moved by hand, which makes double-click and hover times exact.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desk_fixture.h"

namespace desktop::testing {
namespace {

using InputTest = DeskTest;

TEST_F(InputTest, mouse_input_goes_to_the_window_the_platform_routes_it_to) {
  HWND back = top({0, 0, 200, 200});
  HWND front = top({100, 100, 300, 300});
  HWND kid = child(front, {10, 10, 60, 60});                  // (110, 110)-(160, 160) on the screen
  child(front, {70, 10, 90, 30}, 0);                          // hidden
  child(front, {10, 70, 60, 120}, WS_VISIBLE | WS_DISABLED);  // disabled
  top({0, 150, 50, 200}, WS_VISIBLE, WS_EX_LAYERED);          // all transparent
  HWND locked = top({400, 0, 500, 100}, WS_VISIBLE | WS_DISABLED);
  child(locked, {0, 0, 50, 50});
  HWND message_only = CreateWindowExW(0, u"Recording", u"", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr,
                                      nullptr, nullptr);
  ASSERT_NE(message_only, nullptr);
  struct Case {
    POINT at{};
    HWND expected;
    POINT client{};
  };
  // Client coordinates are the screen point less the window's origin: (150, 150) in kid is 150 -
  // 100 - 10 = 40 on both axes. (200, 99) misses back by one column and front, which begins at y
  // 100, by one row.
  std::vector<Case> cases = {
      {{50, 50}, back, {50, 50}},
      {{150, 150}, kid, {40, 40}},    // the child of the topmost window
      {{120, 105}, front, {20, 5}},   // beside the child
      {{175, 115}, front, {75, 15}},  // a hidden child is not there
      {{120, 180}, front, {20, 80}},  // a disabled child leaves it to its parent
      {{20, 170}, back, {20, 170}},   // through a transparent layered window
      {{450, 50}, nullptr, {}},       // a disabled top-level window swallows it
      {{410, 10}, nullptr, {}},       // and keeps it from its children
      {{1000, 1000}, nullptr, {}},
      {{199, 99}, back, {199, 99}},
      {{200, 99}, nullptr, {}},  // right edge excluded
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.at.x) + "," + std::to_string(c.at.y));
    journal().clear();
    EXPECT_EQ(desk.mouse_move(c.at), c.expected);
    // The query has to agree with the routing, also where no window is hit.
    EXPECT_EQ(WindowFromPoint(c.at), c.expected);
    if (c.expected == nullptr) continue;
    auto moves = pumped({WM_MOUSEMOVE});
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].hwnd, c.expected);
    EXPECT_EQ(GET_X_LPARAM(moves[0].lparam), c.client.x);
    EXPECT_EQ(GET_Y_LPARAM(moves[0].lparam), c.client.y);
  }

  // Capture takes everything, in its own client coordinates (negative ones included).
  SetCapture(kid);
  EXPECT_EQ(desk.mouse_move({50, 50}), kid);
  auto moves = pumped({WM_MOUSEMOVE});
  ASSERT_EQ(moves.size(), 1u);
  // kid begins at 110 on the screen and 50 - 110 = -60. GET_X_LPARAM keeps the sign; the plain low
  // word would read 65476.
  EXPECT_EQ(GET_X_LPARAM(moves[0].lparam), -60);
  // The point is over the disabled window, which would swallow it without the capture.
  EXPECT_EQ(desk.mouse_move({450, 50}), kid);
  ReleaseCapture();
  EXPECT_EQ(desk.mouse_move({50, 50}), back);
}

TEST_F(InputTest, buttons_carry_the_mouse_keys_and_a_second_press_may_be_a_double_click) {
  HWND dbl = top({0, 0, 100, 100}, WS_VISIBLE, 0, u"RecordingDbl");
  HWND plain = top({200, 0, 300, 100});
  struct Case {
    const char* name;
    HWND window;
    POINT first{}, second{};
    std::uint64_t wait_ms;
    UINT second_message;
  };
  // Each row after the first breaks one condition. 500 ms still pairs and 501 does not; 2 pixels
  // away still pairs and 3 does not, half the double-click width of 4 being 2.
  std::vector<Case> cases = {
      {"quick and near", dbl, {10, 10}, {12, 8}, 500, WM_LBUTTONDBLCLK},
      {"too late", dbl, {10, 10}, {10, 10}, 501, WM_LBUTTONDOWN},
      {"too far", dbl, {10, 10}, {13, 10}, 100, WM_LBUTTONDOWN},
      {"class without CS_DBLCLKS", plain, {210, 10}, {210, 10}, 100, WM_LBUTTONDOWN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desk.clock().advance(10000);  // forget earlier presses
    desk.click(c.first);
    desk.clock().advance(c.wait_ms);
    desk.mouse_button(c.second, MouseButton::left, true);
    desk.mouse_button(c.second, MouseButton::left, false);
    auto seen = pumped({WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK});
    // Press, release, second press, release: a double click replaces the second press and adds no
    // message.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].msg, WM_LBUTTONDOWN);
    EXPECT_EQ(seen[0].wparam, MK_LBUTTON);
    EXPECT_EQ(seen[1].msg, WM_LBUTTONUP);
    // The mouse keys are those held after the event, so a release of the only button carries none.
    EXPECT_EQ(seen[1].wparam, 0u);
    EXPECT_EQ(seen[2].msg, c.second_message);
    EXPECT_EQ(seen[2].hwnd, c.window);
  }
  // A third quick press starts over; another button never pairs with the left one.
  desk.clock().advance(10000);
  desk.click({10, 10});
  desk.click({10, 10});
  desk.click({10, 10});
  desk.click({10, 10}, MouseButton::right);
  // The third left press cannot pair with the second, which has already been used for a double
  // click. The right press comes at once and at the same place, yet counts as a first one.
  auto seen = pumped({WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN, WM_RBUTTONDBLCLK});
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].msg, WM_LBUTTONDOWN);
  EXPECT_EQ(seen[1].msg, WM_LBUTTONDBLCLK);
  EXPECT_EQ(seen[2].msg, WM_LBUTTONDOWN);
  EXPECT_EQ(seen[3].msg, WM_RBUTTONDOWN);

  desk.key(VK_SHIFT, true);
  // Longer than the double-click time, so this press does not pair with the right click above.
  desk.clock().advance(1000);
  desk.mouse_button({10, 10}, MouseButton::right, true);
  seen = pumped({WM_RBUTTONDOWN});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].wparam, MK_RBUTTON | MK_SHIFT);
}

TEST_F(InputTest, the_wheel_goes_under_the_point_with_screen_coordinates_and_climbs_to_parents) {
  HWND parent = top({100, 100, 300, 300});
  HWND kid = child(parent, {0, 0, 50, 50});
  EXPECT_EQ(desk.wheel({120, 130}, -240), kid);
  auto seen = pumped({WM_MOUSEWHEEL});
  ASSERT_EQ(seen.size(), 2u);  // the child's DefWindowProcW hands it to the parent
  EXPECT_EQ(seen[0].hwnd, kid);
  EXPECT_EQ(seen[1].hwnd, parent);
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(seen[0].wparam), -240);
  // The wheel carries screen coordinates; in kid's client coordinates the point would be (20, 30).
  EXPECT_EQ(GET_X_LPARAM(seen[0].lparam), 120);
  EXPECT_EQ(GET_Y_LPARAM(seen[0].lparam), 130);
  // The last argument makes it the horizontal wheel. The point is outside kid, so the parent gets
  // it directly, and having no parent itself passes it to no one: one message.
  desk.wheel({250, 250}, 120, true);
  EXPECT_EQ(pumped({WM_MOUSEHWHEEL}).size(), 1u);
}

TEST_F(InputTest, keys_go_to_the_focus_window_with_their_flags) {
  HWND a = top({0, 0, 100, 100});
  EXPECT_EQ(desk.key('A', true), nullptr);  // no focus: nowhere
  // Released again, so that A does not count as held in the cases below.
  desk.key('A', false);
  SetFocus(a);
  desk.pump();
  struct Case {
    UINT vk;
    bool down;
    UINT message;
    WPARAM wparam;
    // Repeat count in the low word, scan code in bits 16 to 23, then bit 24 for an extended key,
    // 29 for Alt held, 30 for a key that was already down and 31 for a release.
    DWORD lparam;
  };
  // The rows build on each other, since keys stay down between them. B has scan code 0x30: the
  // first press is 0x00300001, the repeat adds bit 30 and the release bits 30 and 31. Right Ctrl
  // arrives as VK_CONTROL and is told apart by bit 24. While Alt is down F becomes a system key
  // with bit 29; F10 is a system key without Alt, so its bit 29 stays clear.
  std::vector<Case> cases = {
      {'B', true, WM_KEYDOWN, 'B', 0x00300001},
      {'B', true, WM_KEYDOWN, 'B', 0x40300001},  // a repeat
      {'B', false, WM_KEYUP, 'B', 0xC0300001},
      {VK_RCONTROL, true, WM_KEYDOWN, VK_CONTROL, 0x011D0001},
      {VK_RCONTROL, false, WM_KEYUP, VK_CONTROL, 0xC11D0001},
      {VK_MENU, true, WM_SYSKEYDOWN, VK_MENU, 0x20380001},
      {'F', true, WM_SYSKEYDOWN, 'F', 0x20210001},
      {'F', false, WM_SYSKEYUP, 'F', 0xE0210001},
      {VK_MENU, false, WM_SYSKEYUP, VK_MENU, 0xC0380001},
      {VK_F10, true, WM_SYSKEYDOWN, VK_F10, 0x00440001},
      {VK_LEFT, true, WM_KEYDOWN, VK_LEFT, 0x014B0001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vk);
    EXPECT_EQ(desk.key(c.vk, c.down), a);
    auto seen = pumped({WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].msg, c.message);
    EXPECT_EQ(seen[0].wparam, c.wparam);
    // LPARAM is wider than 32 bits on a 64-bit build; the cast compares just the 32 that carry the
    // flags.
    EXPECT_EQ(static_cast<DWORD>(seen[0].lparam), c.lparam);
  }
}

TEST_F(InputTest, the_thread_key_state_follows_the_messages_taken_and_the_async_state_the_input) {
  HWND a = top({0, 0, 100, 100});
  SetFocus(a);
  desk.key(VK_RSHIFT, true);
  desk.key(VK_CAPITAL, true);
  desk.key(VK_CAPITAL, false);
  EXPECT_EQ(GetKeyState(VK_SHIFT), 0);  // nothing taken yet
  // The asynchronous state knows the key as soon as the input is made, before a message is taken.
  EXPECT_EQ(GetAsyncKeyState(VK_SHIFT) & 0x8000, 0x8000);
  EXPECT_EQ(GetAsyncKeyState(VK_RSHIFT), static_cast<SHORT>(0x8001));  // pressed since
  // Bit 0 says the key was pressed since the last call for it. The read above used it up, which
  // leaves only the down bit.
  EXPECT_EQ(GetAsyncKeyState(VK_RSHIFT), static_cast<SHORT>(0x8000));
  desk.pump();
  // The down bit is the sign bit of a SHORT, so a key that is down reads as negative.
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);
  EXPECT_LT(GetKeyState(VK_RSHIFT), 0);
  EXPECT_EQ(GetKeyState(VK_LSHIFT) & 0x8000, 0);
  EXPECT_EQ(GetKeyState(VK_CAPITAL), 1);  // up, toggled
  BYTE keys[256];
  ASSERT_TRUE(GetKeyboardState(keys));
  // In the byte table the same facts are 0x80 for down and 0x01 for toggled.
  EXPECT_EQ(keys[VK_SHIFT] & 0x80, 0x80);
  EXPECT_EQ(keys[VK_CAPITAL], 0x01);

  desk.key(VK_LSHIFT, true);
  desk.key(VK_RSHIFT, false);
  desk.pump();
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);  // the left one holds it down
  desk.key(VK_LSHIFT, false);
  desk.click({5, 5});
  desk.pump();
  EXPECT_EQ(GetKeyState(VK_SHIFT) & 0x8000, 0);
  EXPECT_EQ(GetKeyState(VK_LBUTTON) & 0x8000, 0);

  keys[VK_CONTROL] = 0x80;
  // Replaces the thread's whole table without any input; GetKeyState reads Ctrl as down from it.
  SetKeyboardState(keys);
  EXPECT_LT(GetKeyState(VK_CONTROL), 0);
}

TEST_F(InputTest, translated_key_presses_type_characters_after_them) {
  HWND a = top({0, 0, 100, 100});
  SetFocus(a);
  desk.key(VK_SHIFT, true);
  desk.key('A', true);  // 'A'
  desk.key('A', false);
  desk.key(VK_SHIFT, false);
  desk.key('1', true);        // '1'
  desk.key(VK_RETURN, true);  // U+000D
  desk.key(VK_LEFT, true);    // nothing
  desk.key(VK_MENU, true);
  desk.key('X', true);  // WM_SYSCHAR 'x'
  // Key releases are not asked for, so the list holds presses and characters alone.
  auto seen = pumped({WM_KEYDOWN, WM_CHAR, WM_SYSKEYDOWN, WM_SYSCHAR});
  std::vector<std::pair<UINT, WPARAM>> got;
  for (const auto& r : seen)
    got.emplace_back(r.msg, r.wparam);
  // Each character follows its own key press directly. Shift gives a capital A; it is up again by
  // the time of X, so Alt with X gives a small x as WM_SYSCHAR. Shift, the arrow and Alt type
  // nothing.
  std::vector<std::pair<UINT, WPARAM>> expected = {
      {WM_KEYDOWN, VK_SHIFT},   {WM_KEYDOWN, 'A'},       {WM_CHAR, 'A'},   {WM_KEYDOWN, '1'},
      {WM_CHAR, '1'},           {WM_KEYDOWN, VK_RETURN}, {WM_CHAR, 0x0D},  {WM_KEYDOWN, VK_LEFT},
      {WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYDOWN, 'X'},    {WM_SYSCHAR, 'x'}};
  EXPECT_EQ(got, expected);

  MSG up{};
  up.message = WM_KEYUP;
  // A key release types nothing but is still a key message, and the answer is true for those.
  // WM_APP is not one.
  EXPECT_TRUE(TranslateMessage(&up));
  up.message = WM_APP;
  EXPECT_FALSE(TranslateMessage(&up));
}

TEST_F(InputTest, typed_text_arrives_as_utf16_units) {
  HWND a = top({0, 0, 100, 100});
  EXPECT_EQ(desk.type_text(std::string_view("x")), nullptr);
  SetFocus(a);
  desk.pump();
  EXPECT_EQ(desk.type_text(std::string_view("h\xC3\xA9\xF0\x9F\x98\x80")), a);  // h é 😀
  auto seen = pumped({WM_CHAR});
  std::vector<WPARAM> units;
  for (const auto& r : seen)
    units.push_back(r.wparam);
  // U+00E9 fits one unit. U+1F600 needs a surrogate pair: less 0x10000 it is 0xF600, whose upper
  // ten bits, 0x3D, go on 0xD800 and whose lower ten, 0x200, on 0xDC00.
  EXPECT_EQ(units, (std::vector<WPARAM>{u'h', 0xE9, 0xD83D, 0xDE00}));
}

TEST_F(InputTest, the_focus_moving_to_another_top_level_window_moves_the_activation) {
  HWND a = top({0, 0, 100, 100});
  HWND b = top({200, 0, 300, 100});
  HWND inner = child(b, {0, 0, 10, 10});
  SetFocus(a);
  journal().clear();
  // The focus goes to a child, but the activation to the top-level window around it, which is why
  // b and not inner appears in the messages.
  SetFocus(inner);
  SetFocus(b);  // within the same top-level window: no activation change
  auto seen = received({WM_ACTIVATE});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].hwnd, a);
  EXPECT_EQ(seen[0].wparam, 0u);  // WA_INACTIVE
  // lparam names the other side of the change: the window gaining the activation here, the one
  // losing it below.
  EXPECT_EQ(seen[0].lparam, reinterpret_cast<LPARAM>(b));
  EXPECT_EQ(seen[1].hwnd, b);
  EXPECT_EQ(seen[1].wparam, 1u);  // WA_ACTIVE
  EXPECT_EQ(seen[1].lparam, reinterpret_cast<LPARAM>(a));
  EXPECT_EQ(GetActiveWindow(), b);
}

TEST_F(InputTest, focus_and_capture_tell_the_windows_that_lose_and_gain_them) {
  HWND a = top({0, 0, 100, 100});
  HWND b = top({200, 0, 300, 100});
  journal().clear();
  EXPECT_EQ(SetFocus(a), nullptr);
  EXPECT_EQ(SetFocus(b), a);
  EXPECT_EQ(SetFocus(b), b);  // nothing changes
  EXPECT_EQ(GetFocus(), b);
  auto seen = received({WM_SETFOCUS, WM_KILLFOCUS});
  // a gains the focus, a loses it to b, b gains it from a. The repeated SetFocus(b) adds nothing.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].msg, WM_SETFOCUS);
  EXPECT_EQ(seen[1].msg, WM_KILLFOCUS);
  EXPECT_EQ(seen[1].hwnd, a);
  EXPECT_EQ(seen[1].wparam, reinterpret_cast<WPARAM>(b));
  EXPECT_EQ(seen[2].hwnd, b);
  EXPECT_EQ(seen[2].wparam, reinterpret_cast<WPARAM>(a));

  EnableWindow(a, FALSE);
  // A disabled window cannot take the focus; the answer is null although b keeps it.
  EXPECT_EQ(SetFocus(a), nullptr);
  EXPECT_EQ(GetFocus(), b);  // refused
  EXPECT_FALSE(IsWindowEnabled(a));
  EXPECT_TRUE(EnableWindow(a, TRUE));  // it was disabled

  journal().clear();
  EXPECT_EQ(SetCapture(a), nullptr);
  EXPECT_EQ(SetCapture(b), a);
  EXPECT_TRUE(ReleaseCapture());
  EXPECT_EQ(GetCapture(), nullptr);
  seen = received({WM_CAPTURECHANGED});
  // Taking the capture when nobody held it tells no one. Then a hears that b took it, and b hears
  // of the release with no successor, so its lparam is 0.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].hwnd, a);
  EXPECT_EQ(seen[0].lparam, reinterpret_cast<LPARAM>(b));
  EXPECT_EQ(seen[1].hwnd, b);
  EXPECT_EQ(seen[1].lparam, 0);

  // Disabling or destroying the focus or capture window takes them away.
  SetFocus(b);
  SetCapture(b);
  EnableWindow(b, FALSE);
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_EQ(GetCapture(), nullptr);
  SetFocus(a);
  SetCapture(a);
  DestroyWindow(a);
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(InputTest, activating_a_window_makes_its_top_level_window_the_foreground) {
  HWND menu = top({0, 0, 100, 100});
  HWND frame = top({200, 0, 400, 200});
  HWND view = child(frame, {10, 10, 100, 100});
  SetFocus(view);
  EXPECT_EQ(GetActiveWindow(), frame);
  EXPECT_EQ(SetActiveWindow(menu), frame);
  EXPECT_EQ(GetActiveWindow(), menu);
  // menu has no focus inside it, so activating it moves the focus to it as well.
  EXPECT_EQ(GetFocus(), menu);
  // Activating the window that holds the focus inside it leaves the focus where it is.
  SetFocus(view);
  EXPECT_EQ(SetActiveWindow(frame), frame);
  EXPECT_EQ(GetFocus(), view);
  // A handle that is no window is refused and the active window stays.
  EXPECT_EQ(SetActiveWindow(reinterpret_cast<HWND>(0x7777)), nullptr);
  EXPECT_EQ(GetActiveWindow(), frame);
}

TEST_F(InputTest, tracking_posts_leave_when_the_pointer_goes_and_hover_when_it_rests) {
  HWND a = top({0, 0, 100, 100});
  HWND b = top({200, 0, 300, 100});
  desk.mouse_move({10, 10});
  TRACKMOUSEEVENT track{};
  track.cbSize = sizeof track;
  track.dwFlags = TME_LEAVE | TME_HOVER;
  track.hwndTrack = a;
  track.dwHoverTime = 100;
  ASSERT_TRUE(TrackMouseEvent(&track));
  TRACKMOUSEEVENT query{};
  query.cbSize = sizeof query;
  // TME_QUERY starts nothing; it fills the structure with the request now in force.
  query.dwFlags = TME_QUERY;
  TrackMouseEvent(&query);
  EXPECT_EQ(query.hwndTrack, a);
  EXPECT_EQ(query.dwFlags, TME_LEAVE | TME_HOVER);

  desk.advance(60);
  desk.mouse_move({12, 11});  // within the hover rectangle: the wait goes on
  EXPECT_TRUE(pumped({WM_MOUSEHOVER}).empty());
  // 60 ms before the small move and 40 after it make up the 100 asked for. Had the move restarted
  // the wait, the hover would not be due yet.
  desk.clock().advance(40);
  auto hover = pumped({WM_MOUSEHOVER});
  ASSERT_EQ(hover.size(), 1u);
  // The message carries where the pointer rests now, not where the wait began.
  EXPECT_EQ(GET_X_LPARAM(hover[0].lparam), 12);
  desk.clock().advance(500);
  EXPECT_TRUE(pumped({WM_MOUSEHOVER}).empty());  // once

  desk.mouse_move({250, 50});
  auto leave = pumped({WM_MOUSELEAVE, WM_MOUSEMOVE});
  // One move gives both messages: a hears that the pointer has left before b hears that it has
  // come.
  ASSERT_EQ(leave.size(), 2u);
  EXPECT_EQ(leave[0].msg, WM_MOUSELEAVE);
  EXPECT_EQ(leave[0].hwnd, a);
  EXPECT_EQ(leave[1].hwnd, b);
  desk.mouse_move({10, 10});
  EXPECT_TRUE(pumped({WM_MOUSELEAVE}).empty());  // tracking ended

  // Asking for a window the pointer is not over answers at once.
  track.dwFlags = TME_LEAVE;
  track.hwndTrack = b;
  TrackMouseEvent(&track);
  leave = pumped({WM_MOUSELEAVE});
  ASSERT_EQ(leave.size(), 1u);
  EXPECT_EQ(leave[0].hwnd, b);

  track.hwndTrack = a;
  TrackMouseEvent(&track);
  // TME_CANCEL takes back the request named by the other flags, so moving away afterwards posts
  // nothing.
  track.dwFlags = TME_LEAVE | TME_CANCEL;
  TrackMouseEvent(&track);
  desk.mouse_move({250, 50});
  EXPECT_TRUE(pumped({WM_MOUSELEAVE}).empty());
}

TEST_F(InputTest, set_cursor_goes_to_the_window_under_the_pointer_and_its_parents_first) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = recording_proc;
  wc.lpszClassName = u"Beam";
  wc.hCursor = LoadCursorW(nullptr, IDC_IBEAM);
  RegisterClassExW(&wc);
  HWND parent = top({0, 0, 100, 100});
  HWND field = child(parent, {10, 10, 50, 50}, WS_VISIBLE, u"Beam");
  desk.mouse_move({20, 20});
  auto seen = pumped({WM_SETCURSOR, WM_MOUSEMOVE});
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].hwnd, field);
  EXPECT_EQ(seen[1].hwnd, parent);  // DefWindowProcW asks the parent first
  // wparam keeps naming the window under the pointer, even when the message goes to a parent.
  EXPECT_EQ(seen[1].wparam, reinterpret_cast<WPARAM>(field));
  // The low word is the hit-test result and the high word the mouse message that caused the
  // question.
  EXPECT_EQ(LOWORD(static_cast<DWORD_PTR>(seen[0].lparam)), HTCLIENT);
  EXPECT_EQ(HIWORD(static_cast<DWORD_PTR>(seen[0].lparam)), WM_MOUSEMOVE);
  EXPECT_EQ(seen[2].msg, WM_MOUSEMOVE);
  // 32513 is IDC_IBEAM, the cursor of the field's class. The parent's class has none, so asking it
  // first does not change the result.
  EXPECT_EQ(desk.cursor_id(), 32513);

  SetCursor(LoadCursorW(nullptr, IDC_HAND));
  EXPECT_EQ(cursor_resource_id(GetCursor()), 32649);
  // System cursors are shared: loading one again gives the same handle.
  EXPECT_EQ(LoadCursorW(nullptr, IDC_ARROW), LoadCursorW(nullptr, IDC_ARROW));
  EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(1)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);

  SetCapture(parent);  // no WM_SETCURSOR while captured
  desk.mouse_move({21, 20});
  EXPECT_TRUE(pumped({WM_SETCURSOR}).empty());
}

TEST_F(InputTest, a_monitor_dpi_change_reaches_per_monitor_windows_and_their_children) {
  // Static, because a lambda must capture nothing to serve as a window procedure.
  static RECT suggested{};
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = [](HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) -> LRESULT {
    // Copied while the message is handled, since the journal keeps just the pointer's value and
    // not the rectangle behind it.
    if (msg == WM_DPICHANGED) suggested = *reinterpret_cast<const RECT*>(lparam);
    return recording_proc(hwnd, msg, wparam, lparam);
  };
  wc.lpszClassName = u"Frame";
  RegisterClassExW(&wc);
  // A window takes its awareness from the thread that creates it, so the context is switched
  // before the frame and its children are made and set back before the system-aware window.
  SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  HWND frame = top({0, 0, 200, 100}, WS_VISIBLE, 0, u"Frame");
  HWND pane = child(frame, {0, 0, 50, 50});
  HWND inner = child(pane, {0, 0, 10, 10});
  SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_SYSTEM_AWARE);
  HWND system = top({0, 0, 10, 10});
  journal().clear();
  desk.set_monitor_dpi(desk.primary_monitor(), 144);
  std::vector<std::pair<HWND, UINT>> got;
  for (const auto& r :
       received({WM_DPICHANGED, WM_DPICHANGED_BEFOREPARENT, WM_DPICHANGED_AFTERPARENT})) {
    got.emplace_back(r.hwnd, r.msg);
    if (r.msg == WM_DPICHANGED) {
      EXPECT_EQ(LOWORD(r.wparam), 144);
    }
  }
  // The suggested size grows with the DPI: 144 / 96 = 1.5 makes 200 by 100 into 300 by 150.
  EXPECT_EQ(suggested, (RECT{0, 0, 300, 150}));
  // Both descendants are told before the frame and again after it, pane ahead of inner each time.
  // The system-aware window gets none of these and keeps 96.
  std::vector<std::pair<HWND, UINT>> expected = {{pane, WM_DPICHANGED_BEFOREPARENT},
                                                 {inner, WM_DPICHANGED_BEFOREPARENT},
                                                 {frame, WM_DPICHANGED},
                                                 {pane, WM_DPICHANGED_AFTERPARENT},
                                                 {inner, WM_DPICHANGED_AFTERPARENT}};
  EXPECT_EQ(got, expected);
  EXPECT_EQ(GetDpiForWindow(pane), 144u);
  EXPECT_EQ(GetDpiForWindow(system), 96u);
  journal().clear();
  desk.set_monitor_dpi(desk.primary_monitor(), 144);  // no change: no messages
  EXPECT_TRUE(journal().empty());
}

TEST_F(InputTest, system_metrics_answer_the_screen_and_the_double_click_rectangle) {
  // The second monitor stands to the right of the first and is 1200 high. The virtual screen spans
  // both, 3840 by 1200, while SM_CXSCREEN still answers for the primary one.
  desk.add_monitor({1920, 0, 3840, 1200}, 96);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
  EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 3840);
  EXPECT_EQ(GetSystemMetrics(SM_CYVIRTUALSCREEN), 1200);
  EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
  // The width is that of the whole rectangle around the first press, so a second one may be 2
  // pixels off to either side.
  EXPECT_EQ(GetSystemMetrics(SM_CXDOUBLECLK), 4);
  EXPECT_EQ(GetDoubleClickTime(), 500u);
  SetDoubleClickTime(200);
  EXPECT_EQ(GetDoubleClickTime(), 200u);
}

}  // namespace
}  // namespace desktop::testing
