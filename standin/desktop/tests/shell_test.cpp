// The CF_HDROP file list as DragQueryFileW reads it, and drop target registration.
#include <gtest/gtest.h>

#include <cstring>

#include "desktop/clipboard.h"
#include "desktop/desktop.h"
#include "desktop/modules.h"
#include "desktop/shell.h"
#include "desktop/win32.h"

namespace {

TEST(Shell, drag_query_file_reads_counts_lengths_and_cut_names) {
  HGLOBAL block = desktop::make_hdrop({u"/a/one.txt", u"/b/two words.pdf", u"\u00e9t\u00e9.md"});
  auto drop = reinterpret_cast<HDROP>(block);
  // The index 0xFFFFFFFF asks for the number of files. With a null buffer, a real index returns
  // the length without the terminator, 16 for the second name.
  EXPECT_EQ(DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0), 3u);
  EXPECT_EQ(DragQueryFileW(drop, 1, nullptr, 0), 16u);
  char16_t name[64];
  EXPECT_EQ(DragQueryFileW(drop, 2, name, 64), 6u);
  EXPECT_EQ(std::u16string(name), u"\u00e9t\u00e9.md");
  EXPECT_EQ(DragQueryFileW(drop, 0, name, 4), 3u);  // cut to the buffer, still terminated
  EXPECT_EQ(std::u16string(name), u"/a/");
  // A size of 0 with a real buffer copies nothing and returns 0, unlike the null buffer that asks
  // for a length. Index 3 is one past the last name.
  EXPECT_EQ(DragQueryFileW(drop, 0, name, 0), 0u);
  EXPECT_EQ(DragQueryFileW(drop, 3, name, 64), 0u);
  STGMEDIUM medium{};
  medium.tymed = TYMED_HGLOBAL;
  medium.hGlobal = block;
  // This frees the block and clears the handle, so the test must not call GlobalFree as well.
  ReleaseStgMedium(&medium);
  EXPECT_EQ(medium.hGlobal, nullptr);
}

TEST(Shell, two_lists_read_in_turn_each_answer_their_own_names) {
  HGLOBAL first = desktop::make_hdrop({u"/a/1", u"/a/22"});
  HGLOBAL second = desktop::make_hdrop({u"/b/333", u"/b/4444", u"/b/55555"});
  char16_t name[16];
  // Reading the lists alternately, and twice over, would expose an answer kept from the block read
  // before.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(DragQueryFileW(reinterpret_cast<HDROP>(first), 0xFFFFFFFFu, nullptr, 0), 2u);
    EXPECT_EQ(DragQueryFileW(reinterpret_cast<HDROP>(second), 2, name, 16), 8u);
    EXPECT_EQ(std::u16string(name), u"/b/55555");
    EXPECT_EQ(DragQueryFileW(reinterpret_cast<HDROP>(first), 1, name, 16), 5u);
    EXPECT_EQ(std::u16string(name), u"/a/22");
  }
  GlobalFree(first);
  // A freed handle must read as an empty list, even while another list is still alive.
  EXPECT_EQ(DragQueryFileW(reinterpret_cast<HDROP>(first), 0xFFFFFFFFu, nullptr, 0), 0u);
  GlobalFree(second);
}

TEST(Shell, a_malformed_file_list_reads_as_no_names) {
  struct Case {
    DWORD offset;
    BOOL wide;
    bool terminated;
  };
  // In turn: names that would start inside the header, names past the end of the block, a list
  // marked as not wide, and a list whose closing zeros are absent. Each row breaks one thing and
  // keeps the rest valid.
  const Case cases[] = {{0, TRUE, true},
                        {1000, TRUE, true},
                        {sizeof(DROPFILES), FALSE, true},
                        {sizeof(DROPFILES), TRUE, false}};
  for (const Case& c : cases) {
    const std::u16string name = u"/x";
    // GHND clears the memory, so the four extra bytes are two zero characters: one ends the name
    // and the other ends the list. For the unterminated case, the block stops right after "/x".
    HGLOBAL block = GlobalAlloc(GHND, sizeof(DROPFILES) + name.size() * 2 + (c.terminated ? 4 : 0));
    auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
    DROPFILES header{};
    header.pFiles = c.offset;
    header.fWide = c.wide;
    std::memcpy(bytes, &header, sizeof header);
    std::memcpy(bytes + sizeof header, name.data(), name.size() * 2);
    GlobalUnlock(block);
    EXPECT_EQ(DragQueryFileW(reinterpret_cast<HDROP>(block), 0xFFFFFFFFu, nullptr, 0), 0u)
        << c.offset << " " << c.wide << " " << c.terminated;
    GlobalFree(block);
  }
}

