/*
 * Builds one POST to the gateway, runs it against a time limit and turns whatever comes back into
 * text or a tool failure. call_gateway wraps the tool call in JSON, sends it through exchange and
 * passes any answer with a status to read_gateway_answer; trouble without a status goes to
 * unreachable. read_gateway_answer decodes the body first, then judges the status, then parses, so
 * later steps work on decoded text. Every failure is made by gateway_failure, which also decides
 * whether it may be retried.
 */
#include "corvella/web/gateway.h"

#include <fmt/format.h>

#include <utility>

#include "corvella/web/tools.h"
#include "gantry/http/deadline.h"
#include "gantry/http/error.h"
#include "gantry/http/http.h"
#include "gantry/http_client/charset.h"
#include "json/utf8.h"

namespace corvella_gantry::corvella::web {

namespace msg = gantry_core::completion::message;
using gantry_core::serve::ToolErrorKind;

namespace {

// Counted in Unicode scalar values, so the quote can take up to 1200 bytes.
constexpr std::size_t quoted_body_characters = 300;

// The message is copied into the model's output before it is moved into the error; in the other
// order the model could get an empty text.
ToolExecutionError gateway_failure(ToolErrorKind kind, std::string message) {
  ToolExecutionError error;
  error.kind = kind;
  error.model_output = {msg::Text{message, std::nullopt, std::nullopt}};
  error.message = std::move(message);
  // Network trouble and used-up credits may pass; a provider's answer is what it is.
  if (kind == ToolErrorKind::network || kind == ToolErrorKind::rate_limited) error.retryable = true;
  return error;
}

// The first `count` Unicode scalar values of valid UTF-8 text.
std::string_view first_characters(std::string_view text, std::size_t count) {
  // `at` stands on a character boundary after each step, so the cut can't split a character. For
  // "aäb" and a count of 2 it goes from 0 to 1 to 3, and three bytes are returned. A shorter text
  // comes back whole.
  std::size_t at = 0;
  for (std::size_t taken = 0; taken < count && at < text.size(); ++taken)
    (void)json::utf8::next_code_point(text, at);
  return text.substr(0, at);
}

bool is_budget_marker(const json::Value& value) {
  return value.is_string() && value.get_ref<const std::string&>() == "budget_exceeded";
}

// A 402 body that says the month's credits are used up, at the top or inside "error".
bool says_budget_exceeded(std::string_view text) {
  // A body that isn't a JSON object counts as no, which leaves the 402 to be reported like any
  // other bad status.
  auto parsed = json::parse(text);
  if (!parsed || !parsed->is_object()) return false;
  if (const auto type = parsed->find("type"); type != parsed->end() && is_budget_marker(*type))
    return true;
  const auto inner = parsed->find("error");
  if (inner == parsed->end() || !inner->is_object()) return false;
  const auto type = inner->find("type");
  return type != inner->end() && is_budget_marker(*type);
}

// The result text of a success's "content": a string as it is, an array's text parts joined.
GatewayResult content_text(const json::Value& answer) {
  // Points into `answer` without copying. It stays null both when the answer isn't an object and
  // when it has no "content"; the two end in the same failure.
  const json::Value* content = nullptr;
  if (answer.is_object()) {
    if (const auto found = answer.find("content"); found != answer.end()) content = &*found;
  }
  if (content && content->is_string()) return content->get<std::string>();
  if (!content || !content->is_array())
    return std::unexpected(
        gateway_failure(ToolErrorKind::provider, std::string(gateway_no_results_text)));
  // Parts without a text string are skipped, and an array with none at all gives an empty success,
  // not a failure. `first` is tracked separately because an empty leading part still gets its
  // separator: "" and "b" join to "\nb".
  std::string joined;
  bool first = true;
  for (const json::Value& part : *content) {
    if (!part.is_object()) continue;
    const auto text = part.find("text");
    if (text == part.end() || !text->is_string()) continue;
    if (!first) joined += '\n';
    joined += text->get_ref<const std::string&>();
    first = false;
  }
  return joined;
}

GatewayResult unreachable(std::string_view description) {
  return std::unexpected(gateway_failure(
      ToolErrorKind::network, fmt::format("{}{}", gateway_unreachable_text, description)));
}

// What the client's failure says, without anything of the request's headers.
std::string fault_description(const gantry_http::HttpError& error) {
  // The inner error may be null, in which case the general text is used.
  if (const auto* client = error.get<gantry_http::HttpError::Client>(); client && client->error)
    return client->error->text();
  return error.text();
}

// Both parameters are taken by value so that they live in the coroutine's frame while it is
// suspended.
asio::awaitable<gantry_http::Result<std::pair<gantry_http::HttpReply, gantry_http::Bytes>>>
exchange(gantry_http::HttpClient http, gantry_http::HttpRequest request) {
  auto sending = http.send(std::move(request));
  auto reply = co_await std::move(sending);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  // The body is moved out and read to its end here; the reply returned beside the bytes is there
  // for its status and headers.
  auto reading = std::move(reply->body);
  auto body = co_await std::move(reading);
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return std::make_pair(std::move(*reply), std::move(*body));
}

}  // namespace

std::string gateway_request_body(std::string_view tool, const json::Value& arguments) {
  json::Value function = json::Value::object();
  function["name"] = tool;
  // The arguments are serialised on their own and then again as part of the body, so {"query":"x"}
  // travels as the string "{\"query\":\"x\"}".
  function["arguments"] = json::write(arguments);
  json::Value body = json::Value::object();
  body["id"] = "web";
  body["type"] = "function";
  body["function"] = std::move(function);
  return json::write(body);
}

// `body` has to be valid UTF-8 because it is cut by characters; read_gateway_answer passes the
// decoded text.
std::string gateway_status_text(std::uint16_t status, std::string_view body) {
  const std::string_view reason = gantry_http::canonical_reason(status);
  return fmt::format("the gateway answered {} {}: {}", status,
                     reason.empty() ? std::string_view("<unknown status code>") : reason,
                     first_characters(body, quoted_body_characters));
}

GatewayResult read_gateway_answer(std::uint16_t status,
                                  const gantry_http::HeaderValue* content_type,
                                  std::string_view body) {
  const std::string text = gantry_http_client::decode_text(
      body, gantry_http_client::encoding_for_content_type(content_type));
  // Has to come before the general status check, which would turn used-up credits into a provider
  // failure that isn't marked retryable.
  if (status == 402 && says_budget_exceeded(text))
    return std::unexpected(
        gateway_failure(ToolErrorKind::rate_limited, std::string(credits_used_up_text)));
  if (status < 200 || status > 299)
    return std::unexpected(
        gateway_failure(ToolErrorKind::provider, gateway_status_text(status, text)));
  auto parsed = json::parse(text);
  if (!parsed)
    return std::unexpected(
        gateway_failure(ToolErrorKind::provider,
                        fmt::format("{}{}", gateway_unreadable_text, parsed.error().text())));
  // The size test below counts bytes while the limit counts characters. A text never has more
  // characters than bytes, so no overlong one slips past. A text of 15000 two-byte letters has
  // 30000 bytes and does enter the branch, though it is within the limit.
  auto answer = content_text(*parsed);
  // However much the gateway sends, the model is given what the call asked for.
  if (answer && answer->size() > gateway_answer_characters)
    *answer = json::utf8::cut_to_characters(*answer, gateway_answer_characters);
  return answer;
}

asio::awaitable<GatewayResult> call_gateway(std::shared_ptr<const GatewayClient> gateway,
                                            std::string tool, json::Value arguments) {
  const std::string body = gateway_request_body(tool, arguments);
  auto request =
      gantry_http::make_request("POST", gateway->base_url + std::string(gateway_execute_path),
                                gantry_http::Bytes(std::string(body)));
  if (!request) co_return unreachable(fault_description(request.error()));
  // The key goes only into this header, marked sensitive, and into no text of ours.
  if (auto added = gantry_http::add_header(*request, "authorization", "Bearer " + gateway->key,
                                           /*sensitive=*/true);
      !added) {
    co_return unreachable(fault_description(added.error()));
  }
  if (auto added = gantry_http::add_header(*request, "content-type", "application/json"); !added)
    co_return unreachable(fault_description(added.error()));
  // The key is for the gateway's origin alone: a redirect is answered as it came.
  request->follow_redirects = false;

  // The limit spans sending and reading the body together, since exchange does both.
  const auto limit = std::chrono::duration_cast<std::chrono::nanoseconds>(gateway->time_limit);
  auto raced =
      gantry_http::select_with_timeout(limit, exchange(gateway->http, std::move(*request)));
  // Two results are nested here: the outer one fails when time runs out, the inner one when the
  // HTTP exchange does. The outer has to be checked first.
  auto answer = co_await std::move(raced);
  if (!answer) {
    co_return unreachable(fmt::format("no answer within {} seconds",
                                      gantry_http::seconds_text(answer.error().timeout)));
  }
  if (!*answer) {
    const gantry_http::HttpError& error = answer->error();
    // This failure still carries a status, so it takes the same path as a normal answer, and
    // used-up credits are recognised here too.
    if (const auto* status = error.get<gantry_http::HttpError::StatusWithMessage>()) {
      // The client has decoded the body of a failed answer already.
      co_return read_gateway_answer(status->status, nullptr, status->message);
    }
    co_return unreachable(fault_description(error));
  }
  // These names refer into `answer`, which outlives the call below, so the header pointer and the
  // view of the bytes stay valid while they are read.
  auto& [reply, bytes] = **answer;
  co_return read_gateway_answer(reply.status, reply.headers.find("content-type"), bytes.view());
}

}  // namespace corvella_gantry::corvella::web
