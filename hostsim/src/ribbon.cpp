// The ribbon, the custom task pane factory and CommandBars.ExecuteMso.
#include "hostsim/ribbon.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "desktop/win32.h"
#include "hostsim/task_pane.h"
#include "members.h"
#include "paste.h"

namespace hostsim {
namespace {

using oleauto::ComPtr;
using oleauto::Variant;

// A small IDispatch whose members are named in a fixed list (case-insensitive, DISPID = index
// + 1) and answered by the derived class.
template <class Derived, class... Interfaces>
class NamedDispatch : public oleauto::ComObject<Derived, Interfaces...> {
 public:
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (names == nullptr || ids == nullptr || count == 0) return E_POINTER;
    const std::string name = oleauto::to_utf8(oleauto::zero_terminated(names[0]));
    const auto& list = static_cast<Derived*>(this)->member_names();
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (detail::equal_names(list[i], name)) {
        ids[0] = static_cast<DISPID>(i + 1);
        return S_OK;
      }
    }
    return DISP_E_UNKNOWNNAME;
  }
};

// IRibbonControl: the control a callback is about.
class RibbonControl final : public NamedDispatch<RibbonControl, IDispatch> {
 public:
  explicit RibbonControl(std::string id) : id_(std::move(id)) {}
  const std::vector<std::string>& member_names() const {
    static const std::vector<std::string> names = {"Id", "Tag", "Context"};
    return names;
  }
  STDMETHODIMP Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                      UINT*) override {
    if (result == nullptr) return S_OK;
    VariantInit(result);
    if (member == 1)
      *result = Variant::text(id_).detach();
    else if (member == 2)
      *result = Variant::text("").detach();
    return S_OK;
  }

 private:
  std::string id_;
};

// IRibbonUI: what the add-in keeps from its onLoad callback.
class RibbonUi final : public NamedDispatch<RibbonUi, IDispatch> {
 public:
  const std::vector<std::string>& member_names() const {
    static const std::vector<std::string> names = {"Invalidate", "InvalidateControl",
                                                   "InvalidateControlMso", "ActivateTab"};
    return names;
  }
  STDMETHODIMP Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                      UINT*) override {
    if ((member == 2 || member == 3) && params != nullptr && params->cArgs == 1 &&
        params->rgvarg[0].vt == VT_BSTR) {
      invalidated.push_back(oleauto::to_utf8(oleauto::zero_terminated(params->rgvarg[0].bstrVal)));
    }
    return S_OK;
  }
  std::vector<std::string> invalidated;
};

// The loaded ribbon ExecuteMso asks first (one program, one ribbon).
Ribbon* loaded_ribbon = nullptr;
std::vector<std::string> executed;

HRESULT call_by_name(IDispatch* object, std::string_view name,
                     std::vector<VARIANT>& args_last_first, VARIANT* result) {
  const std::u16string wide = oleauto::to_utf16(name);
  LPOLESTR names[1] = {const_cast<LPOLESTR>(wide.c_str())};
  DISPID id = 0;
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  if (FAILED(hr)) return hr;
  DISPPARAMS params{args_last_first.data(), nullptr, static_cast<UINT>(args_last_first.size()), 0};
  return object->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, result, nullptr, nullptr);
}

// ---- the custom task pane ----

class PaneEventsPoint;

class CustomTaskPane final
    : public NamedDispatch<CustomTaskPane, IDispatch, IConnectionPointContainer> {
 public:
  CustomTaskPane(std::unique_ptr<TaskPaneContainer> container, std::string title)
      : container_(std::move(container)), title_(std::move(title)) {}
  const std::vector<std::string>& member_names() const {
    static const std::vector<std::string> names = {"Visible", "Width", "DockPosition", "Title",
                                                   "Delete"};
    return names;
  }
  STDMETHODIMP Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO*, UINT*) override;
  STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** e) override {
    if (e != nullptr) *e = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint** point) override;

  std::vector<std::pair<DWORD, ComPtr<IDispatch>>> sinks;
  DWORD next_cookie = 1;

 private:
  void raise(DISPID event) {
    auto copy = sinks;
    for (auto& [cookie, sink] : copy) {
      DISPPARAMS none{nullptr, nullptr, 0, 0};
      sink->Invoke(event, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
    }
  }
  std::unique_ptr<TaskPaneContainer> container_;
  std::string title_;
  bool visible_ = false;
  LONG dock_ = 2;
};

