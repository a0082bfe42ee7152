// hostsim_app: plays the presentation program's part. It opens a deck (a JSON description or a
// saved .pptx), loads and connects the add-in (when one is built), prints the deck, lets the
// add-in's queued work run, disconnects it as the program does when it closes, and saves the
// deck when asked (--save). --convert writes a JSON deck as a .pptx file.

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include "agent_models.h"
#include "bridge/fonts.h"
#include "chart_command.h"
#include "chart_handles.h"
#include "chart_menu.h"
#include "chart_toolbar.h"
#include "chart_views.h"
#include "chat_members.h"
#include "check_findings.h"
#include "composer_skills.h"
#include "desktop/desktop.h"
#include "harness_choice.h"
#include "hostsim/addin_loader.h"
#include "hostsim/deck.h"
#include "hostsim/host.h"
#include "hostsim/pptx.h"
#include "insert_slide.h"
#include "library_insert.h"
#include "library_pick.h"
#include "library_window_steps.h"
#include "office_images.h"
#include "overlay_shot.h"
#include "pane.h"
#include "presentation_steps.h"
#include "preview_shot.h"
#include "ribbon_calls.h"
#include "screen_dpi.h"
#include "screen_steps.h"
#include "sheet_edit.h"
#include "slide_right_click.h"
#include "slide_steps.h"
#include "ui_shot.h"
#include "undo_steps.h"
#include "watchdog.h"

namespace fs = std::filesystem;

namespace {

// The link names the running program itself, so the add-in is looked for beside it wherever the
// program was started. If the link can't be read, the working directory stands in.
fs::path executable_dir() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : self.parent_path();
}

// The add-in built beside this program, else the one the build knows of.
std::optional<fs::path> default_addin() {
  // The first name that exists wins. Finding none is no failure: run() says so and goes on without
  // an add-in.
  for (const char* name : {"libcorvella_addin.so", "corvella_addin.so"}) {
    fs::path candidate = executable_dir() / name;
    if (fs::exists(candidate)) return candidate;
  }
#ifdef HOSTSIM_BUILT_ADDIN
  if (fs::exists(HOSTSIM_BUILT_ADDIN)) return fs::path(HOSTSIM_BUILT_ADDIN);
#endif
  return std::nullopt;
}

// Selects the named shapes, as a user's clicks would: on the current slide, else on the first
// slide that holds them all, which is shown first.
bool select_by_name(hostsim::Host& host, hostsim::Presentation& deck,
                    const std::vector<std::string>& names) {
  auto holds_all = [&](const hostsim::Slide& slide) {
    return std::all_of(names.begin(), names.end(),
                       [&](const std::string& name) { return slide.find(name) != nullptr; });
  };
  hostsim::Slide* slide = host.current_slide();
  if (slide == nullptr) return false;
  if (!holds_all(*slide)) {
    // The host numbers slides from 1, so index 2 is shown as slide 3. If no slide holds all the
    // names, the current one stays and the loop below reports the first name it lacks.
    for (std::size_t i = 0; i < deck.slides.size(); ++i) {
      if (holds_all(*deck.slides[i])) {
        host.go_to_slide(deck, static_cast<int>(i + 1));
        slide = host.current_slide();
        break;
      }
    }
  }
  // Gathered in full before anything is selected, so a missing name leaves the selection as it
  // was.
  std::vector<hostsim::Shape*> shapes;
  for (const auto& name : names) {
    auto shape = slide->find(name);
    if (!shape) {
      std::fprintf(stderr, "hostsim: --select: no shape named \"%s\" on the current slide\n",
                   name.c_str());
      return false;
    }
    shapes.push_back(shape.get());
  }
  host.select_shapes(shapes);
  return true;
}

// A chart named by its shape id or by its name: the current slide first, then the deck's slides
// in order.
std::optional<int> chart_named(hostsim::Host& host, hostsim::Presentation& deck,
                               const std::string& name) {
  // Digits alone are taken as a shape id, whether or not the deck has it. At most nine of them
  // keep std::stoi within an int (999999999 fits); a longer run of digits is looked up as a name.
  if (!name.empty() && name.size() < 10 &&
      name.find_first_not_of("0123456789") == std::string::npos) {
    return std::stoi(name);
  }
  auto on = [&](const hostsim::Slide* slide) -> std::optional<int> {
    if (slide == nullptr) return std::nullopt;
    auto shape = slide->find(name);
    if (!shape) return std::nullopt;
    return shape->id;
  };
  // When several slides hold a shape of that name, the one on the current slide is meant; after
  // that the first in deck order.
  if (auto found = on(host.current_slide())) return found;
  for (const auto& slide : deck.slides) {
    if (auto found = on(slide.get())) return found;
  }
  std::fprintf(stderr, "hostsim: --describe-chart: no shape named \"%s\" in the deck\n",
               name.c_str());
  return std::nullopt;
}

