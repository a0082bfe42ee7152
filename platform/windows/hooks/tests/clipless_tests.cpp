// Clipboard redirection on the stand-in's system clipboard: a paste answered from the pending
// clip and a copy captured, the user's clipboard untouched by either.
#include <gtest/gtest.h>

#include <clipboard/clipboard.h>
#include <desktop/clipboard.h>
#include <desktop/desktop.h>
#include <oleauto/com_object.h>
#include <oleauto/data_transfer.h>

#include "base/host_neighbours.h"
#include "hooks/clipless.h"

namespace corvella::windows {
namespace {

class EmptyData final : public oleauto::ComObject<EmptyData, IDataObject> {
 public:
  STDMETHODIMP GetData(FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
  STDMETHODIMP GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  STDMETHODIMP QueryGetData(FORMATETC*) override { return DV_E_FORMATETC; }
  STDMETHODIMP GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  STDMETHODIMP SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP EnumFormatEtc(DWORD, IEnumFORMATETC** out) override {
    return SHCreateStdEnumFmtEtc(0, nullptr, out);
  }
  STDMETHODIMP DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  STDMETHODIMP DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  STDMETHODIMP EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }
};

TEST(Clipless, paste_and_copy_go_through_the_slots_and_leave_the_clipboard_alone) {
  desktop::SimDesktop desk;
  desktop::install(&desk);
  set_clipboard_hook(hook_clipboard);
  ASSERT_TRUE(windows::hook_clipboard());
  ASSERT_TRUE(windows::hook_clipboard());  // tried once, answered again
  const DWORD before = GetClipboardSequenceNumber();

  oleauto::ComPtr<IDataObject> clip = EmptyData::create();
  set_pending_paste_clip(clip);
  oleauto::ComPtr<IDataObject> pasted;
  ASSERT_EQ(OleGetClipboard(pasted.put()), S_OK);
  EXPECT_EQ(pasted.get(), clip.get());
  set_pending_paste_clip({});
  pasted.reset();
  ASSERT_EQ(OleGetClipboard(pasted.put()), S_OK);
  EXPECT_NE(pasted.get(), clip.get());  // the system clipboard's own object again

  set_clipboard_capture(true);
  EXPECT_EQ(OleSetClipboard(clip.get()), S_OK);
  set_clipboard_capture(false);
  oleauto::ComPtr<IUnknown> captured = take_captured_clipboard();
  EXPECT_EQ(static_cast<void*>(captured.get()), static_cast<void*>(clip.get()));
  EXPECT_EQ(GetClipboardSequenceNumber(), before);
  // Without capture, and with a null object, the real function runs.
  EXPECT_EQ(OleSetClipboard(nullptr), S_OK);
  EXPECT_NE(GetClipboardSequenceNumber(), before);
  desktop::install(nullptr);
}

}  // namespace
}  // namespace corvella::windows
