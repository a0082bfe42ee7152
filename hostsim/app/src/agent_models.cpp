#include "agent_models.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "agent/harness/gantry/gantry_harnesses.h"
#include "hostsim/addin_loader.h"

namespace hostsim_app {
namespace {

namespace gantry = corvella::agent::harness::gantry;
using corvella::agent::harness::Harness;
using corvella::agent::harness::ModelEntry;

std::string joined(const std::vector<std::string>& texts) {
  std::string line;
  for (const std::string& text : texts) {
    if (!line.empty()) line += ", ";
    line += text;
  }
  return line;
}

void print_harness(const char* label, const Harness& harness) {
  std::printf("%s: %s\n", label, harness.status_text().c_str());
  for (const ModelEntry& model : harness.models()) {
    std::printf("  %s  %s  [%s]\n", model.id.c_str(), model.name.c_str(),
                joined(model.efforts).c_str());
  }
}

}  // namespace

int print_agent_models(const std::filesystem::path& profile) {
  hostsim::AddinOptions options;
  options.profile_dir = profile;
  hostsim::set_addin_environment(options);
  gantry::install_gantry_harnesses({});

  const Harness& corvella = gantry::corvella_harness();
  const Harness& openrouter = gantry::openrouter_harness();
  // The picker's first look brings the gateway state in line with the account and starts its
  // fetch; without an account the line says so at once.
  const std::string loading = "Loading Corvella's models\u2026";
  bool corvella_done = corvella.status_text() != loading;
  bool openrouter_done = false;
  openrouter.refresh();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((!corvella_done || !openrouter_done) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!corvella_done) corvella_done = corvella.status_text() != loading;
    if (!openrouter_done) openrouter_done = openrouter.take_changed();
  }
  print_harness("corvella", corvella);
  print_harness("openrouter", openrouter);
  if (!corvella_done || !openrouter_done) {
    std::printf("hostsim: a model list did not answer within 30 s\n");
    return 1;
  }
  return 0;
}

}  // namespace hostsim_app
