// The HTTP transport: preparation of the exchange record, the two request steps of the HTTP
// client layer wrapped into the driver's reply, and the frame stream over the reply's records.
#include "gantry/core/driver/transport.h"

#include <algorithm>
#include <array>
#include <variant>

#include "gantry/core/telemetry/secrets.h"

namespace gantry_core::driver {

using completion::CompletionError;

// ---- frame stream --------------------------------------------------------------------------

struct TransportStream::State {
  gantry_http::RecordStream records;
  std::optional<CompletionError> error;  // a failure reply's one item
  // Once set, every further read gives the end and the size hint is zero.
  bool finished = false;
};

// One of two ways to fill the state. A stream holds either records or a single error, and
// `next_frame` checks the error first.
TransportStream TransportStream::of_records(gantry_http::RecordStream records) {
  TransportStream stream;
  stream.state_ = std::make_shared<State>();
  stream.state_->records = std::move(records);
  return stream;
}

TransportStream TransportStream::failed(CompletionError error) {
  TransportStream stream;
  stream.state_ = std::make_shared<State>();
  stream.state_->error = std::move(error);
  return stream;
}

namespace {

// The state is passed as a shared pointer by value, so it outlives a suspended read even if the
// stream object is destroyed meanwhile. A stream without state reads as ended.
asio::awaitable<std::optional<FrameResult>> next_frame(
    std::shared_ptr<TransportStream::State> state) {
  if (!state || state->finished) co_return std::nullopt;
  // The error is given once: it is moved out and the stream marked finished, so the next read
  // returns the end.
  if (state->error) {
    FrameResult failed = std::unexpected(std::move(*state->error));
    state->error.reset();
    state->finished = true;
    co_return failed;
  }
  // The only wait: a cancellation here changes nothing of the stream.
  auto wait = state->records.next();
  auto item = co_await std::move(wait);
  // Replacing the records at the end releases what they hold without waiting for the stream object
  // to go.
  if (!item) {
    state->finished = true;
    state->records = {};
    co_return std::nullopt;
  }
  // A failed record is also final: the reader gets the error as one last frame and then the end.
  // The error is converted before the records are replaced.
  if (!*item) {
    // The records already noted class 3 on the exchange and let go of the body.
    FrameResult failed = std::unexpected(transport_error(std::move(item->error())));
    state->finished = true;
    state->records = {};
    co_return failed;
  }
  FrameResult frame = std::move(**item);
  co_return frame;
}

}  // namespace

asio::awaitable<std::optional<FrameResult>> TransportStream::next() {
  return next_frame(state_);
}

// A failure reply promises exactly one item. With records the hint is theirs, and a finished or
// empty stream gives zero.
std::pair<std::size_t, std::optional<std::size_t>> TransportStream::size_hint() const {
  if (!state_ || state_->finished) return {0, 0};
  if (state_->error) return {1, 1};
  return state_->records.size_hint();
}

asio::awaitable<std::optional<FrameResult>> transport_stream_next(TransportStream& stream) {
  return stream.next();
}

std::pair<std::size_t, std::optional<std::size_t>> transport_stream_size_hint(
    const TransportStream& stream) {
  return stream.size_hint();
}

// ---- errors --------------------------------------------------------------------------------

CompletionError transport_error(gantry_http::HttpError error) {
  if (auto* status = error.get<gantry_http::HttpError::StatusWithMessage>()) {
    providers::ProviderResponseError reply;
    reply.status = status->status;
    reply.body = std::move(status->message);
    auto headers = std::move(status->headers);
    return completion::map_transport_error(CompletionError::ProviderResponseError{std::move(reply)},
                                           std::move(headers));
  }
  return CompletionError::from_http(std::move(error));
}

CompletionError stall_timeout_error(const gantry_http::StallTimeout& timeout) {
  return CompletionError::TimeoutError{timeout.timeout};
}

// Two layers of result come back: the outer one says whether the wait timed out, the inner one is
// the frame. A timeout is turned into an ordinary failed frame, so callers handle one error shape.
// `reply` is held by reference and must outlive the wait.
asio::awaitable<std::optional<FrameResult>> next_frame_within(
    std::optional<std::chrono::nanoseconds> stall, TransportReply& reply) {
  auto race = gantry_http::select_with_timeout_stream(stall, reply.body, reply.progress);
  auto raced = co_await std::move(race);
  if (!raced) {
    std::optional<FrameResult> stalled =
        FrameResult(std::unexpected(stall_timeout_error(raced.error())));
    co_return stalled;
  }
  co_return std::move(*raced);
}

// ---- credentials ---------------------------------------------------------------------------

namespace {

// Compared byte for byte with the request's header names, so entries here have to be in lower
// case.
constexpr std::array<std::string_view, 4> credential_headers{"authorization", "x-api-key",
                                                             "api-key", "x-goog-api-key"};
// Query keys are put in lower case before the comparison, so new entries must be lower case too.
constexpr std::array<std::string_view, 5> credential_query_keys{"key", "token", "api_key",
                                                                "api-key", "access_token"};

bool visible_ascii(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    return gantry_http::is_visible_ascii(static_cast<unsigned char>(c));
  });
}

