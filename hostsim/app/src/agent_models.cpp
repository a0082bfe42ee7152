#include "agent_models.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "desktop/desktop.h"
#include "oleauto/hresult.h"

namespace hostsim_app {
namespace {

bool& requested() {
  static bool given = false;
  return given;
}

}  // namespace

void request_agent_models() {
  requested() = true;
}

bool agent_models_requested() {
  return requested();
}

int print_agent_models(hostsim::LoadedAddin& addin) {
  desktop::SimDesktop& desk = desktop::sim();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  hostsim::LoadedAddin::MemberAnswer answer;
  for (;;) {
    desk.pump();
    answer = addin.call_member(u"AgentModels", {});
    if (FAILED(answer.hr)) {
      std::printf("hostsim: AgentModels -> %s\n", oleauto::hresult_hex(answer.hr).c_str());
      return 1;
    }
    if (answer.text.starts_with("ready\n") || std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const bool ready = answer.text.starts_with("ready\n");
  std::fputs(answer.text.substr(answer.text.find('\n') + 1).c_str(), stdout);
  if (!ready) {
    std::printf("hostsim: a model list did not answer within 30 s\n");
    return 1;
  }
  return 0;
}

}  // namespace hostsim_app
