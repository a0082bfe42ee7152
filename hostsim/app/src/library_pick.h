// --library-pick NAME:COUNT:LOOK: after the screen steps (the ribbon's Library button among them),
// clicks in the open library window as a user does: the component's tile (the list scrolled to
// it), the count among its item counts (empty or 0: the component's own), and the look tile of
// that place; then waits for the insert and prints the library's log lines and the deck.
//
//   hostsim_app deck.pptx --ribbon OnAction:cvLibrary --library-pick kpis:4:0 --save out.pptx
//   ... --library-pick kpis:4:0 --ui-shot picked.png  (the window once picked, building)
#pragma once

#include <string>

namespace CLI {
class App;
}
namespace hostsim {
class Presentation;
}

namespace hostsim_app {

void add_library_pick_option(CLI::App& cli);
bool library_pick_requested();
// With --library-pick, --ui-shot FILE pictures the library window after the clicks, while the
// slide is built.
void set_library_pick_shot(const std::string& file);
// 0 when nothing was asked or the slide went in; 1 when no window was open or no slide went in;
// 2 for a request the catalogue can't answer (no such component, count or look).
int run_library_pick(const hostsim::Presentation& deck);

}  // namespace hostsim_app
