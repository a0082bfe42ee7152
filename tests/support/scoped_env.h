// Environment variables set for the length of a test, and put back as they were afterwards.
//
//   test_support::ScopedEnv env{{"GANTRY_HOME", home.string()}, {"GANTRY_RUN", std::nullopt}};
//   env.set("GANTRY_SESSION", "17-1");
//
// A value of none (or a null text) removes the variable. Whatever a name held before the first
// change is what it gets back, however often it is changed in between.
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace test_support {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const std::string& name, std::optional<std::string> value) {
    set(name, std::move(value));
  }
  ScopedEnv(const std::string& name, const char* value) { set(name, value); }
  ScopedEnv(std::initializer_list<std::pair<const char*, std::optional<std::string>>> values) {
    for (const auto& [name, value] : values)
      set(name, value);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_)
      apply(name, value);
  }

  ScopedEnv& set(const std::string& name, std::optional<std::string> value) {
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name.c_str());
      saved_.emplace(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    apply(name, value);
    return *this;
  }
  ScopedEnv& set(const std::string& name, const char* value) {
    return set(name, value ? std::optional<std::string>(value) : std::nullopt);
  }

 private:
  static void apply(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }

  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace test_support
