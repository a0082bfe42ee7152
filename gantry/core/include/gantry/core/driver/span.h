// The span of a model call, with the GenAI request attributes, and the call's `SpanRecord`.
//
// `record_gen_ai_span` runs once per call, after the request was prepared and before the wire
// writes it. It adopts the span the caller opened for the call (a completion-parent span: one
// that declares the marker field and every required field) or opens a fresh child of the current
// span, records the request attributes on it, and builds the record that the reply carries until
// it is finished. The response attributes and the usage are recorded by finishing
// (driver/finish.h). Nothing here fails; with tracing off the span is empty and the record is
// built all the same.
#pragma once

#include <string_view>
#include <vector>

#include "gantry/core/completion/request.h"
#include "gantry/core/driver/operation.h"
#include "gantry/core/driver/reply_stream.h"
#include "trace/span.h"

namespace gantry_core::driver {

inline constexpr std::string_view telemetry_target = "gantry_core::telemetry";
inline constexpr std::string_view completion_parent_marker = "gantry.completion_parent";

// The sixteen fields of a call's own span, in declaration order.
const std::vector<std::string>& gen_ai_span_fields();
// The fields a completion-parent span must declare besides the marker, in order.
const std::vector<std::string>& completion_parent_required_fields();

// The call sites of a call's own span: "chat" and "generate_content".
const trace::CallSite& chat_span_site();
const trace::CallSite& generate_content_span_site();

// A call site for a caller's completion-parent span: the marker, the required fields, and the
// optional "gen_ai.request.stream" and "gantry.provider_request_id".
trace::CallSite completion_parent_span(std::string name, std::string target,
                                       trace::Level level = trace::Level::info);

// The span of one call and its `SpanRecord` (see above). `context.wire` must be set.
completion::SpanRecord record_gen_ai_span(const completion::CompletionRequest& request,
                                          const WireContext& context, bool stream);

}  // namespace gantry_core::driver
