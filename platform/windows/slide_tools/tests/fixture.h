// A deck in the simulated presentation program for the slide tools' tests: one 960 x 540 slide,
// shapes added by box, the program's charts (a native chart carrying the stored-model tag), the
// add-in log in a fresh folder, and the UI thread's tool state reset.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <hostsim/host.h>
#include <hostsim/testing.h>

#include "bridge/dispatch.h"
#include "bridge/shapes.h"
#include "slide_tools/boxes.h"
#include "slide_tools/neighbours.h"

namespace corvella::windows::testing {

class SlideToolsTest : public ::testing::Test {
 protected:
  SlideToolsTest() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    log_root_ = std::filesystem::temp_directory_path() /
                (std::string("slide-tools-") + info->test_suite_name() + "-" + info->name() + "-" +
                 std::to_string(::getpid()));
    std::filesystem::remove_all(log_root_);
    ::setenv("LOCALAPPDATA", log_root_.c_str(), 1);

    clear_dispid_cache();
    chart_undo_guard();
    clear_latest_notice();
    toolbar_stand_in() = ToolbarStandIn{};
    set_chart_toolbar(nullptr);
    saved_position().reset();
    about_texts().clear();

    presentation = &host.new_presentation("Deck.pptx");
    slide = &host.add_slide(*presentation);
    app = host.application();
  }

  ~SlideToolsTest() override {
    chart_undo_guard();
    clear_dispid_cache();
    std::filesystem::remove_all(log_root_);
  }

  hostsim::Shape& add(float left, float top, float width, float height,
                      hostsim::ShapeSpec spec = {}) {
    spec.left = left;
    spec.top = top;
    spec.width = width;
    spec.height = height;
    return host.add_shape(*slide, spec);
  }

  // One of the program's charts: a native chart whose shape carries the stored model.
  hostsim::Shape& add_chart(float left, float top, float width, float height) {
    hostsim::ShapeSpec spec;
    spec.has_chart = true;
    hostsim::Shape& chart = add(left, top, width, height, spec);
    chart.tags.set("CORVELLA.CHART", "{}");
    return chart;
  }

  void select(std::vector<hostsim::Shape*> shapes) { host.select_shapes(shapes); }

  static ShapeBox box_of(const hostsim::Shape& shape) {
    return ShapeBox{shape.left, shape.top, shape.width, shape.height};
  }

  // The property writes of the journal as "Member=value", in order.
  std::vector<std::string> writes() const {
    std::vector<std::string> out;
    for (const hostsim::CallRecord* record : host_journal().writes()) {
      out.push_back(record->member + "=" +
                    (record->arg_texts.empty() ? std::string() : record->arg_texts.back()));
    }
    return out;
  }

  std::size_t calls_of(std::string_view member) const {
    return host_journal().calls_of(member).size();
  }

  // The add-in log's texts without their time stamps.
  std::vector<std::string> log_texts() const {
    std::vector<std::string> texts;
    std::ifstream file(log_root_ / "Corvella" / "addin.log");
    for (std::string line; std::getline(file, line);) {
      std::size_t end = line.find("] ");
      texts.push_back(end == std::string::npos ? line : line.substr(end + 2));
    }
    return texts;
  }

  hostsim::Host host;
  hostsim::Presentation* presentation = nullptr;
  hostsim::Slide* slide = nullptr;
  ComPtr<IDispatch> app;

 private:
  const hostsim::Journal& host_journal() const {
    return const_cast<hostsim::Host&>(host).journal();
  }

  std::filesystem::path log_root_;
};

}  // namespace corvella::windows::testing
