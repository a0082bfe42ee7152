/*
 * Turns the text of a failed model call into one sentence for the user by searching it for fixed
 * phrases. `classify_agent_error` reduces the text to a status or a kind, and the two error-text
 * functions map that to their provider's wording. No state is kept between calls, so the outcome
 * rests on the message and the order of the checks: a stalled stream first, then a status, then
 * the content-type, connection and time-out phrases.
 */
#include "agent/harness/gantry/agent_errors.h"

#include "json/json.h"

namespace corvella::agent::harness::gantry {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Three characters after the first "status ": three digits, or "+" and two.
std::optional<std::uint16_t> status_of(std::string_view message) {
  constexpr std::string_view word = "status ";
  const std::size_t at = message.find(word);
  if (at == std::string_view::npos) return std::nullopt;
  // Only the first "status " is looked at: "status unknown, status 402" gives none, though a
  // number follows later.
  const std::string_view rest = message.substr(at + word.size());
  if (rest.size() < 3) return std::nullopt;
  const bool signed_number = rest[0] == '+';
  if (!signed_number && !is_digit(rest[0])) return std::nullopt;
  if (!is_digit(rest[1]) || !is_digit(rest[2])) return std::nullopt;
  const int first = signed_number ? 0 : rest[0] - '0';
  // "402" gives 4 * 100 + 0 * 10 + 2 = 402, and "+40" gives 40. The largest result, 999, fits the
  // 16 bits.
  return static_cast<std::uint16_t>(first * 100 + (rest[1] - '0') * 10 + (rest[2] - '0'));
}

std::string body_of(std::string_view message) {
  const std::size_t open = message.find('{');
  const std::size_t close = message.rfind('}');
  // With the braces in the wrong order, as in "} then {", the unsigned length below would wrap and
  // substr would return everything from the "{" on.
  if (open == std::string_view::npos || close == std::string_view::npos || open > close) return {};
  return std::string(message.substr(open, close - open + 1));
}

bool is_budget_type(const json::Value& object) {
  if (!object.is_object()) return false;
  auto type = object.find("type");
  return type != object.end() && type->is_string() && type->get<std::string>() == "budget_exceeded";
}

// The service's monthly-credits answer: `type`, or `error.type`, is "budget_exceeded".
bool is_credits_answer(const std::string& body) {
  auto parsed = json::parse(body, {.duplicates = json::Duplicates::keep_last});
  // A body that doesn't parse to an object is no credits answer, so a 402 with a plain-text body
  // gets no credits sentence.
  if (!parsed || !parsed->is_object()) return false;
  if (is_budget_type(*parsed)) return true;
  auto error = parsed->find("error");
  return error != parsed->end() && is_budget_type(*error);
}

// The agent's stream went quiet past the provider's idle time-out ("TimeoutError: the streamed
// reply sent nothing for 90s").
bool is_stalled_stream(std::string_view message) {
  return message.find("the streamed reply sent nothing") != std::string_view::npos;
}

// The content type an "Invalid content type was returned: \"text/html\"" message names, with
// its quotes gone; none when the message is not that one.
std::optional<std::string> returned_content_type(std::string_view message) {
  constexpr std::string_view marker = "Invalid content type was returned: ";
  const std::size_t at = message.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view type = message.substr(at + marker.size());
  if (type.starts_with('"')) {
    type.remove_prefix(1);
    // Without a closing quote, find gives npos and the whole rest is kept.
    type = type.substr(0, type.find('"'));
  } else {
    // An unquoted type ends at the first space, period or line feed, so "text/html. Retry" gives
    // "text/html".
    type = type.substr(0, type.find_first_of(" .\n"));
  }
  // The type goes into a sentence shown to the user, so at most 80 bytes of it are kept.
  return std::string(type.substr(0, 80));
}

bool has_status(const AgentError& error, std::uint16_t status) {
  // An empty optional equals no number, so errors without a status fail this test whatever their
  // kind.
  return error.status == status;
}

}  // namespace