// The scheme grammar of a URL: a letter first, then letters, digits, plus, minus or dot.
bool is_scheme_char(char c, bool first) {
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return letter;
  return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The members are views into the URL given to `read_url`, so that string must outlive them. An
// unset member means the part is absent, while an empty view means it was written but is empty.
struct UrlCredentials {
  std::optional<std::string_view> user;
  std::optional<std::string_view> password;
  std::optional<std::string_view> query;
};

// The parts of an absolute URL that can carry credentials; none when the URL does not parse
// (no scheme, a byte that no URL holds raw, an empty host, a port that is no port).
std::optional<UrlCredentials> read_url(std::string_view url) {
  for (char c : url) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F) return std::nullopt;
  }
  const auto colon = url.find(':');
  if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i) {
    if (!is_scheme_char(url[i], i == 0)) return std::nullopt;
  }
  std::string_view rest = url.substr(colon + 1);
  UrlCredentials parts;
  // A URL without the double slash has no authority to split, but its query is still read below.
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto authority_end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authority_end);
    rest =
        authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
      const std::string_view userinfo = authority.substr(0, at);
      authority.remove_prefix(at + 1);
      const auto split = userinfo.find(':');
      parts.user = userinfo.substr(0, split);
      if (split != std::string_view::npos) parts.password = userinfo.substr(split + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    if (host.starts_with('[')) {
      const auto close = host.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      port = host.substr(close + 1);
      host = host.substr(0, close + 1);
      if (!port.empty() && !port.starts_with(':')) return std::nullopt;
      if (!port.empty()) port.remove_prefix(1);
    } else if (const auto port_at = host.rfind(':'); port_at != std::string_view::npos) {
      port = host.substr(port_at + 1);
      host = host.substr(0, port_at);
    }
    if (host.empty() || host.find_first_of("@[]") != std::string_view::npos) return std::nullopt;
    // Length and digits are checked first, so `std::stoul` cannot throw on the port. "65536"
    // passes both checks and is refused by the range; an empty port, as in "host:", is accepted.
    if (port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    if (!port.empty() && std::stoul(std::string(port)) > 65535) return std::nullopt;
  }
  if (const auto question = rest.find('?'); question != std::string_view::npos) {
    std::string_view query = rest.substr(question + 1);
    // The fragment is cut off, so ?key=abc#top leaves key=abc.
    parts.query = query.substr(0, query.find('#'));
  }
  return parts;
}

// Adds nothing when the URL does not parse. Empty and repeated values may be added; the caller
// removes the empty ones.
void add_url_credentials(std::string_view url, std::vector<std::string>& secrets) {
  const auto parts = read_url(url);
  if (!parts) return;
  // User and password go in both as written and percent-decoded, because either form may turn up
  // in recorded text.
  for (const auto& written : {parts->user, parts->password}) {
    if (!written) continue;
    secrets.emplace_back(*written);
    secrets.push_back(telemetry::percent_decode_clean(*written));
  }
  if (!parts->query) return;
  std::string_view query = *parts->query;
  // The exit sits at the bottom so that the last pair, which has no ampersand after it, is handled
  // too. For alt=sse&key=abc only "abc" is added.
  while (true) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    if (const auto eq = pair.find('='); eq != std::string_view::npos) {
      const std::string key = gantry_http::ascii_lower(pair.substr(0, eq));
      if (std::find(credential_query_keys.begin(), credential_query_keys.end(), key) !=
          credential_query_keys.end()) {
        // Only the first equals sign splits the pair, so key=a=b gives "a=b".
        secrets.emplace_back(pair.substr(eq + 1));
      }
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
}

}  // namespace

