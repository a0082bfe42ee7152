#include "library_insert.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <desktop/desktop.h>
#include <desktop/input.h>
#include <oleauto/hresult.h>

#include "hostsim/deck.h"
#include "hostsim/ribbon.h"
#include "hostsim/slide_picture.h"
#include "library/component_picks.h"

namespace hostsim_app {
namespace {

namespace fs = std::filesystem;
using corvella::windows::library_pick_named;
using corvella::windows::library_pick_row;
using corvella::windows::library_picks;

std::string library_request;
std::string library_picture;

// The add-in log's text (the add-in writes it under its LOCALAPPDATA).
std::string addin_log_text() {
  const char* local = std::getenv("LOCALAPPDATA");
  if (local == nullptr) return {};
  std::ifstream file(fs::path(local) / "Corvella" / "addin.log");
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The log's library lines from `from` on, without their time stamps.
std::string library_lines(const std::string& log, std::size_t from) {
  std::istringstream lines(log.substr(std::min(from, log.size())));
  std::string out;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t text = line.find("] ");
    if (text == std::string::npos || line.compare(text + 2, 7, "library") != 0) continue;
    out += "hostsim: " + line.substr(text + 2) + "\n";
  }
  return out;
}

// A message shown on the panel: the insert ended without a slide.
bool shows_a_failure(const std::string& lines) {
  const std::string shown = "library panel: message: ";
  for (std::size_t at = lines.find(shown); at != std::string::npos;
       at = lines.find(shown, at + 1)) {
    const std::size_t end = at + shown.size();
    if (end < lines.size() && lines[end] != '\n') return true;
  }
  return false;
}

}  // namespace

void add_library_insert_options(CLI::App& cli) {
  cli.add_option("--library-insert", library_request,
                 "NAME: open the slide library from the ribbon and pick the component (kpis, "
                 "timeline, swot, agenda); it goes in after the current slide");
  cli.add_option("--library-picture", library_picture,
                 "PNG file for the slide --library-insert put in (960 x 540)");
}

int run_library_insert(hostsim::Host& host, hostsim::LoadedAddin* addin,
                       hostsim::Presentation& deck) {
  if (library_request.empty()) return 0;
  if (addin == nullptr) {
    std::fprintf(stderr, "hostsim: --library-insert needs the add-in\n");
    return 2;
  }
  const auto pick = library_pick_named(library_request);
  if (!pick) {
    std::fprintf(stderr, "hostsim: --library-insert: no component %s; the library offers",
                 library_request.c_str());
    for (const auto& offered : library_picks)
      std::fprintf(stderr, " %.*s", static_cast<int>(offered.name.size()), offered.name.data());
    std::fputc('\n', stderr);
    return 2;
  }
  auto ribbon = hostsim::Ribbon::load(addin->com_addin().object.get());
  if (!ribbon) {
    std::fprintf(stderr, "hostsim: --library-insert: the add-in's ribbon can't be loaded (%s)\n",
                 oleauto::hresult_hex(ribbon.error()).c_str());
    return 2;
  }
  const std::size_t log_start = addin_log_text().size();
  VARIANT result;
  VariantInit(&result);
  const HRESULT hr = (*ribbon)->call("OnAction", "cvLibrary", &result);
  VariantClear(&result);
  desktop::SimDesktop& desk = desktop::sim();
  desk.pump();
  HWND window = FindWindowW(corvella::windows::library_class_name, nullptr);
  if (FAILED(hr) || window == nullptr) {
    std::fprintf(stderr, "hostsim: --library-insert: the Library button opened no window (%s)\n",
                 oleauto::hresult_hex(hr).c_str());
    return 1;
  }
  const RECT row = library_pick_row(*pick);
  POINT at{(row.left + row.right) / 2, (row.top + row.bottom) / 2};
  ClientToScreen(window, &at);
  desk.click(at);
  desk.pump();
  std::printf("hostsim: library picked %s after slide %d\n", library_request.c_str(),
              host.current_slide() != nullptr ? deck.index_of(*host.current_slide()) : 0);
  // The build runs Python in the sandbox: seconds, on the library's worker.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::string lines;
  while (std::chrono::steady_clock::now() < give_up) {
    desk.pump();
    lines = library_lines(addin_log_text(), log_start);
    if (!IsWindow(window) || shows_a_failure(lines)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::fputs(lines.c_str(), stdout);
  std::fputs(hostsim::describe_deck(deck).c_str(), stdout);
  const bool inserted = lines.find("library: inserted ") != std::string::npos;
  if (inserted && !library_picture.empty() && host.current_slide() != nullptr) {
    auto png = hostsim::slide_png(*host.current_slide(), 960, 540);
    if (png) {
      std::ofstream(library_picture, std::ios::binary) << *png;
      std::printf("hostsim: library slide pictured in %s\n", library_picture.c_str());
    }
  }
  return inserted ? 0 : 1;
}

}  // namespace hostsim_app
