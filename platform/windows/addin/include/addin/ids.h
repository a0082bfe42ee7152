// The identities under which the add-in library is loaded: the two classes its installer
// registers, the task-pane control's ProgID and the library's file name. A host (the simulated
// presentation program among them) loads `corvella_addin`, resolves `DllGetClassObject` and asks
// it for the class factory of `CLSID_CorvellaAddin`.
#pragma once

#include <string_view>

#include <oleauto/guid.h>

namespace corvella::addin_ids {

// The add-in object (IDTExtensibility2, IRibbonExtensibility, ICustomTaskPaneConsumer).
inline constexpr CLSID CLSID_CorvellaAddin =
    oleauto::guid("{6FDCE58B-7FBF-4782-B933-566A1EE429F3}");
// The task-pane control that the host's custom task pane shows.
inline constexpr CLSID CLSID_CorvellaPane = oleauto::guid("{AE35C47F-777C-42D0-AE68-951DC85D3ED4}");

inline constexpr std::u16string_view pane_prog_id = u"Corvella.Pane";
inline constexpr std::string_view library_name = "corvella_addin";

}  // namespace corvella::addin_ids
