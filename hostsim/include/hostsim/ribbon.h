// The program's ribbon and custom task panes as an add-in meets them: the add-in's custom UI
// loaded (GetCustomUI, then its onLoad callback with the ribbon object), its callbacks called by
// name with a ribbon control, the task pane factory handed to CTPFactoryAvailable, and the
// program's built-in commands run through CommandBars.ExecuteMso, which ask the add-in's
// OnCommand first for the commands its markup repurposes.
//
//   auto ribbon = hostsim::Ribbon::load(addin_object);         // IDispatch of the add-in
//   ribbon->call("OnChart", "cvChart_clustered");              // OnChart(control, item, index)
//   ribbon->call("OnAction", "cvPane");
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "oleauto/oleauto.h"

namespace hostsim {

class Ribbon {
 public:
  // Asks the add-in for its custom UI and calls back its onLoad with the ribbon object. While
  // loaded, CommandBars.ExecuteMso asks this ribbon's OnCommand first.
  static std::expected<std::unique_ptr<Ribbon>, HRESULT> load(IDispatch* addin);
  ~Ribbon();
  Ribbon(const Ribbon&) = delete;
  Ribbon& operator=(const Ribbon&) = delete;

  const std::string& markup() const { return markup_; }

  // Calls the callback by name with a control of that id, as the program does for the
  // callback's kind: OnChart(control, the selected item's id, its index) with the id as the item
  // of the gallery cvChartGallery; LoadImage(the id as the image name); OnCommand(control, a
  // cancel flag); any other callback (control). `result` receives the answer when given.
  HRESULT call(std::string_view callback, std::string_view id, VARIANT* result = nullptr);
  // OnCommand for a built-in command: whether the add-in cancelled the program's own command.
  std::expected<bool, HRESULT> on_command(std::string_view id_mso);
  // Whether the markup repurposes the built-in command.
  bool repurposes(std::string_view id_mso) const;

  // The ids the add-in asked the ribbon to refresh (InvalidateControl and InvalidateControlMso).
  const std::vector<std::string>& invalidated() const;

 private:
  Ribbon() = default;
  oleauto::ComPtr<IDispatch> addin_;
  oleauto::ComPtr<IDispatch> ui_;
  std::string markup_;
};

// The factory of custom task panes: CreateCTP(ProgID, title) makes the control through
// `control_factory` in a task pane container and answers the CustomTaskPane object (Visible,
// Width, DockPosition, Title, Delete; a connection point for the pane's events, raising
// VisibleStateChange when Visible changes).
oleauto::ComPtr<IDispatch> make_ctp_factory(oleauto::ComPtr<IClassFactory> control_factory);

// The built-in commands the program ran through CommandBars.ExecuteMso, in order (commands an
// add-in cancelled are not among them).
std::vector<std::string>& executed_mso_commands();

}  // namespace hostsim
