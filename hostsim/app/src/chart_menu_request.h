// What the command line asked of the chart menu (--chart-menu, --menu-pick, --menu-type): filled
// by add_chart_menu_options and set_chart_menu_shot, read by run_requested_chart_menu.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hostsim_app {

// What the command line asked for, in the order given.
struct MenuStep {
  enum class Kind { pick, type } kind = Kind::pick;
  std::size_t row = 0;  // 1-based, as printed
  std::optional<std::size_t> sub;
  std::string text;
};

struct MenuRequest {
  std::vector<std::string> chart_menu;  // NAME TARGET
  std::vector<MenuStep> steps;
  std::string bad_step;
  std::filesystem::path shot;
  double scale = 1.0;
};

// The one request of the run.
MenuRequest& chart_menu_request();

// A whole decimal number, or none.
std::optional<std::uint64_t> read_menu_index(std::string_view text);

}  // namespace hostsim_app
