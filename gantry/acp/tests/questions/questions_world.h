// The world of the tests of questions to the editor: a session world with or without forms in the
// editor's capabilities, its connection led to an `Editor`, and readers of the answers and
// decisions.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ecs/ecs.h"
#include "editor_end.h"
#include "gantry/acp/session/questions/questions.h"
#include "gantry/acp/session/session.h"
#include "gantry/harness/ask/ask.h"

namespace gantry_acp::session::questions::question_support {

struct QuestionsWorld {
  explicit QuestionsWorld(bool forms);

  ecs::World& world() { return app.world(); }
  Session& session();

  ecs::Entity ask(gantry_harness::ask::Ask question,
                  std::optional<ecs::Entity> held = std::nullopt);
  void start(ecs::Entity entity);

  // The next answer item the question tasks queued, applied as the request loop would.
  request::Answer take_answer();
  bool no_answer();

  std::optional<json::Value> decided(ecs::Entity entity);

  Editor editor;
  ecs::App app;
  ecs::Entity agent;
};

}  // namespace gantry_acp::session::questions::question_support
