// What the two harnesses and the corvella profile take from the background jobs' shared states:
// the gateway state (its snapshot, fetch request and changed flag) and the OpenRouter refresh.
#pragma once

#include <filesystem>

namespace corvella::agent::harness::gantry {

void request_gateway_fetch(bool refetch);
bool take_gateway_changed();
void request_openrouter_refresh(const std::filesystem::path& data_folder);

}  // namespace corvella::agent::harness::gantry
