// The application object of the presentation program, kept for the UI thread.
//
// `OnConnection` stores the application in the UI thread's `ui_application` slot and
// `OnDisconnection` clears it. Every object-model operation starts from `current_application`,
// which answers "PowerPoint is not available" on any other thread (the slot is per thread) or
// when nothing is kept; this is what confines object-model calls to the UI thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <oleauto/oleauto.h>

namespace corvella::windows {

inline constexpr std::string_view powerpoint_not_available_text = "PowerPoint is not available";

// A counted reference to the thread's application object, or "PowerPoint is not available".
std::expected<oleauto::ComPtr<IDispatch>, std::string> current_application();

// Replaces the thread's `ui_application` slot (releasing what it held); null empties it.
void set_ui_application(IDispatch* application);

}  // namespace corvella::windows
