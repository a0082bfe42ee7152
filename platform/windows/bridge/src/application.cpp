#include "bridge/application.h"

namespace corvella::windows {
namespace {

thread_local oleauto::ComPtr<IDispatch> ui_application;

}  // namespace

std::expected<oleauto::ComPtr<IDispatch>, std::string> current_application() {
  if (!ui_application) return std::unexpected(std::string(powerpoint_not_available_text));
  return ui_application;
}

void set_ui_application(IDispatch* application) {
  // The old reference is released after the slot already holds the new one: releasing may call
  // into the host, which may ask for the application again.
  oleauto::ComPtr<IDispatch> old =
      std::exchange(ui_application, oleauto::ComPtr<IDispatch>(application));
}

}  // namespace corvella::windows
