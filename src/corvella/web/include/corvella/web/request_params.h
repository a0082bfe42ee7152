// Members that the product's systems add to a model request's `additional_params`, which the
// wires merge into the body they send.
#pragma once

#include <string_view>

#include "gantry/core/completion/request.h"
#include "json/json.h"

namespace corvella_gantry::corvella {

// Sets `key` of the request's additional parameters: a new object when there are none, the
// member set (replacing what it held) in an object; any other JSON value is left as it is.
void set_additional_param(gantry_core::completion::CompletionRequest& request, std::string_view key,
                          json::Value value);

}  // namespace corvella_gantry::corvella
