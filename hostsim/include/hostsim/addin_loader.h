// Loading and driving the add-in as the presentation program does: dlopen the library, resolve
// DllGetClassObject and DllCanUnloadNow, get the class factory for the add-in's CLSID, create
// the add-in object, ask it for IDTExtensibility2 and call OnConnection / OnStartupComplete /
// OnBeginShutdown / OnDisconnection with the application and the add-in's COMAddIn object.
//
//   hostsim::AddinOptions options;  options.library = path;  options.profile_dir = temp_dir;
//   auto addin = hostsim::LoadedAddin::load(host, options);   // sets the environment
//   if (!addin) ... addin.error().message ...
//   (*addin)->connect();     ...   (*addin)->shutdown();
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hostsim/host.h"
#include "oleauto/oleauto.h"

namespace hostsim {

// The add-in class the program creates unless told otherwise.
inline constexpr CLSID default_addin_clsid = oleauto::guid("6FDCE58B-7FBF-4782-B933-566A1EE429F3");
inline constexpr const char* default_addin_prog_id = "Corvella.Addin";

struct AddinOptions {
  std::filesystem::path library;
  CLSID clsid = default_addin_clsid;
  std::string prog_id = default_addin_prog_id;
  std::string description = "Corvella";
  // The user profile the add-in sees, as Windows sets it: USERPROFILE = profile_dir,
  // APPDATA = profile_dir/AppData/Roaming, LOCALAPPDATA = profile_dir/AppData/Local,
  // TEMP = TMP = profile_dir/AppData/Local/Temp (folders created), WINDIR = profile_dir/Windows
  // with a Fonts folder of links to the project's faces. Empty: the variables are left as they
  // are.
  std::filesystem::path profile_dir;
  // LOCALAPPDATA itself, when the caller wants a folder other than the profile's.
  std::filesystem::path local_app_data;
  // More variables to set before loading (name -> value).
  std::map<std::string, std::string> environment;
  ext_ConnectMode connect_mode = ext_cm_AfterStartup;
};

struct LoadError {
  std::string message;
  HRESULT code = S_OK;  // the failing call's HRESULT, when a COM call failed
};

class LoadedAddin {
 public:
  // Sets the environment, loads the library, creates the add-in object and answers it
  // (not yet connected). Registers the add-in in host.com_addins().
  static std::expected<std::unique_ptr<LoadedAddin>, LoadError> load(Host& host,
                                                                     const AddinOptions& options);
  ~LoadedAddin();
  LoadedAddin(const LoadedAddin&) = delete;
  LoadedAddin& operator=(const LoadedAddin&) = delete;

  // OnConnection(application, connect_mode, COMAddIn object, custom); with ext_cm_Startup
  // OnStartupComplete follows, as the program does for add-ins loaded at start-up.
  HRESULT connect();
  HRESULT startup_complete();
  HRESULT begin_shutdown();
  // OnDisconnection(mode); then the program releases the add-in object.
  HRESULT disconnect(ext_DisconnectMode mode = ext_dm_HostShutdown);
  // What the program does when it closes: OnBeginShutdown, then OnDisconnection(HostShutdown).
  HRESULT shutdown();
  // What the program does when the user ticks a disconnected add-in again in its list of COM
  // add-ins: a new add-in object from the library's class factory, then
  // OnConnection(ext_cm_AfterStartup). E_UNEXPECTED unless disconnect let the object go.
  HRESULT reconnect();

  bool connected() const { return connected_; }
  // The add-in object (null after disconnect released it).
  IDTExtensibility2* extensibility() const { return addin_.get(); }
  ComAddInEntry& com_addin() { return *entry_; }
  // The library's class factory for another of its classes (the task pane's control).
  std::expected<oleauto::ComPtr<IClassFactory>, HRESULT> class_factory(REFCLSID clsid) const;
  // Calls a method of the add-in object (COMAddIn.Object) by name with text arguments, as an
  // automation client would: its HRESULT (E_POINTER without the object) and its text answer
  // (empty when it gave none).
  struct MemberAnswer {
    HRESULT hr = S_OK;
    std::string text;
  };
  MemberAnswer call_member(std::u16string name, const std::vector<std::string>& arguments);
  // DllCanUnloadNow's answer.
  HRESULT can_unload_now() const;
  const std::filesystem::path& library() const { return library_; }

 private:
  LoadedAddin() = default;
  Host* host_ = nullptr;
  void* handle_ = nullptr;
  LPFNGETCLASSOBJECT get_class_object_ = nullptr;
  LPFNCANUNLOADNOW can_unload_now_ = nullptr;
  oleauto::ComPtr<IDTExtensibility2> addin_;
  std::shared_ptr<ComAddInEntry> entry_;
  std::filesystem::path library_;
  ext_ConnectMode mode_ = ext_cm_AfterStartup;
  CLSID clsid_{};
  bool connected_ = false;
};

// Sets the profile variables of AddinOptions (used by load; exposed for programs that load the
// add-in themselves). Answers the LOCALAPPDATA folder set, or an empty path.
std::filesystem::path set_addin_environment(const AddinOptions& options);

}  // namespace hostsim
