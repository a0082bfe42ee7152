// The environment of a test against the Codex stand-in: its launcher first on PATH, its threads,
// log and script in the test's folder, and none of the install folders of a real Codex.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "scoped_env.h"

namespace corvella::agent::harness::codex::peer_test {

inline void use_codex_peer(test_support::ScopedEnv& env, const std::filesystem::path& root) {
  std::filesystem::create_directories(root);
  const std::filesystem::path peer_bin = std::filesystem::path(CORVELLA_PEERS_DIR) / "codex/bin";
  env.set("PATH", peer_bin.string() + ":/usr/bin:/bin")
      .set("CODEX_HOME", (root / "home").string())
      .set("LOCALAPPDATA", std::nullopt)
      .set("USERPROFILE", std::nullopt)
      .set("CORVELLA_PEER_LOG", (root / "log").string())
      .set("CORVELLA_PEER_SCRIPT", (root / "script.json").string());
}

inline void write_peer_script(const std::filesystem::path& root, const std::string& text) {
  std::ofstream(root / "script.json") << text;
}

}  // namespace corvella::agent::harness::codex::peer_test
