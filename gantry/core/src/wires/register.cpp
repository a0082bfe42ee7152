// The built-in wires, registered before main in every program that links the core.
//
// The catalog's connection code finds a model's wire in the wire registry (catalog/wires.h) and
// names no wire itself; the wires do not know one another. This file is the one place that names
// all four. Nothing refers to it: the core's umbrella target links its library whole, so that the
// linker keeps it and the registration below runs in every program.
#include "gantry/core/catalog/wires.h"
#include "gantry/core/providers/anthropic/wire.h"
#include "gantry/core/providers/gemini/wire.h"
#include "gantry/core/providers/openai/responses_api/connection.h"
#include "gantry/core/providers/openai/wire/chat_wire.h"

namespace gantry_core {
namespace {

[[maybe_unused]] const bool wires_registered = [] {
  providers::openai::register_chat_wire();
  providers::openai::register_responses_wire();
  providers::anthropic::register_messages_wire();
  providers::gemini::register_gemini_wire();
  return true;
}();

}  // namespace
}  // namespace gantry_core