// Collects the values to be treated as secrets in the exchange record, headers first and then the
// URL. It needs the request intact, so it has to run before the request is moved into the send.
std::vector<std::string> request_credentials(const gantry_http::HttpRequest& request) {
  std::vector<std::string> secrets;
  for (const auto& entry : request.headers) {
    if (std::find(credential_headers.begin(), credential_headers.end(), entry.name) ==
        credential_headers.end()) {
      continue;
    }
    const std::string& value = entry.value.bytes;
    if (!visible_ascii(value)) continue;
    secrets.push_back(value);
    // A bearer credential also appears on its own, without its scheme word.
    if (const auto space = value.find(' '); space != std::string::npos) {
      // "Bearer abc" gives two entries, the full value and "abc".
      secrets.push_back(value.substr(space + 1));
    }
  }
  add_url_credentials(request.url, secrets);
  // Empty entries come from input such as a bare key= in the query or a header with nothing in it.
  std::erase_if(secrets, [](const std::string& s) { return s.empty(); });
  return secrets;
}

// ---- the send ------------------------------------------------------------------------------

namespace {

// The driver's record of the call, as the HTTP client layer's steps report into it.
class ExchangeObserver final : public gantry_http::CallObserver {
 public:
  ExchangeObserver(std::shared_ptr<TransportCallState> exchange, FrameHook hook)
      : exchange_(std::move(exchange)), hook_(std::move(hook)) {}

  void read_retry_hints(std::uint16_t status, const gantry_http::HeaderMap& headers) override {
    note_reply_head(exchange_, status, &headers);
  }
  void set_failure_class(std::uint8_t failure_class) override {
    set_outcome_class(exchange_, failure_class);
  }
  // The hook is run through `call_under_lock`, so keep it short and do not let it take the
  // exchange's lock again.
  void observe_body(std::string_view text) override { call_under_lock(exchange_, hook_, text); }
  void note_leftover_bytes(std::uint64_t count) override {
    // The qualifier is needed: inside the class the plain name finds this member, which hides the
    // namespace function of the same name.
    driver::note_leftover_bytes(exchange_, count);
  }