// Registration needs only an object with an identity, so the methods accept everything and leave
// the effect untouched.
class NullTarget final : public oleauto::ComObject<NullTarget, IDropTarget> {
 public:
  STDMETHODIMP DragEnter(IDataObject*, DWORD, POINTL, DWORD*) override { return S_OK; }
  STDMETHODIMP DragOver(DWORD, POINTL, DWORD*) override { return S_OK; }
  STDMETHODIMP DragLeave() override { return S_OK; }
  STDMETHODIMP Drop(IDataObject*, DWORD, POINTL, DWORD*) override { return S_OK; }
};

LRESULT CALLBACK plain(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

TEST(Shell, one_drop_target_per_window_until_revoked) {
  desktop::SimDesktop desk;
  // The desktop must be installed before any window call. It is a local object, so the test
  // destroys its window and uninstalls it at the end, before it goes out of scope.
  desktop::install(&desk);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = plain;
  window_class.lpszClassName = u"ShellTest";
  RegisterClassExW(&window_class);
  HWND window = CreateWindowExW(0, u"ShellTest", u"", WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
  auto target = NullTarget::create();
  EXPECT_EQ(RegisterDragDrop(nullptr, target.get()), DRAGDROP_E_INVALIDHWND);
  EXPECT_EQ(RegisterDragDrop(window, target.get()), S_OK);
  EXPECT_EQ(RegisterDragDrop(window, target.get()), DRAGDROP_E_ALREADYREGISTERED);
  // The cast picks the interface pointer inside the object, the same type that the registration
  // returns.
  EXPECT_EQ(desktop::drop_target_of(window).get(), static_cast<IDropTarget*>(target.get()));
  EXPECT_EQ(RevokeDragDrop(window), S_OK);
  EXPECT_EQ(RevokeDragDrop(window), DRAGDROP_E_NOTREGISTERED);
  // The failure applies to one call and leaves nothing registered; otherwise the next attempt
  // would report DRAGDROP_E_ALREADYREGISTERED instead of S_OK.
  desktop::fail_next_drop_registration(E_OUTOFMEMORY);
  EXPECT_EQ(RegisterDragDrop(window, target.get()), E_OUTOFMEMORY);
  EXPECT_EQ(RegisterDragDrop(window, target.get()), S_OK);
  RevokeDragDrop(window);
  EXPECT_NE(GetModuleHandleW(nullptr), nullptr);
  EXPECT_EQ(GetModuleHandleW(u"other.dll"), nullptr);
  DestroyWindow(window);
  desktop::install(nullptr);
}

// Exists for its address, which lies in the program's own code.
void probe() {}

TEST(Shell, the_stand_ins_own_libraries_and_code_are_known_to_the_loader) {
  HMODULE ole32 = GetModuleHandleW(u"OLE32.dll");
  ASSERT_NE(ole32, nullptr);
  // Function pointers of different types cannot be compared directly, so both sides are cast to
  // void*.
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(ole32, "OleSetClipboard")),
            reinterpret_cast<void*>(&OleSetClipboard));
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(ole32, "OleGetClipboard")),
            reinterpret_cast<void*>(&OleGetClipboard));
  // A known library still answers null for a name it does not offer, and sets the error code.
  EXPECT_EQ(GetProcAddress(ole32, "CoCreateGuid"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  // A pointer value this small is an ordinal, not the address of a name, and must not be read as a
  // string.
  EXPECT_EQ(GetProcAddress(ole32, reinterpret_cast<LPCSTR>(std::uintptr_t{3})), nullptr);

  // The program's own code answers the object that holds it.
  HMODULE own = nullptr;
  // With the from-address flag, the name parameter carries an address instead of text. The
  // unchanged-refcount flag means there is no reference to give back.
  EXPECT_TRUE(GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&probe), &own));
  EXPECT_NE(own, nullptr);
  int on_the_stack = 0;
  // A stack address belongs to no module. The handle still holds the value from the call above, so
  // the null check proves that failure clears it.
  EXPECT_FALSE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                  reinterpret_cast<LPCWSTR>(&on_the_stack), &own));
  EXPECT_EQ(own, nullptr);
}

}  // namespace
