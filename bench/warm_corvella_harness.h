// The built-in service's harness made ready in a benchmark's process: a memory credential store
// with the account of `token` signed in, the own agent's harnesses installed with the built
// programs, and the account's gateway record fetched (at most 20 s). The service stand-in must
// already answer at CORVELLA_SERVICE_URL with a session for `token`.
#pragma once

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "agent/account/account.h"
#include "agent/harness/gantry/gantry_harnesses.h"
#include "system/credentials.h"

namespace bench_support {

inline const corvella::agent::harness::Harness& warm_corvella_harness(const std::string& token) {
  namespace gantry = corvella::agent::harness::gantry;
  corvella_system::set_process_credential_store(corvella_system::make_memory_store());
  if (!corvella::agent::account::save_account({"Ada", "ada@example.com", token}))
    throw std::runtime_error("no account");
  gantry::install_gantry_harnesses({std::filesystem::path(CORVELLA_GANTRY_PROGRAM),
                                    std::filesystem::path(CORVELLA_RELAY_PROGRAM)});
  const corvella::agent::harness::Harness& corvella = gantry::corvella_harness();
  const auto warm_until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (corvella.models().empty() && std::chrono::steady_clock::now() < warm_until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (corvella.models().empty()) throw std::runtime_error(corvella.status_text());
  return corvella;
}

}  // namespace bench_support
