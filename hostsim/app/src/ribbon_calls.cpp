/*
 * Runs the requested ribbon callbacks one after another against the add-in's loaded ribbon and
 * prints what each did to the deck. The current slide's charts are listed before and after an
 * ordinary callback, and those that are new are read back through the chart bridge. Built-in
 * commands take a separate path that reports whether the add-in took them over and how many undo
 * entries came of it. The desktop's queue is pumped after a call and before anything is printed,
 * so work the add-in posted is included.
 */
#include "ribbon_calls.h"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <chart/facts.h>
#include <chart/model.h>

#include "chart_host/chart_host.h"
#include "desktop/desktop.h"
#include "hostsim/deck.h"
#include "hostsim/frame_windows.h"
#include "hostsim/ribbon.h"
#include "library_window_steps.h"

namespace hostsim_app {
namespace {

// Depth first, a shape before its group's items, so charts inside nested groups are found too. A
// shape without items ends the recursion.
void collect_charts(const std::vector<std::shared_ptr<hostsim::Shape>>& shapes,
                    std::vector<std::shared_ptr<hostsim::Shape>>& out) {
  for (const auto& shape : shapes) {
    if (shape->has_chart) out.push_back(shape);
    collect_charts(shape->group_items, out);
  }
}

// Empty when there is no current slide. The shared pointers keep the listed shapes alive, so a
// shape made later can't take the address of a deleted one and pass for it in a comparison.
std::vector<std::shared_ptr<hostsim::Shape>> charts_of(hostsim::Host& host) {
  std::vector<std::shared_ptr<hostsim::Shape>> charts;
  if (hostsim::Slide* slide = host.current_slide()) collect_charts(slide->shapes, charts);
  return charts;
}

// A value as the read-back lines print it: shortest round-trip text, "-" when empty.
std::string read_back_value(const std::optional<double>& value) {
  return value ? fmt::format("{}", *value) : std::string("-");
}

// An unreadable tag is only reported; the chart data is still asked for, and a failure there ends
// this chart's lines without failing the run.
void print_read_back(hostsim::Host& host, const hostsim::Shape& shape) {
  corvella::windows::BridgeChartHost bridge(host.application());
  auto tag = chart::parse_tag(shape.tags.get("CORVELLA.CHART"));
  std::printf("hostsim: chart %d (%s), tag %s\n", shape.id, shape.name.c_str(),
              tag ? std::string(chart::json_name(tag->kind)).c_str() : "unreadable");
  auto data = chart::read_chart_from_shape(bridge, shape.id);
  if (!data) {
    std::printf("hostsim:   read back failed: %s\n", data.error().c_str());
    return;
  }
  std::printf("hostsim:   categories: %s\n",
              fmt::format("{}", fmt::join(data->categories, " | ")).c_str());
  for (const auto& series : data->series) {
    std::vector<std::string> values;
    for (const auto& v : series.values)
      values.push_back(read_back_value(v));
    std::printf("hostsim:   %s: %s\n", series.name.c_str(),
                fmt::format("{}", fmt::join(values, " ")).c_str());
  }
}

}  // namespace

// A malformed request stops the run with 2 after the ones before it have taken effect. A callback
// that returns a failure is printed and the next one still runs.
int run_ribbon_calls(hostsim::Host& host, hostsim::LoadedAddin& addin, hostsim::Presentation& deck,
                     const std::vector<std::string>& calls) {
  if (calls.empty()) return 0;
  auto ribbon = hostsim::Ribbon::load(addin.com_addin().object.get());
  if (!ribbon) {
    std::fprintf(stderr, "hostsim: --ribbon: the add-in's ribbon can't be loaded (%s)\n",
                 oleauto::hresult_hex(ribbon.error()).c_str());
    return 2;
  }
  for (const auto& call : calls) {
    const std::size_t colon = call.find(':');
    // Split at the first colon, with text needed on both sides: "OnChart:cvChart_clustered" gives
    // OnChart and cvChart_clustered, while ":x" and "OnChart:" are refused.
    if (colon == std::string::npos || colon == 0 || colon + 1 == call.size()) {
      std::fprintf(stderr, "hostsim: --ribbon: not CALLBACK:ID: %s\n", call.c_str());
      return 2;
    }
    const std::string callback = call.substr(0, colon);
    const std::string id = call.substr(colon + 1);
    // Taken anew for each call, so a chart is read back only after the call that added it.
    const auto before = charts_of(host);
    if (callback == "OnCommand") {
      // A built-in command as the program runs it: OnCommand first, with its cancel flag.
      const std::size_t undo_before = host.undo_entry_count();
      auto cancelled = (*ribbon)->on_command(id);
      desktop::sim().pump();
      if (!cancelled) {
        std::printf("hostsim: ribbon OnCommand %s -> %s\n", id.c_str(),
                    oleauto::hresult_hex(cancelled.error()).c_str());
      } else {
        std::printf("hostsim: ribbon OnCommand %s -> %s, %zu undo entries added\n", id.c_str(),
                    *cancelled ? "taken over by the add-in" : "left to the program",
                    host.undo_entry_count() - undo_before);
      }
      std::fputs(hostsim::describe_deck(deck).c_str(), stdout);
      continue;
    }
    // The Library button is pressed in the deck's window, which is the active one then: the
    // library window opens over it.
    if (id == "cvLibrary") {
      if (HWND frame = hostsim::frame_windows(host, deck).frame) SetForegroundWindow(frame);
    }
    VARIANT result;
    // Makes the VARIANT valid to clear even if the callback fails and never fills it.
    VariantInit(&result);
    const HRESULT hr = (*ribbon)->call(callback, id, &result);
    VariantClear(&result);
    desktop::sim().pump();
    std::printf("hostsim: ribbon %s %s -> %s\n", callback.c_str(), id.c_str(),
                oleauto::hresult_hex(hr).c_str());
    std::fputs(hostsim::describe_deck(deck).c_str(), stdout);
    if (id == "cvLibrary") print_library_window();
    for (const auto& chart : charts_of(host)) {
      if (std::find(before.begin(), before.end(), chart) == before.end())
        print_read_back(host, *chart);
    }
  }
  return 0;
}

}  // namespace hostsim_app
