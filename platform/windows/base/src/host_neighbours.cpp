#include "base/host_neighbours.h"

namespace corvella::windows {
namespace {

thread_local std::vector<std::string> boxes;
thread_local int library_requests = 0;

}  // namespace

void show_message_box(std::string_view text) {
  boxes.emplace_back(text);
}

std::vector<std::string>& message_box_texts() {
  return boxes;
}

void show_library_window() {
  ++library_requests;
}

int& library_window_requests() {
  return library_requests;
}

bool hook_clipboard() {
  return false;
}

}  // namespace corvella::windows