class PaneEventsPoint final : public oleauto::ComObject<PaneEventsPoint, IConnectionPoint> {
 public:
  explicit PaneEventsPoint(ComPtr<CustomTaskPane> pane) : pane_(std::move(pane)) {}
  STDMETHODIMP GetConnectionInterface(IID* iid) override {
    if (iid == nullptr) return E_POINTER;
    *iid = IID__CustomTaskPaneEvents;
    return S_OK;
  }
  STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** c) override {
    if (c == nullptr) return E_POINTER;
    return pane_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(c));
  }
  STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override {
    if (sink == nullptr || cookie == nullptr) return E_POINTER;
    ComPtr<IDispatch> events;
    if (FAILED(sink->QueryInterface(IID__CustomTaskPaneEvents, events.put_void())) &&
        FAILED(sink->QueryInterface(IID_IDispatch, events.put_void()))) {
      return CONNECT_E_CANNOTCONNECT;
    }
    *cookie = pane_->next_cookie++;
    pane_->sinks.emplace_back(*cookie, std::move(events));
    return S_OK;
  }
  STDMETHODIMP Unadvise(DWORD cookie) override {
    auto& sinks = pane_->sinks;
    auto it = std::find_if(sinks.begin(), sinks.end(), [&](auto& s) { return s.first == cookie; });
    if (it == sinks.end()) return CONNECT_E_NOCONNECTION;
    auto keep = std::move(it->second);
    sinks.erase(it);
    return S_OK;
  }
  STDMETHODIMP EnumConnections(IEnumConnections** e) override {
    if (e != nullptr) *e = nullptr;
    return E_NOTIMPL;
  }

 private:
  ComPtr<CustomTaskPane> pane_;
};

HRESULT CustomTaskPane::FindConnectionPoint(REFIID riid, IConnectionPoint** point) {
  if (point == nullptr) return E_POINTER;
  *point = nullptr;
  if (riid != IID__CustomTaskPaneEvents) return CONNECT_E_NOCONNECTION;
  *point = PaneEventsPoint::create(ComPtr<CustomTaskPane>(this)).as<IConnectionPoint>().detach();
  return S_OK;
}

