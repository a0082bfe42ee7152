// Clipboard redirection on the stand-in's system clipboard: a paste answered from the pending
// clip and a copy captured, the user's clipboard untouched by either.
#include <gtest/gtest.h>

#include <clipboard/clipboard.h>
#include <desktop/clipboard.h>
#include <desktop/desktop.h>
#include <oleauto/com_object.h>
#include <oleauto/data_transfer.h>

#include <bridge/application.h>
#include <bridge/dispatch.h>
#include <bridge/shapes.h>
#include <chart/family.h>
#include <chart/layout.h>
#include <chart/package.h>
#include <hostsim/host.h>
#include <slide_chart/chart_reads.h>
#include <slide_chart/paste.h>

#include "../../clipboard/tests/log_capture.h"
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

TEST(Clipless, a_chart_pasted_and_copied_on_the_host_never_touches_the_users_clipboard) {
  desktop::SimDesktop desk;
  desktop::install(&desk);
  testing::LogFolder log;
  clear_dispid_cache();
  forget_chart_reads();
  set_clipboard_hook(hook_clipboard);
  hostsim::Host host;
  hostsim::Presentation& deck = host.new_presentation("Deck.pptx");
  host.add_slide(deck);
  ComPtr<IDispatch> app = host.application();
  set_ui_application(app.get());

  // The user's clipboard holds their own text.
  const UINT users_format = RegisterClipboardFormatW(u"User's own");
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
  SetClipboardData(users_format, block);
  CloseClipboard();
  const DWORD sequence = GetClipboardSequenceNumber();

  const chart::ChartData data = chart::family_of(chart::ChartKind::clustered).sample_sheet();
  const chart::LayoutSizes sizes{480, 300, 14};
  auto bytes = chart::write_chart_package(
      data, chart::layout_with_default_style(data, core::ThemePalette{}, sizes), sizes.width,
      sizes.height);
  ASSERT_TRUE(bytes);
  chart::Tag tag;
  auto id = paste_chart(app.get(), nullptr, chart::Bytes(bytes->begin(), bytes->end()),
                        {40, 50, 480, 300}, chart::write_tag(tag), std::nullopt);
  ASSERT_TRUE(id) << id.error();
  auto copied = copy_chart_package(app.get(), nullptr, *id);
  ASSERT_TRUE(copied) << copied.error();

  EXPECT_EQ(GetClipboardSequenceNumber(), sequence);
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_NE(GetClipboardData(users_format), nullptr);
  CloseClipboard();

  set_ui_application(nullptr);
  forget_chart_reads();
  chart_undo_guard();
  clear_dispid_cache();
  desktop::install(nullptr);
}

}  // namespace
}  // namespace corvella::windows