// Calls the add-in object's Run member by name, as a macro or another add-in would.
HRESULT run_tool(hostsim::LoadedAddin& addin, const std::string& command) {
  // Late binding in two steps: the member's name is resolved to its id, then the id is invoked.
  // Either step's failure is the answer, and an add-in that offers no object gives E_POINTER.
  IDispatch* object = addin.com_addin().object.get();
  if (object == nullptr) return E_POINTER;
  // A local copy, because GetIDsOfNames takes pointers to writable characters and a literal's are
  // const.
  std::u16string name = u"Run";
  LPOLESTR names[1] = {name.data()};
  DISPID id = DISPID_UNKNOWN;
  if (HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
      FAILED(hr)) {
    return hr;
  }
  // `params` only points at this value, so it has to live until Invoke has returned.
  oleauto::Variant argument = oleauto::Variant::text(oleauto::to_utf16(command));
  DISPPARAMS params{};
  params.rgvarg = argument.get();
  params.cArgs = 1;
  return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr,
                        nullptr, nullptr);
}

// Calls the add-in object's Tool member with a tool name and its arguments as JSON text, as an
// automation client would; the answer is its text.
std::pair<HRESULT, std::string> run_agent_tool(hostsim::LoadedAddin& addin, const std::string& name,
                                               const std::string& arguments) {
  IDispatch* object = addin.com_addin().object.get();
  if (object == nullptr) return {E_POINTER, {}};
  std::u16string member = u"Tool";
  LPOLESTR names[1] = {member.data()};
  DISPID id = DISPID_UNKNOWN;
  if (HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
      FAILED(hr)) {
    return {hr, {}};
  }
  // The parameters hold the arguments last first.
  std::array<oleauto::Variant, 2> values = {oleauto::Variant::text(oleauto::to_utf16(arguments)),
                                            oleauto::Variant::text(oleauto::to_utf16(name))};
  // Plain copies of the two structs, laid side by side as rgvarg wants them. The strings they
  // point to are still those of `values`, so `values` must outlive the call and the copies must
  // not be cleared. The JSON text is at 0 and the tool's name at 1.
  std::array<VARIANT, 2> raw = {*values[0].get(), *values[1].get()};
  DISPPARAMS params{};
  params.rgvarg = raw.data();
  params.cArgs = 2;
  oleauto::Variant result;
  HRESULT hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                              result.put(), nullptr, nullptr);
  std::string text;
  // An answer of another type than a string leaves the text empty while the HRESULT still reports
  // success.
  if (SUCCEEDED(hr) && result.get()->vt == VT_BSTR) text = oleauto::to_utf8(result.get()->bstrVal);
  return {hr, text};
}

// In lower case, so "Deck.PPTX" passes for ".pptx"; a name without an extension gives an empty
// text. The cast to unsigned char is needed because std::tolower is undefined for negative values.
std::string extension_of(const fs::path& path) {
  std::string ext = path.extension().string();
  for (auto& c : ext)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

bool is_pptx(const fs::path& path) {
  return extension_of(path) == ".pptx";
}

// A deck from its JSON description or a saved .pptx file; any other file (an .odp, a .ppt) is
// refused as what it is rather than read as JSON.
hostsim::Presentation* open_deck(hostsim::Host& host, const fs::path& path) {
  // With an error code, a path that can't be examined counts as no deck instead of throwing.
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    std::fprintf(stderr, "hostsim: %s: no such deck\n", path.string().c_str());
    return nullptr;
  }
  if (is_pptx(path)) {
    auto deck = hostsim::pptx::open_file(host, path);
    if (!deck) {
      std::fprintf(stderr, "hostsim: %s (%s)\n", deck.error().message.c_str(),
                   deck.error().detail.c_str());
      return nullptr;
    }
    // A bare pointer, for use only while the presentation lives; run() looks up the shared owner
    // among the host's presentations.
    return *deck;
  }
  if (extension_of(path) != ".json") {
    std::fprintf(stderr, "hostsim: %s is not a .pptx or .json deck\n", path.string().c_str());
    return nullptr;
  }
  auto deck = hostsim::load_deck_file(host, path);
  if (!deck) {
    std::fprintf(stderr, "hostsim: %s\n", deck.error().message.c_str());
    return nullptr;
  }
  return *deck;
}