std::optional<AgentError> classify_agent_error(std::string_view message) {
  AgentError error;
  error.status = status_of(message);
  error.body = body_of(message);
  // A status outranks every phrase below. The kind keeps its default here, so a returned error of
  // kind `status` has its status set; `openrouter_error_text` relies on that.
  if (error.status) return error;
  // Reached, and answered: not a connection's failure.
  if (std::optional<std::string> type = returned_content_type(message)) {
    error.kind = AgentErrorKind::answered_otherwise;
    error.content_type = std::move(*type);
    return error;
  }
  // Tested before the time-out phrases: a message holding both "HttpError" and "Timeout" counts as
  // unreachable.
  if (message.find("HttpError") != std::string_view::npos) {
    error.kind = AgentErrorKind::unreachable;
    return error;
  }
  if (message.find("Timeout") != std::string_view::npos ||
      message.find("timed out") != std::string_view::npos) {
    error.kind = AgentErrorKind::timeout;
    return error;
  }
  return std::nullopt;
}

std::optional<std::string> corvella_error_text(std::string_view message) {
  // Must come before classification: the message also contains "TimeoutError", which would
  // otherwise give the gateway's time-out sentence.
  if (is_stalled_stream(message)) return std::string(stopped_answering_text);
  const std::optional<AgentError> error = classify_agent_error(message);
  if (!error) return std::nullopt;
  // A 402 with another body matches no test below either and ends in none.
  if (has_status(*error, 402) && is_credits_answer(error->body)) {
    return "You've used this month's AI credits, and any extra usage you allowed. Upgrade your "
           "plan or allow extra usage in your account (the person button above), or wait until "
           "the 1st.";
  }
  // The corvella profile compares the returned text with this constant to decide on a new gateway
  // fetch, so a changed wording here alone would stop that fetch.
  if (has_status(*error, 401)) return std::string(gateway_refused_text);
  if (has_status(*error, 408) || error->kind == AgentErrorKind::timeout) {
    return "Corvella's gateway says the request took too long.";
  }
  if (has_status(*error, 502) || has_status(*error, 503)) {
    return "The model's host is down, or answered with something Corvella couldn't read.";
  }
  if (has_status(*error, 429)) {
    return "Corvella's models are busy right now (rate limit). Try again in a moment.";
  }
  if (error->kind == AgentErrorKind::unreachable) {
    return "Corvella's gateway couldn't be reached, or the connection dropped. Check your "
           "connection.";
  }
  if (error->kind == AgentErrorKind::answered_otherwise) {
    return "Corvella's gateway answered with a page (" + error->content_type +
           ") instead of the model's reply. A network sign-in page or a proxy may be in the way.";
  }
  return std::nullopt;
}

std::optional<std::string> openrouter_error_text(std::string_view message) {
  if (is_stalled_stream(message)) return std::string(stopped_answering_text);
  const std::optional<AgentError> error = classify_agent_error(message);
  if (!error) return std::nullopt;
  if (error->kind == AgentErrorKind::timeout) return "OpenRouter says the request took too long.";
  if (error->kind == AgentErrorKind::unreachable) {
    return "OpenRouter couldn't be reached, or the connection dropped. Check your connection.";
  }
  if (error->kind == AgentErrorKind::answered_otherwise) {
    return "OpenRouter answered with a page (" + error->content_type +
           ") instead of the model's reply. A network sign-in page or a proxy may be in the way.";
  }
  // The dereference needs a status: the three kinds that come without one have all returned above.
  switch (*error->status) {
    case 401:
      return "OpenRouter didn't accept the API key. Check it in the model picker (click the model "
             "under the message box).";
    // Unlike the gateway's 402, this one is taken as spent credits without reading the body.
    case 402:
      return "OpenRouter says your account is out of credits.";
    case 403:
      return "OpenRouter refused the request: the message was flagged by moderation or a "
             "guardrail, or the key may not use this model.";
    case 408:
      return "OpenRouter says the request took too long.";
    case 429:
      return "OpenRouter says the model's provider is busy right now (rate limit).";
    case 502:
      return "OpenRouter says the model is down, or answered with something it couldn't read.";
    case 503:
      return "OpenRouter has no provider for this model that can take the request right now.";
    default:
      return std::nullopt;
  }
}

}  // namespace corvella::agent::harness::gantry