 private:
  std::shared_ptr<TransportCallState> exchange_;
  FrameHook hook_;
};

// Without a recorder the exchange is left untouched.
void prepare_exchange(TransportCall& call) {
  if (!call.recorder) return;
  auto record = open_exchange(call.recorder, call.request.method, call.body_copy);
  if (record) {
    // The secrets are attached before the record is stored, so a stored record already has them.
    record->secrets = request_credentials(call.request);
    record->request_id_header = call.request_id_header;
  }
  // The result is stored even when `open_exchange` returned no record.
  store_exchange(call.exchange, std::move(record));
}

// Reads only fields that the send steps do not move out of the call, so it can be evaluated beside
// the moved request and decoder in one argument list. The hook is copied, not taken.
gantry_http::CallOptions call_options(const TransportCall& call) {
  gantry_http::CallOptions options;
  options.request_id_header = call.request_id_header;
  options.accept_missing_content_type = call.missing_content_type_ok;
  options.framing = call.framing;
  if (call.exchange)
    options.observer = std::make_shared<ExchangeObserver>(call.exchange, call.frame_hook);
  return options;
}

// The failure form of the reply: its body yields the error once.
TransportReply box_transport_error(TransportCall& call, CompletionError error,
                                   std::optional<std::string> request_id) {
  TransportReply reply;
  // An empty id is treated as no id.
  if (request_id && !request_id->empty()) reply.request_id = std::move(request_id);
  reply.path = std::move(call.path);
  reply.body = TransportStream::failed(std::move(error));
  // Path, exchange and hook are moved out of the call, so the call cannot build a second reply.
  reply.exchange = std::move(call.reply_exchange);
  reply.reply_hook = std::move(call.reply_hook);
  return reply;
}

// Turns a failure of either request step into a reply. The order matters: the class is read from
// the raw error before that error is moved, and the context is added before the headers are
// mapped.
TransportReply fail(TransportCall& call, gantry_http::CallFailure failure, bool whole) {
  using Stage = gantry_http::CallFailure::Stage;
  // The streamed step notes the class itself; the whole step leaves it to the driver.
  set_outcome_class(call.exchange, gantry_http::failure_class(failure.error));
  CompletionError error = transport_error(std::move(failure.error));
  // Only a whole reply refused for its content type gets the status added here.
  if (whole && failure.stage == Stage::content_type) {
    error = completion::with_status_code(std::move(error), failure.status);
  }
  error = completion::with_call_context(std::move(error), failure.request_id);
  if (failure.reply_headers) {
    error = completion::map_transport_error(std::move(error), std::move(failure.reply_headers));
  }
  // The id was only lent to the error context above, so it can still be moved into the reply.
  return box_transport_error(call, std::move(error), std::move(failure.request_id));
}

// The call is taken by value and so lives in the coroutine's frame, which keeps the client it
// holds valid across the wait.
asio::awaitable<TransportReply> erased_request_future(TransportCall call) {
  auto send =
      gantry_http::request_whole_reply(call.client, std::move(call.request), call_options(call));
  auto sent = co_await std::move(send);
  if (!sent) co_return fail(call, std::move(sent.error()), true);
  TransportReply reply;
  reply.status = sent->status;
  reply.headers = std::move(sent->headers);
  reply.request_id = std::move(sent->request_id);
  reply.path = std::move(call.path);
  // Only the whole reply carries the document; the streamed one sets `progress` instead.
  reply.raw_json = std::move(sent->document);
  reply.body = TransportStream::of_records(std::move(sent->records));
  reply.exchange = std::move(call.reply_exchange);
  reply.reply_hook = std::move(call.reply_hook);
  co_return reply;
}

asio::awaitable<TransportReply> erased_streamed_request_future(TransportCall call) {
  // Refused before anything is sent. No request step runs to report a class, so it is set here,
  // and it is read from the error before the error is moved into the reply.
  if (std::holds_alternative<gantry_http::MultipartForm>(call.request.body)) {
    auto refused =
        CompletionError::request_error("a multipart request cannot open a streamed reply");
    set_outcome_class(call.exchange, outcome_class_of(refused));
    co_return box_transport_error(call, std::move(refused), std::nullopt);
  }
  // The decoder must be present, which `http_transport_send` ensures by choosing this path only
  // when there is one.
  auto decoder = std::move(*call.decoder);
  call.decoder.reset();
  auto send = gantry_http::request_streamed_reply(call.client, std::move(call.request),
                                                  std::move(decoder), call_options(call));
  auto sent = co_await std::move(send);
  if (!sent) co_return fail(call, std::move(sent.error()), false);
  TransportReply reply;
  reply.status = sent->status;
  reply.headers = std::move(sent->headers);
  reply.request_id = std::move(sent->request_id);
  reply.path = std::move(call.path);
  reply.progress = std::move(sent->progress);
  reply.body = TransportStream::of_records(std::move(sent->records));
  reply.exchange = std::move(call.reply_exchange);
  reply.reply_hook = std::move(call.reply_hook);
  co_return reply;
}

}  // namespace

// The exchange is prepared first because both paths take the call by move, and the credentials
// have to be read from the request before that. Having a decoder is what selects a streamed reply.
asio::awaitable<TransportReply> http_transport_send(TransportCall call) {
  prepare_exchange(call);
  if (call.decoder) {
    auto streamed = erased_streamed_request_future(std::move(call));
    co_return co_await std::move(streamed);
  }
  auto whole = erased_request_future(std::move(call));
  co_return co_await std::move(whole);
}

}  // namespace gantry_core::driver
