/*
 * Sets one key in a completion request's additional parameters, creating the object on first use
 * and replacing a key that is already there.
 */
#include "corvella/web/request_params.h"

#include <string>
#include <utility>

namespace corvella_gantry::corvella {

void set_additional_param(gantry_core::completion::CompletionRequest& request, std::string_view key,
                          json::Value value) {
  if (!request.additional_params) {
    json::Value object = json::Value::object();
    object[std::string(key)] = std::move(value);
    request.additional_params = std::move(object);
    return;
  }
  // Parameters that hold something other than an object stay as they are, and the new value is
  // dropped.
  if (!request.additional_params->is_object()) return;
  (*request.additional_params)[std::string(key)] = std::move(value);
}

}  // namespace corvella_gantry::corvella