// How many "unknown control id" lines the add-in's log holds: the add-in's Run answers a tool
// it does not have with success and that line.
std::size_t unknown_tool_lines() {
  // The number matters only as a difference between two readings. Without LOCALAPPDATA or a log
  // both readings are 0, so no tool is reported as unknown.
  const char* local = std::getenv("LOCALAPPDATA");
  if (local == nullptr) return 0;
  std::ifstream file(fs::path(local) / "Corvella" / "addin.log");
  std::size_t count = 0;
  for (std::string line; std::getline(file, line);) {
    if (line.find("] unknown control id ") != std::string::npos) ++count;
  }
  return count;
}

bool save_deck(const hostsim::Presentation& deck, const fs::path& path) {
  // Checked before anything is written, so a .pptx package never ends up under another extension.
  if (!is_pptx(path)) {
    std::fprintf(stderr, "hostsim: --save: %s is not a .pptx file\n", path.string().c_str());
    return false;
  }
  auto saved = hostsim::pptx::save_file(deck, path);
  if (!saved) {
    std::fprintf(stderr, "hostsim: cannot save %s: %s\n", path.string().c_str(),
                 saved.error().message.c_str());
    return false;
  }
  std::printf("hostsim: saved %s\n", path.string().c_str());
  return true;
}

// The automation calls a run keeps at least (at most twice as many): the steps read a few
// hundred of their own.
constexpr std::size_t journal_records = 20000;

