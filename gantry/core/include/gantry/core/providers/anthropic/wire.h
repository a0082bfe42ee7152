// The Messages wire as a connection drives it: the wire object's answers to the driver, the
// writer of each call's HTTP request, and the recorder of each reply document.
//
// `write_messages_request` turns a prepared request into one POST to "{base}/v1/messages": the
// credentials as the upstream's dialect wants them, the version and beta headers, and the body
// with the option fragments, the provider options section and the additional parameters merged
// in, after which the cache markers of the whole body are checked against the budget of four.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gantry/core/completion/error.h"
#include "gantry/core/completion/request.h"
#include "gantry/core/driver/exchange.h"
#include "gantry/core/driver/operation.h"
#include "gantry/core/providers/anthropic/messages.h"
#include "gantry/http/headers.h"

namespace gantry_core::providers::anthropic {

// One written Messages call.
struct WrittenMessages {
  std::string url;
  gantry_http::HeaderMap headers;
  std::string body;
  std::optional<std::string> request_id_header;
  bool streamed = false;
};

std::expected<WrittenMessages, completion::CompletionError> write_messages_request(
    const Messages& wire, const completion::CompletionRequest& request, bool stream);

// Records the finish reason, model and id of one reply document (a whole body, or one event's
// data), and the provider error it carries.
bool describe_messages_reply(std::string_view text, driver::ExchangeRecord& record);

// Whether a Messages-format upstream's model takes images, when the catalog does not say.
bool messages_model_takes_images(const Messages& wire, std::string_view model);

}  // namespace gantry_core::providers::anthropic
