// The session plugin: at build it fixes the session folder, `Scratch`, `AppStart`, the markers'
// state and the store opener, installs the fault hook and schedules the session systems; at
// finish it opens the session store before the first frame (or refuses the run), moves the text
// log into the session and provides `PluginData`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ecs/ecs.h"
#include "gantry/ecs/saved/saved.h"
#include "gantry/harness/host/session/paths.h"

namespace gantry_harness::host::session {

class SessionPlugin final : public ecs::Plugin {
 public:
  void build(ecs::App& app) override;
  void finish(ecs::App& app) override;
  std::string name() const override { return "gantry_harness::host::session::SessionPlugin"; }
};

// Start-up system (before the regular start-up): the saved keys this run knows into
// `StoreOpener`'s key slot, replacing the set as a whole.
void list_keys(ecs::Opt<ecs::Res<gantry_ecs::restore::SavedKeys>> saved,
               ecs::Opt<ecs::ResMut<StoreOpener>> opener);

// The finish step on a world alone (what `SessionPlugin::finish` runs).
void open_session_store(ecs::World& world);

// An unrecoverable fault: where it happened and, when it carried one, its text.
struct Fault {
  std::string_view file;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  std::optional<std::string_view> text;
};
// Emits one error event of this module: "panicked at file:line:column" and, with a text,
// ":\n" and the text.
void report_fault(const Fault& fault);
// Makes `report_fault` the process's fault hook (replacing the previous one): it also reports a
// fault that ends the process through std::terminate.
void install_fault_hook();

}  // namespace gantry_harness::host::session