// Carries out the run in a fixed order, whatever the order of the options: deck, selection,
// add-in, tools, ribbon calls, inserts, screen steps, chart work, pane, undo, disconnect, save.
// The first step that fails ends the run with its code, so the deck is saved only after the steps
// before it went through. Of its own codes, 1 stands for a deck or chart not found, 2 for a
// request that can't be carried out and 3 for a failed save.
int run(const fs::path& deck_path, std::optional<fs::path> addin_path, bool no_addin,
        const fs::path& profile, const std::string& clsid_text,
        const std::vector<std::string>& selection, const std::vector<std::string>& tools,
        const std::string& save_path, const std::vector<std::string>& described_charts,
        const std::vector<std::string>& chart_edits,
        const std::vector<std::string>& chart_annotations, const std::vector<int>& redrawn_charts,
        const std::optional<hostsim_app::PaneRun>& pane,
        const std::vector<std::string>& ribbon_calls, const std::vector<std::string>& agent_tools,
        const std::vector<std::string>& sheet_edits, const std::vector<std::string>& sheet_pastes,
        const hostsim_app::PaneSteps& steps) {
  // Comes before the host, which is built on the next line from the options that go with the
  // screen's DPI.
  hostsim_app::apply_screen_dpi();
  hostsim::Host host(hostsim_app::screen_dpi_host_options());
  // The run reads only the calls of its own steps: the add-in's calls of a long run (each chart
  // pasted or rebuilt, every shape read at each tick) are not all kept.
  host.journal().keep_newest(journal_records);
  hostsim::Presentation* deck = open_deck(host, deck_path);
  if (deck == nullptr) return 1;
  // The run holds the deck through its end, a --close-presentation among the steps too.
  std::shared_ptr<hostsim::Presentation> held;
  // open_deck gives a bare pointer; its shared owner is found by comparing addresses.
  for (const auto& p : host.presentations()) {
    if (p.get() == deck) held = p;
  }
  std::printf("hostsim: opened %s\n", deck_path.string().c_str());
  // The selection stands before the add-in is loaded, so the add-in finds it in place when it
  // connects.
  if (!selection.empty() && !select_by_name(host, *deck, selection)) return 2;

  // A path given with --addin is used as it is; the search runs only when neither it nor
  // --no-addin was given.
  if (!no_addin && !addin_path) addin_path = default_addin();
  std::unique_ptr<hostsim::LoadedAddin> addin;
  if (no_addin) {
    std::printf("hostsim: running without an add-in (--no-addin)\n");
  } else if (!addin_path) {
    std::printf(
        "hostsim: no add-in found beside hostsim_app (corvella_addin is not built); "
        "running without an add-in\n");
  } else {
    hostsim::AddinOptions options;
    options.library = *addin_path;
    options.profile_dir = profile;
    if (!clsid_text.empty()) {
      // Without --clsid the class in the default options stands; a text that isn't a GUID ends the
      // run before the library is loaded.
      auto clsid = oleauto::parse_guid(clsid_text);
      if (!clsid) {
        std::fprintf(stderr, "hostsim: --clsid: not a GUID: %s\n", clsid_text.c_str());
        return 2;
      }
      options.clsid = *clsid;
    }
    auto loaded = hostsim::LoadedAddin::load(host, options);
    if (!loaded) {
      std::fprintf(stderr, "hostsim: %s\n", loaded.error().message.c_str());
      return 2;
    }
    addin = std::move(*loaded);
    // A failed connect doesn't end the run; its HRESULT is only printed below.
    HRESULT hr = addin->connect();
    // Lent as a bare pointer while `addin` keeps the ownership. It is taken back with a null
    // before the shutdown at the end of the run.
    hostsim_app::set_described_addin(addin.get());
    hostsim_app::arm_presentation_steps(host, addin.get());
    std::printf("hostsim: add-in %s connected (%s); profile %s\n",
                addin->library().filename().string().c_str(), oleauto::hresult_hex(hr).c_str(),
                profile.string().c_str());
    // The program raises WindowSelectionChange when a window's selection is set; --select chose
    // before the add-in listened, so the change is raised now that it does.
    if (!selection.empty()) {
      host.raise_window_selection_change();
      desktop::sim().pump();
    }
  }

  std::fputs(hostsim::describe_deck(*deck).c_str(), stdout);

  // Has to come before the loop, which dereferences `addin` for each tool.
  if (!tools.empty() && !addin) {
    std::fprintf(stderr, "hostsim: --tool needs the add-in\n");
    return 2;
  }
  for (const auto& tool : tools) {
    // Success alone doesn't prove that the tool exists, so the log is counted on both sides of the
    // call: 3 lines before and 4 after mean that this tool is unknown. The pump stands between the
    // two counts so that queued work has run by then. A failing HRESULT is printed, and the next
    // tool still runs.
    const std::size_t unknown_before = unknown_tool_lines();
    HRESULT hr = run_tool(*addin, tool);
    desktop::sim().pump();
    if (SUCCEEDED(hr) && unknown_tool_lines() > unknown_before) {
      // Standard output may be buffered and stderr isn't, so what was printed so far is written
      // out first to keep the lines in order.
      std::fflush(stdout);
      std::fprintf(stderr, "hostsim: --tool %s: the add-in has no such tool\n", tool.c_str());
      return 2;
    }
    std::printf("hostsim: Run %s -> %s\n", tool.c_str(), oleauto::hresult_hex(hr).c_str());
    std::fputs(hostsim::describe_deck(*deck).c_str(), stdout);
  }

  if (!agent_tools.empty() && !addin) {
    std::fprintf(stderr, "hostsim: --agent-tool needs the add-in\n");
    return 2;
  }
  // The parser lays the pairs out flat: two calls give name, JSON, name, JSON, so the calls start
  // at 0 and 2. The condition keeps `at + 1` within the list.
  for (std::size_t at = 0; at + 1 < agent_tools.size(); at += 2) {
    auto [hr, answer] = run_agent_tool(*addin, agent_tools[at], agent_tools[at + 1]);
    desktop::sim().pump();
    std::printf("hostsim: Tool %s -> %s\n%s\n", agent_tools[at].c_str(),
                oleauto::hresult_hex(hr).c_str(), answer.c_str());
    std::fputs(hostsim::describe_deck(*deck).c_str(), stdout);
  }

  if (!ribbon_calls.empty()) {
    if (!addin) {
      std::fprintf(stderr, "hostsim: --ribbon needs the add-in\n");
      return 2;
    }
    if (int rc = hostsim_app::run_ribbon_calls(host, *addin, *deck, ribbon_calls); rc != 0)
      return rc;
  }

  if (int rc = hostsim_app::run_requested_slide_inserts(host, *deck); rc != 0) return rc;
  // The add-in may be null here; the call itself answers 2 if an insert was asked for without one.
  if (int rc = hostsim_app::run_library_insert(host, addin.get(), *deck); rc != 0) return rc;
  // With the pane the screen steps go among the pane's steps, in command-line order.
  if (!pane) {
    if (int rc = hostsim_app::run_requested_screen_steps(host, *deck, steps); rc != 0) return rc;
  }
  // After the screen steps, as one of them may be the ribbon call that opens the library window;
  // the pick answers 1 when it finds none open.
  if (int rc = hostsim_app::run_library_pick(*deck); rc != 0) return rc;
  if (int rc = hostsim_app::run_library_wait(*deck); rc != 0) return rc;
  if (int rc = hostsim_app::run_sheet_edits(host, *deck, sheet_edits, sheet_pastes); rc != 0)
    return rc;
  for (const std::string& name : described_charts) {
    // Resolved just before use, so the name is looked up in the deck as the steps so far have left
    // it. A name that isn't found ends the run with 1.
    const std::optional<int> id = chart_named(host, *deck, name);
    if (!id) return 1;
    if (int rc = hostsim_app::describe_chart(host, *deck, *id); rc != 0) return rc;
  }
  for (const auto& edit : chart_edits) {
    if (int rc = hostsim_app::edit_chart_group(host, *deck, edit); rc != 0) return rc;
  }
  for (const auto& request : chart_annotations) {
    if (int rc = hostsim_app::annotate_chart(host, *deck, request); rc != 0) return rc;
  }
  // Follows the annotations because the parts are rebuilt from the chart's stored record, which
  // --annotate-chart may just have written.
  for (int id : redrawn_charts) {
    if (int rc = hostsim_app::redraw_chart(host, *deck, id); rc != 0) return rc;
  }
  if (int rc = hostsim_app::run_requested_chart_commands(host, *deck); rc != 0) return rc;
  if (int rc = hostsim_app::run_requested_chart_menu(host, *deck); rc != 0) return rc;
  if (int rc = hostsim_app::run_requested_chart_toolbar(host, *deck); rc != 0) return rc;
  // With --overlay-shot a --chart-drag is pictured before its release instead of applied.
  if (int rc = hostsim_app::overlay_shot_requested()
                   ? hostsim_app::run_requested_overlay_shot(host)
                   : hostsim_app::run_requested_chart_handles(host, *deck);
      rc != 0)
    return rc;
  if (pane) {
    if (!addin) {
      std::fprintf(stderr, "hostsim: --pane needs the add-in\n");
      return 2;
    }
    // The pane's steps travel inside the PaneRun, so the screen steps skipped further up are given
    // here, among the others.
    if (int code = hostsim_app::run_pane(host, *addin, *deck, *pane); code != 0) return code;
  }
  if (!pane && addin && hostsim_app::chat_members_requested())
    hostsim_app::run_requested_chat_members(*addin);
  // Asked of the connected add-in, so this has to come before the shutdown below; without an
  // add-in the request is passed over.
  if (addin && hostsim_app::agent_models_requested()) {
    if (int rc = hostsim_app::print_agent_models(*addin); rc != 0) return rc;
  }
  // Placed after the steps that change the deck, so their entries are there to undo, and while the
  // add-in is still connected.
  if (int rc = hostsim_app::run_requested_undo(host, *deck); rc != 0) return rc;

  if (addin) {
    // The program's loop: deliver what the add-in queued for the UI thread.
    desktop::sim().pump();
    // One more selection change, with a pump on either side: what the steps queued runs first,
    // then whatever the add-in does in answer to the event, all before it is disconnected.
    host.raise_window_selection_change();
    desktop::sim().pump();
    // The pointer lent after the connect is withdrawn and the presentation steps are ended before
    // the shutdown, so neither reaches for an add-in that has gone.
    hostsim_app::set_described_addin(nullptr);
    hostsim_app::finish_presentation_steps();
    HRESULT hr = addin->shutdown();
    std::printf("hostsim: add-in disconnected (%s)\n", oleauto::hresult_hex(hr).c_str());
  }
  // Saved after the disconnect, so the file includes what the add-in changes in the deck on its
  // way out. `held` keeps the deck alive even if a step closed the presentation.
  if (!save_path.empty() && !save_deck(*deck, save_path)) return 3;
  return 0;
}

