// Running the peer programs of the package tests (LibreOffice, pdftotext, python) through the
// shell, and reading back the files they write.
//
//   Ran converted = run_office("timeout 300 soffice -env:UserInstallation=file://... --convert-to pdf ...");
#pragma once

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace test_support {

struct Ran {
  int status = -1;  // as pclose gives it; -1 when the command could not be started
  std::string output;
};

// Runs `command` through the shell, its standard error joined to its output.
inline Ran run(const std::string& command) {
  Ran ran;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return ran;
  std::array<char, 4096> buffer{};
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
    ran.output.append(buffer.data(), n);
  }
  ran.status = ::pclose(pipe);
  return ran;
}

// Runs a LibreOffice command line through `run`. LibreOffice now and then aborts while it first
// sets up a fresh profile on a busy machine ("Fatal exception: Signal 6"); such a run is tried
// once more, and whatever the second run gives is the answer. A conversion that fails for any
// other reason is not repeated.
inline Ran run_office(const std::string& command) {
  Ran ran = run(command);
  if (ran.status != 0 && ran.output.find("Fatal exception") != std::string::npos)
    ran = run(command);
  return ran;
}

// A path as one shell word, whatever it holds.
inline std::string quoted(const std::filesystem::path& p) {
  std::string out = "'";
  for (char c : p.string())
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace test_support
