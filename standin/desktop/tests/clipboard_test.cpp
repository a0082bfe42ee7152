/*
 * Runs the global memory and clipboard calls against the simulated desktop and checks results,
 * last errors and ownership. Text goes on through text_block, which builds a block for the
 * clipboard to take over, and is read back through clipboard_text, which opens and closes the
 * clipboard itself. A test therefore closes the clipboard before reading it that way. The later
 * tests cover text converted from CF_TEXT, competing openers, registered formats and data rendered
 * on demand.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "desk_fixture.h"

namespace desktop::testing {
namespace {

using ClipboardTest = DeskTest;

// The extra unit holds the terminator: u"late" takes 5 units, 10 bytes. Once SetClipboardData
// succeeds the block belongs to the clipboard, so the tests do not free it.
HGLOBAL text_block(std::u16string_view text) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
  auto* units = static_cast<char16_t*>(GlobalLock(block));
  std::memcpy(units, text.data(), text.size() * sizeof(char16_t));
  units[text.size()] = 0;
  GlobalUnlock(block);
  return block;
}

// The marker tells a clipboard that would not open from one without text, which gives an empty
// string. The text is copied out before the clipboard closes, as the block stays the clipboard's.
std::u16string clipboard_text() {
  if (!OpenClipboard(nullptr)) return u"(closed)";
  std::u16string text;
  if (HANDLE block = GetClipboardData(CF_UNICODETEXT)) {
    text = static_cast<const char16_t*>(GlobalLock(block));
    GlobalUnlock(block);
  }
  CloseClipboard();
  return text;
}

TEST(GlobalMemoryTest, blocks_lock_unlock_and_free) {
  HGLOBAL moveable = GlobalAlloc(GHND, 10);
  ASSERT_NE(moveable, nullptr);
  EXPECT_EQ(GlobalSize(moveable), 10u);
  auto* bytes = static_cast<unsigned char*>(GlobalLock(moveable));
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(bytes[9], 0);  // zeroed
  EXPECT_EQ(GlobalLock(moveable), bytes);
  // Two locks are held here, so the first unlock leaves one and returns TRUE. The last returns
  // FALSE with ERROR_SUCCESS; only the last error tells that from unlocking a block that is not
  // locked.
  EXPECT_TRUE(GlobalUnlock(moveable));   // still locked once
  EXPECT_FALSE(GlobalUnlock(moveable));  // the last lock
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_FALSE(GlobalUnlock(moveable));
  EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
  EXPECT_EQ(GlobalFree(moveable), nullptr);
  EXPECT_EQ(GlobalLock(moveable), nullptr);
  // GlobalFree returns null on success and the handle itself on failure, here because the block is
  // already gone.
  EXPECT_EQ(GlobalFree(moveable), moveable);

  HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 4);
  EXPECT_EQ(GlobalLock(fixed), fixed);  // a fixed block's handle is its address
  EXPECT_EQ(GlobalFree(fixed), nullptr);
}

TEST_F(ClipboardTest, unicode_text_goes_on_and_comes_back) {
  HWND owner = top({0, 0, 10, 10});
  EXPECT_EQ(clipboard_text(), u"");
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  DWORD before = GetClipboardSequenceNumber();
  ASSERT_TRUE(OpenClipboard(owner));
  EXPECT_EQ(GetOpenClipboardWindow(), owner);
  ASSERT_TRUE(EmptyClipboard());
  EXPECT_EQ(GetClipboardOwner(), owner);
  HGLOBAL block = text_block(u"Umsatz \u00fcber Plan");
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, block), block);
  ASSERT_TRUE(CloseClipboard());
  EXPECT_GT(GetClipboardSequenceNumber(), before);
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_EQ(CountClipboardFormats(), 1);
  EXPECT_EQ(clipboard_text(), u"Umsatz \u00fcber Plan");

  // Replacing it frees the old block; emptying tells the owner.
  OpenClipboard(nullptr);
  EmptyClipboard();
  // A size of 0 shows that the handle no longer names a block.
  EXPECT_EQ(GlobalSize(block), 0u);
  SetClipboardData(CF_UNICODETEXT, text_block(u"second"));
  SetClipboardData(CF_UNICODETEXT, text_block(u"third"));
  CloseClipboard();
  EXPECT_EQ(clipboard_text(), u"third");
  // One message from two EmptyClipboard calls: the first ran before the window became the owner,
  // the second took the clipboard from it.
  EXPECT_EQ(received({WM_DESTROYCLIPBOARD}).size(), 1u);
}

// A program that puts only CF_TEXT there (an older one, a console's copy) is read as Unicode
// text through the ANSI code page, as the system synthesises it; a later CF_TEXT is read anew.
TEST_F(ClipboardTest, a_cf_text_alone_is_also_unicode_text_through_the_ansi_code_page) {
  const auto put_ansi = [](std::string_view bytes, bool empty_first) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size() + 1);
    auto* data = static_cast<char*>(GlobalLock(block));
    std::memcpy(data, bytes.data(), bytes.size());
    data[bytes.size()] = 0;
    GlobalUnlock(block);
    // A failed ASSERT returns from this lambda only, not from the test, and needs the lambda to
    // return void.
    ASSERT_TRUE(OpenClipboard(nullptr));
    if (empty_first) EmptyClipboard();
    EXPECT_NE(SetClipboardData(CF_TEXT, block), nullptr);
    CloseClipboard();
  };
  put_ansi("caf\xE9 \x80 5\r\nline\x93", true);
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_EQ(clipboard_text(), u"caf\u00E9 \u20AC 5\r\nline\u201C");
  // Read twice because the first read makes the Unicode block and the second finds it already
  // stored.
  EXPECT_EQ(clipboard_text(), u"caf\u00E9 \u20AC 5\r\nline\u201C");
  // Without emptying first, the Unicode text made from the earlier bytes is still around; it must
  // give way to the new CF_TEXT.
  put_ansi("again", false);
  EXPECT_EQ(clipboard_text(), u"again");
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  CloseClipboard();
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
}

TEST_F(ClipboardTest, the_clipboard_must_be_open_and_only_one_thread_may_open_it) {
  EXPECT_FALSE(EmptyClipboard());
  EXPECT_EQ(GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, nullptr), nullptr);
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
  EXPECT_FALSE(CloseClipboard());

  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_TRUE(OpenClipboard(nullptr));  // again on the same thread
  bool other_opened = true;
  // Joined at once, so the flag is written before it is checked. It starts as true, so a false can
  // only come from the thread.
  std::thread([&] { other_opened = OpenClipboard(nullptr) != FALSE; }).join();
  EXPECT_FALSE(other_opened);
  CloseClipboard();

  desk.hold_clipboard(true);
  // A hold shuts out even the thread that could open the clipboard a moment ago.
  EXPECT_FALSE(OpenClipboard(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(clipboard_text(), u"(closed)");
  desk.hold_clipboard(false);
  EXPECT_TRUE(OpenClipboard(nullptr));
  CloseClipboard();
}

TEST_F(ClipboardTest, registered_formats_are_named_and_kept_with_the_text) {
  UINT chart = RegisterClipboardFormatW(u"Corvella Chart");
  EXPECT_GE(chart, 0xC000u);
  EXPECT_EQ(RegisterClipboardFormatW(u"CORVELLA chart"), chart);
  EXPECT_NE(RegisterClipboardFormatW(u"Other"), chart);
  EXPECT_EQ(RegisterClipboardFormatW(u""), 0u);
  WCHAR name[8];
  // The buffer of 8 takes 7 units and the terminator, so the name is cut to "Corvell". Predefined
  // formats have no registered name and give 0.
  EXPECT_EQ(GetClipboardFormatNameW(chart, name, 8), 7);
  EXPECT_EQ(std::u16string(name), u"Corvell");
  EXPECT_EQ(GetClipboardFormatNameW(CF_UNICODETEXT, name, 8), 0);

  OpenClipboard(nullptr);
  EmptyClipboard();
  SetClipboardData(CF_UNICODETEXT, text_block(u"chart"));
  HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, 3);
  SetClipboardData(chart, data);
  EXPECT_EQ(GetClipboardData(chart), data);
  // Enumeration starts from 0, passes the last format back in, follows the order the data was set,
  // and ends with 0.
  EXPECT_EQ(EnumClipboardFormats(0), CF_UNICODETEXT);
  EXPECT_EQ(EnumClipboardFormats(CF_UNICODETEXT), chart);
  EXPECT_EQ(EnumClipboardFormats(chart), 0u);
  CloseClipboard();
}

TEST_F(ClipboardTest, delayed_rendering_asks_the_owner_for_the_data) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = [](HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) -> LRESULT {
    // The reader has the clipboard open while this message is handled, so the procedure sets the
    // data without opening it.
    if (msg == WM_RENDERFORMAT) SetClipboardData(static_cast<UINT>(wparam), text_block(u"late"));
    return DefWindowProcW(hwnd, msg, wparam, lparam);
  };
  wc.lpszClassName = u"Renderer";
  RegisterClassExW(&wc);
  HWND owner =
      CreateWindowExW(0, u"Renderer", u"", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
  OpenClipboard(owner);
  EmptyClipboard();
  // A null block promises the format: it counts as available at once, and the owner is asked when
  // somebody reads it. The test pumps no messages, so the request has to reach the procedure
  // during the read.
  SetClipboardData(CF_UNICODETEXT, nullptr);
  CloseClipboard();
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_EQ(clipboard_text(), u"late");
}

}  // namespace
}  // namespace desktop::testing
