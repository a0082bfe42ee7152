// Loading the add-in library and driving its IDTExtensibility2 as the program does.
#include "hostsim/addin_loader.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <system_error>

#include <fmt/format.h>

#include "fonts/fonts.h"

namespace hostsim {

using oleauto::ComPtr;

namespace {

// Overwrites a value that is already set (the final 1) and changes the environment of the whole
// process. The add-in sees it because its library is loaded into this same process.
void set_variable(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

// The system's text with the code in hex behind it in brackets, or the hex alone when the system
// has no text for the code.
std::string describe(HRESULT hr) {
  auto text = oleauto::system_message(hr);
  return text ? fmt::format("{} ({})", *text, oleauto::hresult_hex(hr)) : oleauto::hresult_hex(hr);
}

// The profile's Fonts folder links to the faces of the project's font configuration, so what
// reads the folder itself (the python runner's font list) finds the faces the pane measures with.
// Links already there are kept: the folder's time changes only when a face is added.
void link_profile_fonts(const std::filesystem::path& fonts) {
  // Errors end up here and are not looked at: a folder or link that can't be made leaves that face
  // out, and the load goes on.
  std::error_code ignored;
  std::filesystem::create_directories(fonts, ignored);
  for (const std::string& file : corvella::fonts::project_font_files()) {
    const auto link = fonts / std::filesystem::path(file).filename();
    // symlink_status looks at the link itself, so a link whose target has gone still counts as
    // present and is kept. Two font files with the same file name share one link: of /a/X.ttf and
    // /b/X.ttf, the one listed first gets it.
    if (std::filesystem::symlink_status(link, ignored).type() !=
        std::filesystem::file_type::not_found)
      continue;
    std::filesystem::create_symlink(file, link, ignored);
  }
}

}  // namespace

// Answers the local application data folder chosen from the options, or an empty path when neither
// that folder nor a profile is given. Without a profile, USERPROFILE, APPDATA, TEMP, TMP and
// WINDIR keep the values the process already has, unless the options' own environment list sets
// them.
std::filesystem::path set_addin_environment(const AddinOptions& options) {
  std::filesystem::path local = options.local_app_data;
  std::error_code ignored;
  if (!options.profile_dir.empty()) {
    const auto& profile = options.profile_dir;
    auto roaming = profile / "AppData" / "Roaming";
    // A folder given in the options wins over the profile's. TEMP stays under the profile either
    // way.
    if (local.empty()) local = profile / "AppData" / "Local";
    auto temp = profile / "AppData" / "Local" / "Temp";
    for (const auto& dir : {roaming, local, temp})
      std::filesystem::create_directories(dir, ignored);
    set_variable("USERPROFILE", profile.string());
    set_variable("APPDATA", roaming.string());
    set_variable("TEMP", temp.string());
    set_variable("TMP", temp.string());
    const auto windows = profile / "Windows";
    link_profile_fonts(windows / "Fonts");
    set_variable("WINDIR", windows.string());
  }
  if (!local.empty()) {
    std::filesystem::create_directories(local, ignored);
    set_variable("LOCALAPPDATA", local.string());
  }
  // Comes last so that a variable named in the options replaces the value set above for the same
  // name.
  for (const auto& [name, value] : options.environment)
    set_variable(name, value);
  return local;
}

// Loads the library and creates the add-in object, but does not call OnConnection; that is
// connect's work. The environment is set first because the library's initialisers already run
// inside dlopen. An early return destroys the half-filled object, so the destructor has to cope
// with a missing handle, entry or add-in.
std::expected<std::unique_ptr<LoadedAddin>, LoadError> LoadedAddin::load(
    Host& host, const AddinOptions& options) {
  set_addin_environment(options);
  std::unique_ptr<LoadedAddin> addin(new LoadedAddin());
  addin->host_ = &host;
  addin->library_ = options.library;
  addin->mode_ = options.connect_mode;
  addin->clsid_ = options.clsid;

  ::dlerror();
  // RTLD_NOW resolves the library's functions here, so a missing symbol fails the load with a
  // message instead of ending a later call. RTLD_LOCAL keeps its exports from resolving symbols of
  // libraries loaded after it.
  addin->handle_ = ::dlopen(options.library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (addin->handle_ == nullptr) {
    const char* why = ::dlerror();
    return std::unexpected(LoadError{
        fmt::format("cannot load {}: {}", options.library.string(), why ? why : "unknown error")});
  }
  addin->get_class_object_ =
      reinterpret_cast<LPFNGETCLASSOBJECT>(::dlsym(addin->handle_, "DllGetClassObject"));
  addin->can_unload_now_ =
      reinterpret_cast<LPFNCANUNLOADNOW>(::dlsym(addin->handle_, "DllCanUnloadNow"));
  if (addin->get_class_object_ == nullptr || addin->can_unload_now_ == nullptr) {
    return std::unexpected(LoadError{fmt::format(
        "{} does not export DllGetClassObject and DllCanUnloadNow", options.library.string())});
  }

  ComPtr<IClassFactory> factory;
  HRESULT hr = addin->get_class_object_(options.clsid, IID_IClassFactory, factory.put_void());
  // A success code with a null pointer also counts as a failure and is reported as E_POINTER, so
  // the error doesn't carry a success code.
  if (FAILED(hr) || !factory) {
    return std::unexpected(LoadError{fmt::format("DllGetClassObject({}) failed: {}",
                                                 oleauto::format_guid(options.clsid), describe(hr)),
                                     FAILED(hr) ? hr : E_POINTER});
  }
  hr = factory->CreateInstance(nullptr, IID_IDTExtensibility2, addin->addin_.put_void());
  if (FAILED(hr) || !addin->addin_) {
    return std::unexpected(LoadError{fmt::format("creating the add-in failed: {}", describe(hr)),
                                     FAILED(hr) ? hr : E_POINTER});
  }

  // The entry is added once the object exists, so a failed load leaves nothing in the host's list.
  auto& entry = host.add_com_addin(options.prog_id, options.description);
  entry.guid = options.clsid;
  // add_com_addin answers a plain reference. The list is searched by address for the smart pointer
  // that owns the entry, so that entry_ can hold it too.
  for (auto& e : host.com_addins()) {
    if (e.get() == &entry) addin->entry_ = e;
  }
  return addin;
}

// The order matters: the add-in is disconnected and its objects released before the library is
// asked whether it may go, since a live object would normally make it refuse, and its code must
// not be unmapped while one remains. For an add-in loaded but not connected, the resets here do
// the releasing. Any answer but S_OK leaves the library loaded.
LoadedAddin::~LoadedAddin() {
  if (connected_) disconnect(ext_dm_HostShutdown);
  addin_.reset();
  if (entry_) entry_->object.reset();
  // The program unloads a library only when it says it may.
  if (handle_ != nullptr && can_unload_now_ != nullptr && can_unload_now_() == S_OK) {
    ::dlclose(handle_);
  }
}

HRESULT LoadedAddin::connect() {
  if (!addin_) return E_UNEXPECTED;
  ComPtr<IDispatch> app = host_->application();
  ComPtr<IDispatch> instance = host_->com_addin_object(*entry_);
  SAFEARRAY* custom = nullptr;
  // The add-in may fill or replace the array through the pointer; whatever it holds afterwards is
  // destroyed here.
  HRESULT hr = addin_->OnConnection(app.get(), mode_, instance.get(), &custom);
  if (custom) SafeArrayDestroy(custom);
  connected_ = true;
  entry_->connect = true;
  // Only the startup mode is followed by OnStartupComplete. Its result is dropped: the caller gets
  // OnConnection's.
  if (mode_ == ext_cm_Startup) startup_complete();
  return hr;
}

HRESULT LoadedAddin::startup_complete() {
  if (!addin_) return E_UNEXPECTED;
  SAFEARRAY* custom = nullptr;
  HRESULT hr = addin_->OnStartupComplete(&custom);
  if (custom) SafeArrayDestroy(custom);
  return hr;
}

HRESULT LoadedAddin::begin_shutdown() {
  if (!addin_) return E_UNEXPECTED;
  SAFEARRAY* custom = nullptr;
  HRESULT hr = addin_->OnBeginShutdown(&custom);
  if (custom) SafeArrayDestroy(custom);
  return hr;
}

// The add-in object is released after OnDisconnection returns. From then on the lifecycle calls
// answer E_UNEXPECTED until reconnect creates a new object.
HRESULT LoadedAddin::disconnect(ext_DisconnectMode mode) {
  if (!addin_) return E_UNEXPECTED;
  SAFEARRAY* custom = nullptr;
  HRESULT hr = addin_->OnDisconnection(mode, &custom);
  if (custom) SafeArrayDestroy(custom);
  connected_ = false;
  entry_->connect = false;
  // The program lets go of the add-in once it is disconnected, and of what COMAddIn.Object held.
  addin_.reset();
  entry_->object.reset();
  return hr;
}

// Both steps run even when the first fails, and the first failure is the one answered: E_FAIL
// followed by S_OK gives E_FAIL.
HRESULT LoadedAddin::shutdown() {
  HRESULT first = begin_shutdown();
  HRESULT second = disconnect(ext_dm_HostShutdown);
  return FAILED(first) ? first : second;
}

// Works after a disconnect, while the library is still loaded. It creates a new object but keeps
// the same entry, so the host's list doesn't grow. The mode is ext_cm_AfterStartup whatever mode
// the options gave, so OnStartupComplete is not called.
HRESULT LoadedAddin::reconnect() {
  if (connected_ || addin_ || get_class_object_ == nullptr) return E_UNEXPECTED;
  ComPtr<IClassFactory> factory;
  HRESULT hr = get_class_object_(clsid_, IID_IClassFactory, factory.put_void());
  if (FAILED(hr) || !factory) return FAILED(hr) ? hr : E_POINTER;
  hr = factory->CreateInstance(nullptr, IID_IDTExtensibility2, addin_.put_void());
  if (FAILED(hr) || !addin_) return FAILED(hr) ? hr : E_POINTER;
  ComPtr<IDispatch> app = host_->application();
  ComPtr<IDispatch> instance = host_->com_addin_object(*entry_);
  SAFEARRAY* custom = nullptr;
  hr = addin_->OnConnection(app.get(), ext_cm_AfterStartup, instance.get(), &custom);
  if (custom) SafeArrayDestroy(custom);
  connected_ = true;
  entry_->connect = true;
  return hr;
}

HRESULT LoadedAddin::can_unload_now() const {
  return can_unload_now_ ? can_unload_now_() : S_OK;
}

std::expected<oleauto::ComPtr<IClassFactory>, HRESULT> LoadedAddin::class_factory(
    REFCLSID clsid) const {
  if (get_class_object_ == nullptr) return std::unexpected(E_UNEXPECTED);
  oleauto::ComPtr<IClassFactory> factory;
  if (HRESULT hr = get_class_object_(clsid, IID_IClassFactory, factory.put_void()); FAILED(hr)) {
    return std::unexpected(hr);
  }
  return factory;
}

// Calls a method of the object the add-in put in COMAddIn.Object, passing each argument as text.
// Without such an object, as after a disconnect, the answer is E_POINTER. The name is taken by
// value because GetIDsOfNames wants writable characters.
LoadedAddin::MemberAnswer LoadedAddin::call_member(std::u16string name,
                                                   const std::vector<std::string>& arguments) {
  IDispatch* object = entry_ ? entry_->object.get() : nullptr;
  if (object == nullptr) return {E_POINTER, {}};
  LPOLESTR names[1] = {name.data()};
  DISPID id = DISPID_UNKNOWN;
  if (HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id); FAILED(hr))
    return {hr, {}};
  // The parameters hold the arguments last first.
  std::vector<oleauto::Variant> values;
  for (auto at = arguments.rbegin(); at != arguments.rend(); ++at)
    values.push_back(oleauto::Variant::text(oleauto::to_utf16(*at)));
  // These are flat copies: the strings still belong to `values`, which must outlive the Invoke.
  // For the arguments "a", "b" the array holds "b", then "a".
  std::vector<VARIANT> raw;
  for (oleauto::Variant& value : values)
    raw.push_back(*value.get());
  DISPPARAMS params{};
  params.rgvarg = raw.empty() ? nullptr : raw.data();
  params.cArgs = static_cast<UINT>(raw.size());
  oleauto::Variant result;
  MemberAnswer answer;
  answer.hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                             result.put(), nullptr, nullptr);
  // A result of another type leaves the text empty while hr still tells of success.
  if (SUCCEEDED(answer.hr) && result.get()->vt == VT_BSTR)
    answer.text = oleauto::to_utf8(result.get()->bstrVal);
  return answer;
}

}  // namespace hostsim
