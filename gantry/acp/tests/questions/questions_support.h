// What the tests of questions to the editor share: an `Ask` of choices.
#pragma once

#include <string>
#include <vector>

#include "gantry/harness/ask/ask.h"

namespace gantry_acp::session::questions::question_support {

inline gantry_harness::ask::Ask ask_of(std::vector<std::string> ids, bool free_text,
                                       bool multiple = false) {
  gantry_harness::ask::Ask ask;
  ask.title = "Which?";
  for (auto& id : ids) {
    ask.choices.push_back(gantry_harness::ask::Choice{id, "label " + id, std::nullopt, false});
  }
  ask.free_text = free_text;
  ask.multiple = multiple;
  return ask;
}

}  // namespace gantry_acp::session::questions::question_support
