/*
 * Runs the clipboard functions against a simulated desktop, which stands in for the system
 * clipboard, its clock and the window that holds it. The fixture installs that desktop and gives
 * each test a fresh log folder, so results are read from the clipboard, from the elapsed ticks and
 * from the last log lines. Tests fill the clipboard through `put`, call the code, and then look at
 * formats and bytes. Those about waiting first make the `holder` window hold the clipboard for a
 * set time.
 */
#include "clipboard/clipboard.h"

#include <gtest/gtest.h>

#include <cstring>

#include <desktop/clipboard.h>
#include <desktop/desktop.h>
#include <desktop/win32.h>
#include <oleauto/data_transfer.h>

#include "log_capture.h"

namespace corvella::windows {
namespace {

using Bytes = std::vector<std::uint8_t>;

class ClipboardTest : public ::testing::Test {
 protected:
  ClipboardTest() {
    desktop::install(&desk);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"Holder";
    RegisterClassExW(&wc);
    holder = CreateWindowExW(0, u"Holder", u"holder", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                             nullptr);
  }
  // Runs before the members are destroyed, so the desktop is uninstalled while `desk` still
  // exists.
  ~ClipboardTest() override { desktop::install(nullptr); }

  // Replaces the whole contents, and an empty list leaves the clipboard empty. It opens the
  // clipboard directly without retrying, so nothing may be holding it.
  void put(std::vector<std::pair<UINT, Bytes>> formats) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    for (auto& [format, bytes] : formats)
      ASSERT_TRUE(put_clipboard_bytes(format, bytes));
    CloseClipboard();
  }

  desktop::SimDesktop desk;
  HWND holder = nullptr;
  testing::LogFolder log;
};

TEST_F(ClipboardTest, kept_formats_come_back_in_order_without_pictures_by_handle) {
  const UINT custom = RegisterClipboardFormatW(u"Custom Thing");
  // The first entry is "hi" with its NUL in little-endian UTF-16. CF_BITMAP is the one format
  // expected to be left out, so three remain and CF_DIB moves up to index 1.
  put({{CF_UNICODETEXT, {'h', 0, 'i', 0, 0, 0}},
       {CF_BITMAP, {1, 2}},
       {CF_DIB, {3, 4, 5}},
       {custom, {9}}});
  KeptClipboard kept = keep_clipboard();
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[1], (KeptFormat{CF_DIB, {3, 4, 5}}));

  // Different contents in between, so the formats found afterwards must come from the restore.
  put({{CF_UNICODETEXT, {'x', 0, 0, 0}}});
  put_back_clipboard(kept);
  std::vector<UINT> formats;
  for (UINT f = EnumClipboardFormats(0); f != 0; f = EnumClipboardFormats(f))
    formats.push_back(f);
  EXPECT_EQ(formats, (std::vector<UINT>{CF_UNICODETEXT, CF_DIB, custom}));

  put_back_clipboard(keep_clipboard());  // the same again: nothing lost
  EXPECT_EQ(keep_clipboard(), kept);
}

TEST_F(ClipboardTest, an_empty_clipboard_keeps_as_nothing_and_puts_back_empty) {
  put({});
  KeptClipboard kept = keep_clipboard();
  EXPECT_TRUE(kept.empty());
  // Gives the restore something to remove; otherwise the count of 0 would prove nothing.
  put({{CF_TEXT, {'a', 0}}});
  put_back_clipboard(kept);
  EXPECT_EQ(CountClipboardFormats(), 0);
}

TEST_F(ClipboardTest, a_holder_is_waited_for_within_two_seconds) {
  struct Case {
    std::uint64_t held_ms;
    bool opens;
    std::string word;
  };
  // A hold of 1000 ms ends within the limit, so the opening succeeds at about 1000. A hold of 5000
  // ms outlasts it: steps of 5 ms and a strict "more than 2000" end the wait at 2005.
  for (const Case& c : {Case{1000, true, "for"}, Case{5000, false, "still, after"}}) {
    desk.hold_clipboard_for(holder, c.held_ms);
    const std::uint64_t start = GetTickCount64();
    const bool opened = open_clipboard_retrying();
    EXPECT_EQ(opened, c.opens) << c.held_ms;
    if (opened) CloseClipboard();
    const auto waited = GetTickCount64() - start;
    EXPECT_NEAR(static_cast<double>(waited), c.opens ? 1000.0 : 2005.0, 10.0) << c.held_ms;
    const auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("clipboard: held open by process "), std::string::npos);
    EXPECT_NE(lines.back().find(" " + c.word + " "), std::string::npos) << lines.back();
    // Ends the 5000 ms hold, which would otherwise outlive its case.
    desk.hold_clipboard(false);
  }
}