// --convert: a JSON deck written as a .pptx, nothing else.
int convert(const fs::path& from, const fs::path& to) {
  // A bare host is enough: no add-in is loaded and no profile is touched. The codes match those of
  // run(), 1 for a deck that can't be opened and 3 for a failed save.
  hostsim::Host host;
  hostsim::Presentation* deck = open_deck(host, from);
  if (deck == nullptr) return 1;
  return save_deck(*deck, to) ? 0 : 3;
}

}  // namespace

// Declares the options, parses them, and then leaves by the first way out that applies: a refused
// step, --convert, a component's picture, or the full run. The options write into locals of this
// function or into state kept by their own modules, so the values may be read only after the
// parse.
int main(int argc, char** argv) {
  CLI::App cli{"hostsim_app: the simulated presentation program"};
  // The build names this deck; it is opened when the command line gives none.
  std::string deck = HOSTSIM_SAMPLE_DECK;
  std::string addin;
  std::string profile;
  std::string clsid;
  bool no_addin = false;
  std::vector<std::string> selection;
  std::vector<std::string> tools;
  std::string save;
  std::vector<std::string> conversion;
  cli.add_option("deck", deck, "the deck to open: a JSON description or a .pptx file");
  cli.add_option("--save", save, "save the deck as this .pptx file when the run ends");
  // Takes exactly two values, so once the parse has succeeded the vector is either empty or holds
  // both files.
  cli.add_option("--convert", conversion,
                 "FILE.json FILE.pptx: write the JSON deck as a .pptx file and exit")
      ->expected(2);
  cli.add_option("--addin", addin,
                 "the add-in library (default: corvella_addin beside hostsim_app)");
  cli.add_flag("--no-addin", no_addin, "run without loading an add-in");
  cli.add_option("--profile", profile,
                 "user profile folder for the add-in (LOCALAPPDATA is its AppData/Local; "
                 "default: hostsim-profile in the temporary folder)");
  cli.add_option("--clsid", clsid, "the add-in class to create");
  // The comma splits one value into several names: "Title,Chart 1" selects two shapes, and the
  // space stays part of the second name.
  cli.add_option("--select", selection, "shapes of the current slide to select, by name")
      ->delimiter(',');
  cli.add_option("--tool", tools,
                 "a slide-tool command to run through the add-in's Run member, e.g. "
                 "cvAlignLeft or 'cvMatrix?cols=2' (repeatable; the deck is printed after each)");
  std::vector<std::string> agent_tools;
  // Each use takes two values, and TakeAll keeps those of every use, so the vector always has an
  // even length with the names at the even places. The data sheet options below are read in the
  // same way.
  cli.add_option("--agent-tool", agent_tools,
                 "NAME JSON: run an agent's tool through the add-in's Tool member, e.g. "
                 "get_selection '{}', and print its answer (repeatable; the deck is printed "
                 "after each)")
      ->type_size(2)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  std::vector<std::string> sheet_edits;
  cli.add_option(
         "--sheet-edit", sheet_edits,
         "NAME ROW,COL=TEXT: set a cell of the data sheet of the chart with that name or "
         "shape id (row 0 the series names, column 0 the categories) and write the sheet "
         "back into the chart as the add-in does, in one undo entry (a cell outside the sheet "
         "is refused; repeatable; "
         "consecutive edits of one chart are one sheet)")
      ->type_size(2)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  std::vector<std::string> sheet_pastes;
  cli.add_option("--sheet-paste", sheet_pastes,
                 "NAME ROW,COL=TEXT: paste TEXT into the data sheet of that chart at that cell, "
                 "as a paste into the sheet's window does (tabs and line ends spread it over "
                 "the cells, the sheet growing to hold it), after the --sheet-edit cells, and "
                 "write the sheet back into the chart in one undo entry (repeatable)")
      ->type_size(2)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  std::vector<std::string> ribbon_calls;
  cli.add_option("--ribbon", ribbon_calls,
                 "CALLBACK:ID: call the add-in's ribbon callback by name with a control of that "
                 "id, e.g. OnChart:cvChart_waterfall or OnAction:cvAbout (repeatable)");
  std::vector<std::string> described_charts;
  std::vector<std::string> chart_edits;
  cli.add_option("--describe-chart", described_charts,
                 "print what the chart host reads of the native chart with this shape id or "
                 "name (repeatable; after the --ribbon calls and the screen steps)");
  cli.add_option(
      "--edit-chart-group", chart_edits,
      "ID:Command[:Argument]: run a chart group command as the add-in takes it over, "
      "e.g. 7:Nudge, 7:Nudge:0,-2, 7:Align:Left, 7:Order:Back, 7:Duplicate (repeatable)");
  std::vector<std::string> chart_annotations;
  std::vector<int> redrawn_charts;
  cli.add_option("--annotate-chart", chart_annotations,
                 "ID:KIND[,KIND]: add annotations (totals, cagr) to the chart with this shape id "
                 "and write it back as the add-in does; prints the new chart's id (repeatable)");
  cli.add_option("--redraw-chart", redrawn_charts,
                 "rebuild the part shapes beside the chart with this shape id from its stored "
                 "record and print them (repeatable; after --annotate-chart)");
  hostsim_app::add_chart_command_option(cli);
  hostsim_app::add_chart_menu_options(cli);
  hostsim_app::add_chart_handle_options(cli);
  hostsim_app::add_overlay_shot_options(cli);
  hostsim_app::add_check_findings_option(cli);
  std::string ui_shot;
  std::string ui_component;
  std::string ui_size = "400x800";
  double ui_scale = 1.0;
  cli.add_option("--ui-shot", ui_shot,
                 "draw an interface component (--ui) into a desktop window and write the "
                 "picture to this PNG file instead of opening a deck; with --chart-menu, the "
                 "chart menu's window; with --library-pick, the library window once picked");
  cli.add_option("--ui", ui_component, "the interface component for --ui-shot, e.g. Gallery");
  cli.add_option("--size", ui_size, "logical size for --ui-shot, WIDTHxHEIGHT (default 400x800)");
  cli.add_option("--scale", ui_scale,
                 "scale factor for --ui-shot and --pane (default 1; 1.5 is 144 DPI)");
  bool pane = false;
  std::string pane_size = "400x800";
  // The step options keep references to `pane_run.steps` and `bad_step`, so both must stay where
  // they are until the parse is over. The steps are collected without --pane too: run() then takes
  // them as plain screen steps.
  hostsim_app::PaneRun pane_run;
  std::string pane_shot;
  cli.add_flag("--pane", pane, "open the add-in's task pane (its control in the task pane)");
  cli.add_option("--pane-size", pane_size, "logical size of the task pane, WIDTHxHEIGHT");
  cli.add_option("--pane-tool", pane_run.tools,
                 "a slide-tool command raised from the pane's button (repeatable; with --pane)");
  cli.add_option("--pane-shot", pane_shot, "write the pane's picture to this PNG (with --pane)");
  // Input, time and pictures are given to the pane in the order they stand on the command line.
  std::string bad_step;
  hostsim_app::add_pane_step_options(cli, pane_run.steps, bad_step);
  hostsim_app::add_screen_step_options(cli, pane_run.steps, bad_step);
  hostsim_app::add_library_snap_option(cli, pane_run.steps, bad_step);
  hostsim_app::add_library_wait_option(cli);
  hostsim_app::add_slide_step_options(cli, pane_run.steps, bad_step);
  hostsim_app::add_presentation_step_options(cli, pane_run.steps, bad_step);
  hostsim_app::add_screen_dpi_option(cli);
  hostsim_app::add_slide_right_click_option(cli, pane_run.steps, bad_step);
  hostsim_app::add_chart_toolbar_options(cli, pane_run.steps, bad_step);
  hostsim_app::add_preview_shot_option(cli);
  cli.add_flag("--pane-commands", pane_run.print_commands,
               "print each pane command as the pane's drain takes it (with --pane)");
  cli.add_flag("--pane-places", pane_run.print_places,
               "print the pane window's places that exist after the steps (with --pane)");
  cli.add_flag("--pane-holds", pane_run.print_holds,
               "print after each pane step the longest one message held the pane's thread while "
               "the step was given and taken (with --pane)");
  hostsim_app::add_pane_chat_options(cli, pane_run.chat);
  hostsim_app::add_composer_skill_option(cli);
  hostsim_app::add_chat_member_options(cli);
  hostsim_app::add_undo_option(cli);
  std::string harness_choice;
  hostsim_app::add_harness_option(cli, harness_choice);
  bool agent_models = false;
  cli.add_flag("--agent-models", agent_models,
               "fetch and print the own agent's models: the gateway's for the profile's account "
               "and OpenRouter's list, asked of the add-in (waits at most 30 s)");
  std::vector<std::string> office_images;
  hostsim_app::add_office_image_option(cli, office_images);
  hostsim_app::add_insert_slide_option(cli);
  hostsim_app::add_library_insert_options(cli);
  hostsim_app::add_library_pick_option(cli);
  hostsim_app::add_watchdog_option(cli);
  // Works on the raw arguments, so a refused option ends the program with 2 before the parser has
  // seen any of them.
  if (std::optional<std::string> refused = hostsim_app::refused_chat_option(argc, argv)) {
    std::fprintf(stderr, "hostsim: %s\n", refused->c_str());
    return 2;
  }
  // The macro returns from main by itself, for --help as well as for a command line it can't read,
  // so nothing below runs in those cases.
  CLI11_PARSE(cli, argc, argv);
  // Started after the parse, when the option added for it above has been read.
  hostsim_app::start_watchdog();
  if (!bad_step.empty()) {
    std::fprintf(stderr, "hostsim: %s\n", bad_step.c_str());
    return 2;
  }
  // Leaves before the profile folder and the add-in come into play, so other options given beside
  // --convert have no effect on the file.
  if (!conversion.empty()) return convert(conversion[0], conversion[1]);
  // The chart commands, drags and sheet edits run here on this program's own chart engine: it
  // measures texts with the project's fonts as the add-in's does, or every rebuild here would lay
  // out legends and labels from the character estimate instead.
  corvella::windows::install_bridge_text_measure();
  // Done ahead of run(), so the images are registered before the add-in is loaded.
  if (int rc = hostsim_app::register_office_images(office_images); rc != 0) return rc;
  hostsim_app::set_overlay_shot_scale(ui_scale);
  if (hostsim_app::chart_toolbar_requested())
    hostsim_app::set_chart_toolbar_run(pane_run.steps, ui_scale);

  // One option with three meanings, tried in this order: the chart menu, the library window after
  // a pick, a component of its own. The first two only note the file and go on to the run, where
  // the window comes into being; the third draws its picture and returns without opening a deck.
  if (!ui_shot.empty() && hostsim_app::chart_menu_requested()) {
    hostsim_app::set_chart_menu_shot(ui_shot, ui_scale);
  } else if (!ui_shot.empty() && hostsim_app::library_pick_requested()) {
    hostsim_app::set_library_pick_shot(ui_shot);
  } else if (!ui_shot.empty()) {
    hostsim_app::UiShot shot;
    shot.file = ui_shot;
    shot.component = ui_component;
    shot.scale = ui_scale;
    shot.steps = pane_run.steps;
    if (ui_component.empty()) {
      std::fprintf(stderr, "hostsim: --ui-shot needs --ui NAME\n");
      return 2;
    }
    // Both numbers must be read: "400x800" gives 2, while "400" gives 1 and is refused.
    if (std::sscanf(ui_size.c_str(), "%dx%d", &shot.width, &shot.height) != 2) {
      std::fprintf(stderr, "hostsim: --size: not WIDTHxHEIGHT: %s\n", ui_size.c_str());
      return 2;
    }
    return hostsim_app::take_ui_shot(shot);
  }

  // One profile across runs, as a user keeps one: the add-in's log grows in the same place
  // instead of a new folder being left behind by every run.
  // A relative folder is taken from where the program started: the add-in and the library's
  // worker name it from elsewhere.
  fs::path profile_dir(profile);
  // The overload with an error code keeps a missing temporary folder from throwing, so the message
  // can name the TMPDIR at fault. An unset variable is shown as empty, since %s can't take a null.
  if (profile.empty()) {
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (ec) {
      const char* named = std::getenv("TMPDIR");
      std::fprintf(stderr,
                   "hostsim: no temporary folder for the profile (TMPDIR=%s: %s); give --profile "
                   "FOLDER or a TMPDIR that exists\n",
                   named ? named : "", ec.message().c_str());
      return 2;
    }
    profile_dir = temp / "hostsim-profile";
  }
  if (std::error_code ec; profile_dir.is_relative()) {
    fs::path absolute = fs::absolute(profile_dir, ec);
    // If the working directory can't be read, the folder stays as it was given.
    if (!ec) profile_dir = std::move(absolute);
  }
  if (agent_models) hostsim_app::request_agent_models();
  // Needs the final profile folder, so it comes after the path has been settled, and before the
  // add-in is loaded with that profile. Any code but 0 ends the program.
  if (int failed = hostsim_app::apply_harness_option(profile_dir, harness_choice)) return failed;
  std::optional<fs::path> addin_path;
  // Left unset when --addin wasn't given, which is what makes run() search for the default.
  if (!addin.empty()) addin_path = fs::path(addin);
  std::optional<hostsim_app::PaneRun> pane_options;
  // The copy is made only now, when the parse has filled in the steps and the size has been read.
  // An unset value tells run() that there is no pane, and the same steps then run on their own.
  if (pane) {
    if (std::sscanf(pane_size.c_str(), "%dx%d", &pane_run.width, &pane_run.height) != 2) {
      std::fprintf(stderr, "hostsim: --pane-size: not WIDTHxHEIGHT: %s\n", pane_size.c_str());
      return 2;
    }
    pane_run.scale = ui_scale;
    pane_run.shot = pane_shot;
    pane_options = pane_run;
  }
  return run(deck, addin_path, no_addin, profile_dir, clsid, selection, tools, save,
             described_charts, chart_edits, chart_annotations, redrawn_charts, pane_options,
             ribbon_calls, agent_tools, sheet_edits, sheet_pastes, pane_run.steps);
}
