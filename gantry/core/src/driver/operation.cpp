// The completion operation (driver/operation.h).
#include "gantry/core/driver/operation.h"

#include <utility>

#include "gantry/core/driver/history/prepare.h"
#include "gantry/core/driver/span.h"
#include "gantry/core/driver/transport.h"

namespace gantry_core::driver {

using completion::CompletionError;
using completion::CompletionRequest;
using completion::ReplyStream;

// Headers are added in the given order with their sensitive flag, and the first one rejected ends
// the build with its error.
std::expected<WrittenRequest, completion::CompletionError> post_written_request(
    std::string url, std::string body, const gantry_http::HeaderMap& headers) {
  // The request and the recorder share one buffer: a body may hold a long conversation.
  const gantry_http::Bytes bytes(std::move(body));
  auto request = gantry_http::make_request("POST", std::move(url), bytes);
  if (!request) return std::unexpected(completion::CompletionError::from_http(request.error()));
  for (const auto& entry : headers) {
    auto added =
        gantry_http::add_header(*request, entry.name, entry.value.bytes, entry.value.sensitive);
    if (!added) return std::unexpected(completion::CompletionError::from_http(added.error()));
  }
  WrittenRequest out(std::move(*request));
  out.body_copy = bytes;
  return out;
}

namespace {

// The path of an absolute URL; "/" when it has none.
std::string url_path(std::string_view url) {
  auto scheme = url.find("://");
  std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
  const auto start = rest.find_first_of("/?#");
  if (start == std::string_view::npos || rest[start] != '/') return "/";
  rest = rest.substr(start);
  rest = rest.substr(0, rest.find_first_of("?#"));
  return rest.empty() ? "/" : std::string(rest);
}

// Content-Type and Accept, each only where the wire set none.
void set_default_headers(gantry_http::HttpRequest& request, std::uint8_t framing) {
  const bool multipart = std::holds_alternative<gantry_http::MultipartForm>(request.body);
  // A multipart body is skipped because its content type has to name the boundary, which a fixed
  // value cannot.
  if (!multipart && !request.headers.contains("content-type")) {
    (void)gantry_http::add_header(request, "content-type", "application/json");
  }
  if (framing == 0 && !request.headers.contains("accept")) {
    (void)gantry_http::add_header(request, "accept", "text/event-stream");
  }
}

// The send of a streamed multipart request: already over, with the refusal as its reply body.
std::function<asio::awaitable<TransportReply>()> refused_send(std::string path) {
  // The coroutine reads path through the closure, so the returned function must outlive the
  // awaitable it produces.
  return [path = std::move(path)]() -> asio::awaitable<TransportReply> {
    TransportReply reply;
    reply.path = path;
    reply.body = TransportStream::failed(
        CompletionError::request_error("a multipart request cannot open a streamed reply"));
    co_return reply;
  };
}

}  // namespace

std::expected<ReplyStream, CompletionError> DynModel::stream_reply(
    CompletionRequest request, bool stream, std::shared_ptr<void> keep,
    std::shared_ptr<serve::Recorder> recorder,
    std::optional<gantry_http::Extensions> extensions) const {
  auto opened = open_reply(std::move(request), stream, std::move(recorder), std::move(extensions));
  // The stream takes over keep, so whatever it owns lives as long as the stream needs it; if
  // opening failed, keep is simply released.
  if (opened && keep) opened->hold(std::move(keep));
  return opened;
}

WireConnection::WireConnection(std::shared_ptr<const WireDriver> wire, ConnectionSettings settings)
    : wire_(std::move(wire)),
      settings_(std::move(settings)),
      history_cache_(std::make_shared<completion::history::SharedLoweringCache>()) {}

// The context borrows the wire and its facts as plain pointers, so it must not outlive the wire
// driver.
WireContext WireConnection::wire_context() const {
  WireContext context;
  context.wire_flag = wire_->wire_flag();
  context.catalog_flag = wire_->catalog_flag();
  context.provider_id = wire_->provider_id();
  context.wire = wire_.get();
  context.model_id = wire_->model_id();
  context.wire_function = wire_->wire_function();
  context.facts = &wire_->facts();
  return context;
}

// Adds the connection's one history cache, so that successive requests and checks share it.
WireContext WireConnection::preparing_context() const {
  WireContext context = wire_context();
  context.history_cache = history_cache_;
  return context;
}

// Prepares and writes the request, then wires up transport, reader and pump. Only preparing and
// writing fail here; nothing is sent until the stream is first polled, so transport errors arrive
// through the stream.
std::expected<ReplyStream, CompletionError> WireConnection::open_reply(
    CompletionRequest request, bool stream, std::shared_ptr<serve::Recorder> recorder,
    std::optional<gantry_http::Extensions> extensions) const {
  const WireContext context = preparing_context();
  auto prepared = completion::history::prepare_request(std::move(request), context);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  std::string provider_id(context.provider_id);

  completion::SpanRecord record = record_gen_ai_span(*prepared, context, stream);
  auto written = wire_->write_request(*prepared, stream);
  // A writer's failure drops the record, and with it the only handle of a fresh span.
  if (!written) return std::unexpected(std::move(written.error()));
  if (extensions) written->request.extensions.merge(std::move(*extensions));

  std::optional<gantry_http::FrameDecoder> decoder;
  if (stream) decoder = gantry_http::FrameDecoder::for_framing(written->framing);
  const bool multipart = std::holds_alternative<gantry_http::MultipartForm>(written->request.body);
  // Taken now because the request is moved into the transport call below.
  std::string path = url_path(written->request.url);

  PumpInputs inputs;
  inputs.span = record.span;
  inputs.streamed = stream;
  if (stream) inputs.stall = settings_.stall_timeout;
  inputs.stall_retried = settings_.stall_retried;
  // The refusal travels as a failed reply body, so the caller still gets a stream and reads the
  // error from it. No recorder or exchange is set up on this branch.
  if (stream && decoder && multipart) {
    inputs.send = refused_send(std::move(path));
  } else {
    set_default_headers(written->request, written->framing);
    // Tested before the recorder is moved away. The transport, the reply hook and the pump then
    // share this one exchange.
    auto exchange = recorder ? std::make_shared<TransportCallState>() : nullptr;
    auto call = std::make_shared<TransportCall>(std::move(written->request), settings_.client);
    call->decoder = std::move(decoder);
    call->path = std::move(path);
    call->request_id_header = std::move(written->request_id_header);
    call->recorder = std::move(recorder);
    call->exchange = exchange;
    call->frame_hook = std::move(written->frame_hook);
    call->missing_content_type_ok = written->lenient_content_type;
    call->framing = written->framing;
    if (written->body_copy) call->body_copy = std::move(*written->body_copy);
    call->reply_exchange = exchange;
    call->reply_hook = std::move(written->reply_hook);
    // Running this moves the call's contents out, so send can be used only once.
    inputs.send = [call]() { return http_transport_send(std::move(*call)); };
    inputs.exchange = std::move(exchange);
  }

  // The meeting point of the two sides: the pump queues events and the final reply here, and the
  // stream reads them.
  auto shared = std::make_shared<completion::SharedReply>();
  // Copied first, since the record is moved into the shared state on the next line.
  trace::SpanHandle span = record.span;
  shared->state.record = std::move(record);
  inputs.shared = shared;
  inputs.reader = wire_->open_reader(stream);
  auto pump = make_reply_pump(std::move(inputs));
  // A streamed reply enters the span around each poll; for a whole reply, send_request enters it
  // while creating the send.
  if (stream) pump = enter_span_while_polled(std::move(pump), span);
  return ReplyStream(std::move(provider_id), std::move(shared), std::move(pump), std::move(span));
}

// A dry run: it takes the same preparing and writing steps as a non-streamed call, then drops the
// result without sending it or recording a span.
std::expected<void, CompletionError> WireConnection::check_request(
    CompletionRequest request) const {
  auto prepared = completion::history::prepare_request(std::move(request), preparing_context());
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  auto written = wire_->write_request(*prepared, false);
  if (!written) return std::unexpected(std::move(written.error()));
  return {};
}

}  // namespace gantry_core::driver
