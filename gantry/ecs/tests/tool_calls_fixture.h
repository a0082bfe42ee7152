// The tool-call tests' world: tools whose footprint answer a test sets, and tool calls spawned as
// a reply spawns them.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gantry/ecs/tools/calls.h"
#include "turn_test_support.h"

namespace gantry_core::serve {
// Footprints as the tests' failures show them.
inline void PrintTo(const Touches& touches, std::ostream* out) {
  static constexpr const char* cases[] = {"Reads", "Writes", "Independent"};
  *out << cases[touches.value.index()];
  const Reach* reach = nullptr;
  if (const auto* r = std::get_if<Touches::Reads>(&touches.value)) reach = &r->reach;
  if (const auto* w = std::get_if<Touches::Writes>(&touches.value)) reach = &w->reach;
  if (!reach) return;
  const auto* paths = std::get_if<Reach::Paths>(&reach->value);
  if (!paths) {
    *out << "(Anything)";
    return;
  }
  *out << "(";
  for (const std::string& path : paths->paths)
    *out << "[" << path << "]";
  *out << ")";
}
}  // namespace gantry_core::serve

namespace gantry_ecs::tools::call_tests {

namespace serve = gantry_core::serve;
namespace msg = gantry_core::completion::message;
using testing::TurnWorld;

inline Touches writes(std::vector<std::string> paths) {
  return Touches::writes(Reach::of_paths(std::move(paths)));
}
inline Touches reads(std::vector<std::string> paths) {
  return Touches::reads(Reach::of_paths(std::move(paths)));
}
inline const Touches writes_anything = Touches::writes(Reach::anything());
inline const Touches reads_anything = Touches::reads(Reach::anything());

// A tool handler whose footprint answer the test sets, counting how often it was asked.
class Measured final : public serve::EffectHandler {
 public:
  explicit Measured(std::optional<Touches> answer);
  serve::HandlerDefinition describe() const override;
  serve::BoxFuture<serve::ServedOutcome> call(serve::ServedRequest,
                                              serve::CallContext) const override;
  std::optional<Touches> footprint(const serve::ServedRequest& request) const override;
  std::vector<serve::ExtraEntry> extras(const serve::ServedRequest&) const override;

  mutable std::atomic<int> asked{0};
  mutable std::string arguments;

 private:
  std::optional<Touches> answer_;
};

struct ToolCalls : TurnWorld {
  ecs::Entity tool(std::string name, std::optional<Touches> answer,
                   Touches footprint = writes_anything, bool declared = false,
                   json::Value parameters = json::Value::object());

  // A tool call as a reply spawns it.
  ecs::EntityWorldMut call(std::string name, json::Value arguments = json::Value::object());

  const Touches& footprint(ecs::Entity entity);

  std::map<std::string, std::shared_ptr<Measured>> handlers;
};

}  // namespace gantry_ecs::tools::call_tests