HRESULT CustomTaskPane::Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params,
                               VARIANT* result, EXCEPINFO*, UINT*) {
  if (!container_ && member != 5) return E_FAIL;
  const bool put = (flags & DISPATCH_PROPERTYPUT) != 0;
  LONG value = 0;
  if (put) {
    if (params == nullptr || params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
    if (FAILED(VariantToInt32(params->rgvarg[0], &value))) return DISP_E_TYPEMISMATCH;
  }
  auto answer = [&](Variant v) {
    if (result != nullptr) *result = v.detach();
    return S_OK;
  };
  switch (member) {
    case 1:  // Visible
      if (!put) return answer(Variant::boolean(visible_));
      if ((value != 0) != visible_) {
        visible_ = value != 0;
        ShowWindow(container_->container_window(), visible_ ? SW_SHOWNORMAL : SW_HIDE);
        raise(1);  // VisibleStateChange
      }
      return S_OK;
    case 2:  // Width
      if (!put) return answer(Variant::i4(container_->width()));
      if (value < 0) return E_INVALIDARG;
      container_->set_width(value);
      return S_OK;
    case 3:  // DockPosition
      if (!put) return answer(Variant::i4(dock_));
      dock_ = value;
      raise(2);  // DockPositionStateChange
      return S_OK;
    case 4:  // Title
      return answer(Variant::text(title_));
    case 5:  // Delete
      if (container_) container_->close();
      container_.reset();
      return S_OK;
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

class CtpFactory final : public NamedDispatch<CtpFactory, IDispatch> {
 public:
  explicit CtpFactory(ComPtr<IClassFactory> factory) : factory_(std::move(factory)) {}
  const std::vector<std::string>& member_names() const {
    static const std::vector<std::string> names = {"CreateCTP"};
    return names;
  }
  STDMETHODIMP Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO*, UINT*) override {
    if (member != 1) return DISP_E_MEMBERNOTFOUND;
    if (params == nullptr || params->cArgs < 2) return DISP_E_BADPARAMCOUNT;
    const VARIANT& prog_id = params->rgvarg[params->cArgs - 1];
    const VARIANT& title = params->rgvarg[params->cArgs - 2];
    if (prog_id.vt != VT_BSTR || title.vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
    auto container = TaskPaneContainer::open(factory_.get(), 360, 800);
    if (!container) return container.error();
    auto pane = CustomTaskPane::create(std::move(*container),
                                       oleauto::to_utf8(oleauto::zero_terminated(title.bstrVal)));
    if (result != nullptr) *result = Variant::dispatch(pane.as<IDispatch>().get()).detach();
    return S_OK;
  }

 private:
  ComPtr<IClassFactory> factory_;
};

}  // namespace

// ---- the ribbon ----

std::expected<std::unique_ptr<Ribbon>, HRESULT> Ribbon::load(IDispatch* addin) {
  if (addin == nullptr) return std::unexpected(E_POINTER);
  ComPtr<IRibbonExtensibility> extensibility;
  HRESULT hr = addin->QueryInterface(IID_IRibbonExtensibility, extensibility.put_void());
  if (FAILED(hr)) return std::unexpected(hr);
  BSTR xml = nullptr;
  BSTR id = SysAllocString(u"Microsoft.PowerPoint.Presentation");
  hr = extensibility->GetCustomUI(id, &xml);
  SysFreeString(id);
  if (FAILED(hr)) return std::unexpected(hr);
  std::unique_ptr<Ribbon> ribbon(new Ribbon);
  ribbon->addin_ = ComPtr<IDispatch>(addin);
  ribbon->markup_ = oleauto::to_utf8(oleauto::zero_terminated(xml));
  SysFreeString(xml);
  ribbon->ui_ = RibbonUi::create().as<IDispatch>();
  std::vector<VARIANT> args(1);
  VariantInit(&args[0]);
  args[0].vt = VT_DISPATCH;
  args[0].pdispVal = ribbon->ui_.get();
  if (ribbon->markup_.find("onLoad=\"OnRibbonLoad\"") != std::string::npos) {
    hr = call_by_name(addin, "OnRibbonLoad", args, nullptr);
    if (FAILED(hr)) return std::unexpected(hr);
  }
  loaded_ribbon = ribbon.get();
  return ribbon;
}

Ribbon::~Ribbon() {
  if (loaded_ribbon == this) loaded_ribbon = nullptr;
}

const std::vector<std::string>& Ribbon::invalidated() const {
  return static_cast<RibbonUi*>(ui_.get())->invalidated;
}

bool Ribbon::repurposes(std::string_view id_mso) const {
  return markup_.find(fmt::format("<command idMso=\"{}\"", id_mso)) != std::string::npos;
}

HRESULT Ribbon::call(std::string_view callback, std::string_view id, VARIANT* result) {
  ComPtr<IDispatch> control = RibbonControl::create(std::string(id)).as<IDispatch>();
  std::vector<VARIANT> args;
  auto push = [&](VARIANT v) { args.insert(args.begin(), v); };  // laid out last first
  VARIANT object;
  VariantInit(&object);
  object.vt = VT_DISPATCH;
  object.pdispVal = control.get();
  std::vector<Variant> texts;
  if (callback == "LoadImage") {
    texts.push_back(Variant::text(id));
    push(*texts.back().get());
  } else if (callback == "OnChart") {
    ComPtr<IDispatch> gallery = RibbonControl::create("cvChartGallery").as<IDispatch>();
    object.pdispVal = gallery.get();
    push(object);
    texts.push_back(Variant::text(id));
    push(*texts.back().get());
    VARIANT index;
    VariantInit(&index);
    index.vt = VT_I4;
    index.lVal = 0;
    push(index);
    return call_by_name(addin_.get(), callback, args, result);
  } else {
    push(object);
  }
  return call_by_name(addin_.get(), callback, args, result);
}

std::expected<bool, HRESULT> Ribbon::on_command(std::string_view id_mso) {
  ComPtr<IDispatch> control = RibbonControl::create(std::string(id_mso)).as<IDispatch>();
  VARIANT_BOOL cancel = VARIANT_FALSE;
  std::vector<VARIANT> args(2);
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  args[1].vt = VT_DISPATCH;
  args[1].pdispVal = control.get();
  args[0].vt = VT_BYREF | VT_BOOL;
  args[0].pboolVal = &cancel;
  HRESULT hr = call_by_name(addin_.get(), "OnCommand", args, nullptr);
  if (FAILED(hr)) return std::unexpected(hr);
  return cancel != VARIANT_FALSE;
}

oleauto::ComPtr<IDispatch> make_ctp_factory(oleauto::ComPtr<IClassFactory> control_factory) {
  return CtpFactory::create(std::move(control_factory)).as<IDispatch>();
}

std::vector<std::string>& executed_mso_commands() {
  return executed;
}

namespace detail {

void finish_class(ClassDef& cls, std::uint32_t serial);

// Application.CommandBars: ExecuteMso(idMso) runs a built-in command on the selection ("Undo" the
// last undo entry); a command the loaded ribbon repurposes goes to the add-in's OnCommand first,
// which may cancel it.
std::vector<Member> command_bars_members() {
  static ClassDef* bars = [] {
    auto* cls = new ClassDef;
    cls->name = "CommandBars";
    cls->members = {
        method("ExecuteMso", {arg("idMso", VT_BSTR)},
               [](Call& c) {
                 const std::string id =
                     oleauto::to_utf8(oleauto::zero_terminated(c.arg(0).bstrVal));
                 if (loaded_ribbon != nullptr && loaded_ribbon->repurposes(id)) {
                   std::expected<bool, HRESULT> cancelled = loaded_ribbon->on_command(id);
                   if (cancelled && *cancelled) return S_OK;
                 }
                 executed.push_back(id);
                 // Undo takes back the last undo entry, as the program's Undo button does.
                 if (id == "Undo") {
                   if (!c.host.undo_last_entry()) return c.fail(E_FAIL, "there is nothing to undo");
                   return S_OK;
                 }
                 // The program's own clipboard commands act on the window's selection.
                 if (is_clipboard_command(id)) return run_clipboard_command(c, id);
                 return S_OK;
               }),
    };
    finish_class(*cls, 0x900);
    return cls;
  }();
  return {prop("CommandBars", [](Call& c) { return c.answer_object(*bars, {}, "CommandBars"); })};
}

}  // namespace detail

}  // namespace hostsim