TEST_F(ClipboardTest, a_clipboard_that_stays_held_keeps_nothing_and_logs_it) {
  put({{CF_TEXT, {'a', 0}}});
  // Long enough to outlast both calls below, each of which waits for about 2 s.
  desk.hold_clipboard_for(holder, 60000);
  EXPECT_TRUE(keep_clipboard().empty());
  put_back_clipboard({KeptFormat{CF_TEXT, {'b', 0}}});
  const auto lines = log.lines();
  // Searched for in all the lines, because the second call logs its own wait and failure after it.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "clipboard: couldn't open it to keep it"),
            lines.end());
  EXPECT_EQ(lines.back(), "clipboard: couldn't open it to put it back");
}

TEST_F(ClipboardTest, a_format_refused_on_the_way_back_is_logged_and_the_rest_go_on) {
  // Format 0 is refused and stands first, so finding CF_TEXT afterwards shows that the loop went
  // on past the failure.
  put_back_clipboard({KeptFormat{0, {1}}, KeptFormat{CF_TEXT, {'a', 0}}});
  EXPECT_EQ(log.lines().back(), "clipboard: format 0 wasn't put back");
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
}

TEST_F(ClipboardTest, mediums_are_read_whole_from_their_start) {
  // More than the 65536 bytes of the read buffer, so the stream takes more than one read.
  Bytes big(70000);
  for (std::size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<std::uint8_t>(i * 7);
  STGMEDIUM stream{};
  stream.tymed = TYMED_ISTREAM;
  stream.pstm = SHCreateMemStream(big.data(), static_cast<UINT>(big.size()));
  LARGE_INTEGER end{};
  // Leaves the stream at its end; the full result shows that the reader goes back to the start.
  stream.pstm->Seek(end, STREAM_SEEK_END, nullptr);
  EXPECT_EQ(read_medium_bytes(stream), big);
  // Releasing the medium resets its type, which shows that `read_medium_bytes` released it.
  EXPECT_EQ(stream.tymed, TYMED_NULL);

  STGMEDIUM global{};
  global.tymed = TYMED_HGLOBAL;
  global.hGlobal = GlobalAlloc(GMEM_MOVEABLE, 3);
  std::memcpy(GlobalLock(global.hGlobal), "abc", 3);
  GlobalUnlock(global.hGlobal);
  EXPECT_EQ(read_medium_bytes(global), (Bytes{'a', 'b', 'c'}));

  // A medium that is neither a stream nor global memory gives none, not an empty vector.
  STGMEDIUM file{};
  file.tymed = TYMED_FILE;
  EXPECT_EQ(read_medium_bytes(file), std::nullopt);
}

TEST_F(ClipboardTest, the_ole_clipboard_carries_a_data_object_both_ways) {
  const UINT custom = RegisterClipboardFormatW(u"Custom Thing");
  put({{custom, {1, 2, 3}}});
  oleauto::ComPtr<IDataObject> seen;
  ASSERT_EQ(OleGetClipboard(seen.put()), S_OK);
  // Asks for a stream although `put` stored the bytes in global memory, so the data object has to
  // convert.
  FORMATETC want{static_cast<CLIPFORMAT>(custom), nullptr, DVASPECT_CONTENT, -1, TYMED_ISTREAM};
  STGMEDIUM medium{};
  ASSERT_EQ(seen->GetData(&want, &medium), S_OK);
  EXPECT_EQ(read_medium_bytes(medium), (Bytes{1, 2, 3}));

  put({{CF_TEXT, {'z', 0}}});
  ASSERT_EQ(OleSetClipboard(seen.get()), S_OK);  // the object now reads the new clipboard
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_FALSE(IsClipboardFormatAvailable(custom));

  // While the window holds the clipboard, reading through the data object and setting the
  // clipboard both report that it can't be opened.
  desk.hold_clipboard_for(holder, 100);
  EXPECT_EQ(seen->GetData(&want, &medium), CLIPBRD_E_CANT_OPEN);
  EXPECT_EQ(OleSetClipboard(nullptr), CLIPBRD_E_CANT_OPEN);
}

}  // namespace
}  // namespace corvella::windows
