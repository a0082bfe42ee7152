/*
 * Takes the editor's requests in order of arrival and turns them into work for the session.
 * `requests_in` empties `held_requests` before the live queue and hands each prompt to
 * `take_prompt`, which either answers it at once or spawns it as an inbox message and keeps its
 * responder in `running_prompt`. While that is set, a further prompt is refused or, after a
 * cancel, held back. Prompt blocks are converted all together: one block that cannot be read
 * refuses the whole prompt. Refusals go out as JSON-RPC errors with a text for the user.
 */
#include "gantry/acp/session/prompts.h"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "gantry/acp/session/questions/questions.h"
#include "gantry/core/completion/message.h"
#include "gantry/harness/commands/commands.h"
#include "gantry/harness/host/exit.h"
#include "gantry/harness/host/session/markers.h"
#include "json/base64.h"
#include "json/utf8.h"

namespace gantry_acp::session {

namespace msg = gantry_core::completion::message;
using gantry_ecs::inbox::Attachment;
using gantry_ecs::inbox::Incoming;
using gantry_ecs::inbox::MessagePart;

namespace {

// The first three are the codes JSON-RPC 2.0 itself defines. `refuse` sends them for a busy
// session or a quit command, for prompt content that cannot be used, and for a missing agent.
constexpr int invalid_request = -32600;
constexpr int invalid_params = -32602;
constexpr int internal_error = -32603;
// Taken from the range JSON-RPC leaves to servers, -32099 to -32000. It is used when the prompt
// needs a model and none is connected.
constexpr int auth_required = -32000;

// The seven image types a prompt may carry, compared exactly as the editor sent them.
std::optional<msg::ImageMediaType> image_media_type(std::string_view mime) {
  static constexpr std::array<std::pair<std::string_view, msg::ImageMediaType>, 7> types{{
      {"image/jpeg", msg::ImageMediaType::jpeg},
      {"image/png", msg::ImageMediaType::png},
      {"image/gif", msg::ImageMediaType::gif},
      {"image/webp", msg::ImageMediaType::webp},
      {"image/heic", msg::ImageMediaType::heic},
      {"image/heif", msg::ImageMediaType::heif},
      {"image/svg+xml", msg::ImageMediaType::svg},
  }};
  for (const auto& [name, type] : types) {
    if (name == mime) return type;
  }
  // There is no case folding, so "image/PNG" ends here and `image_part` refuses it.
  return std::nullopt;
}

using Converted = std::expected<MessagePart, std::string>;

MessagePart text_part(std::string text) {
  return MessagePart{MessagePart::Text{std::move(text)}};
}

// The base64 data is passed on as the editor sent it, not decoded.
Converted image_part(std::string label, std::string data, std::string_view mime) {
  const std::optional<msg::ImageMediaType> type = image_media_type(mime);
  if (!type) return std::unexpected(std::string(image_type_text));
  msg::Image image;
  image.data = msg::DocumentSourceKind{msg::DocumentSourceKind::Base64{std::move(data)}};
  image.media_type = *type;
  return MessagePart{Attachment{std::move(label), msg::UserContent{std::move(image)}}};
}

// Judges by the type's name alone: a "text/" prefix, or one of four words anywhere in it.
// "application/ld+json" and "image/svg+xml" both count as text. The bytes themselves are checked
// by `blob_part`.
bool reads_as_text(std::string_view mime) {
  if (mime.starts_with("text/")) return true;
  for (std::string_view kind : {"json", "xml", "yaml", "javascript"}) {
    if (mime.find(kind) != std::string_view::npos) return true;
  }
  return false;
}

// Tries text first, then an image, then refuses. A blob whose type reads as text but whose bytes
// fail to decode, or are not UTF-8, is not an error yet: it falls through to the later tests.
Converted blob_part(const protocol::BlobResourceContents& blob) {
  // A missing type becomes the empty string, which passes neither test, so such a blob is refused
  // as binary with empty parentheses in the message.
  const std::string mime = blob.mime_type.value_or(std::string());
  if (reads_as_text(mime)) {
    std::optional<std::string> bytes = decode_base64(blob.blob);
    if (bytes && json::utf8::is_valid(*bytes)) return text_part(embedded_text(blob.uri, *bytes));
  }
  // An SVG blob gets here only when it failed as text; a readable one has already been passed on
  // as fenced text.
  if (mime.starts_with("image/")) return image_part(blob.uri, blob.blob, mime);
  return std::unexpected(fmt::format(
      "the embedded resource {} is binary ({}), which gantry cannot read", blob.uri, mime));
}

// Maps one block to one part. The last two steps use `std::get`, which throws on any other
// alternative, so a new kind of block or resource needs a branch of its own above them.
Converted block_part(const protocol::ContentBlock& block) {
  if (const auto* text = std::get_if<protocol::TextContent>(&block)) return text_part(text->text);
  if (const auto* image = std::get_if<protocol::ImageContent>(&block)) {
    return image_part(image->uri.value_or("the image"), image->data, image->mime_type);
  }
  if (std::holds_alternative<protocol::AudioContent>(block)) {
    return std::unexpected(std::string(audio_text));
  }
  // The linked resource is not read; the agent gets a Markdown link with its name and address.
  if (const auto* link = std::get_if<protocol::ResourceLink>(&block)) {
    return text_part(fmt::format("[{}]({})", link->name, link->uri));
  }
  const auto& resource = std::get<protocol::EmbeddedResource>(block).resource;
  if (const auto* text = std::get_if<protocol::TextResourceContents>(&resource)) {
    return text_part(embedded_text(text->uri, text->text));
  }
  return blob_part(std::get<protocol::BlobResourceContents>(resource));
}

// `next_code_point` moves `at` past what it reads, which is what ends the loop. Empty text counts
// as blank.
bool is_blank(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    if (!json::utf8::is_white_space(json::utf8::next_code_point(text, at))) return false;
  }
  return true;
}

// Any part that is not text counts as content, so an image alone is enough, while an empty list or
// several blank texts are not.
bool has_content(const std::vector<MessagePart>& parts) {
  return std::ranges::any_of(parts, [](const MessagePart& part) {
    const auto* text = std::get_if<MessagePart::Text>(&part.value);
    return !text || !is_blank(text->text);
  });
}

// The first word of a command line, split at Unicode white space.
std::string_view first_word(std::string_view line) {
  std::size_t at = 0;
  std::size_t start = std::string_view::npos;
  while (at < line.size()) {
    // Kept because decoding moves `at` past the character, and the word has to end before the
    // white space. For "  quit now" the start is 2 and the blank is found at 6, which gives the
    // four bytes "quit".
    const std::size_t here = at;
    const bool blank = json::utf8::is_white_space(json::utf8::next_code_point(line, at));
    if (start == std::string_view::npos) {
      if (!blank) start = here;
    } else if (blank) {
      return line.substr(start, here - start);
    }
  }
  // The word ran to the end of the line, or the line held only white space and the result is
  // empty.
  return start == std::string_view::npos ? std::string_view() : line.substr(start);
}

void refuse(rpc::Responder& responder, int code, std::string_view text) {
  responder.fail(rpc::Error{code, std::string(text), nullptr});
}

void quit(ecs::Commands& commands) {
  commands.trigger(
      gantry_harness::host::exit::Exit{gantry_harness::host::exit::ExitReason::quit()});
}

}  // namespace

// The most specific reason wins: the agent's own refusal, then the setup problems joined into one
// line, then the general text. Problems "a" and "b" give "no model can be reached: a; b".
std::string no_model_refusal(const gantry_ecs::model::ModelRefused* refused,
                             const gantry_ecs::model::ModelSetupProblems* problems) {
  if (refused) return refused->text;
  if (!problems || problems->texts.empty()) return std::string(no_model_text);
  std::string text = "no model can be reached: ";
  for (std::size_t i = 0; i < problems->texts.size(); ++i) {
    if (i > 0) text += "; ";
    text += problems->texts[i];
  }
  return text;
}

namespace {

// Each way out either answers `item` or moves its responder into `running_prompt`, so the editor's
// request is never dropped. All checks come before the held texts and the running prompt are
// touched; a refused prompt leaves both as they were.
void take_prompt(const Requested& requested, output::Out& out, options::Options& options,
                 request::Prompt item) {
  Session& session = *out.session;
  if (!session.is_open() || session.running_prompt) {
    refuse(item.responder, invalid_request, busy_text);
    return;
  }
  // Cancelled by the editor before its turn came.
  if (item.responder.cancelled()) {
    // A cancelled prompt gets a normal response with a stop reason, not an error.
    protocol::PromptResponse response;
    response.stop_reason = protocol::StopReason::cancelled;
    item.responder.respond(protocol::encode(response));
    return;
  }
  auto parts = prompt_parts(item.request.prompt);
  if (!parts) {
    refuse(item.responder, invalid_params, parts.error());
    return;
  }
  // An empty prompt lands here too, since it converts without an error into no parts.
  if (!has_content(*parts)) {
    refuse(item.responder, invalid_params, no_text_text);
    return;
  }
  const std::optional<ecs::Entity> agent = out.agent();
  if (!agent) {
    refuse(item.responder, internal_error, no_agent_text);
    return;
  }

  Incoming message;
  message.parts = std::move(*parts);
  message.mode = gantry_ecs::inbox::DeliveryMode::Steer;
  const std::optional<std::string> line = gantry_harness::commands::command_line(message);
  // Only the first word is compared, so a quit command with arguments is refused as well.
  if (line && first_word(*line) == "quit") {
    refuse(item.responder, invalid_request, quit_text);
    return;
  }
  // Only ordinary messages need a model; a command line is spawned even when none is connected.
  if (!line) {
    auto model = requested.models.get(*agent);
    // A missing row and an empty first element both mean that no model is connected. The second
    // element only supplies the text of the refusal.
    const bool connected = model && std::get<0>(*model);
    if (!connected) {
      const gantry_ecs::model::ModelRefused* refused = model ? std::get<1>(*model) : nullptr;
      refuse(item.responder, auth_required,
             no_model_refusal(refused, requested.problems ? &*requested.problems : nullptr));
      // The session the user spoke in stays, to be loaded once a model can answer.
      options.commands.queue(
          [](ecs::World& world) { gantry_harness::host::session::keep_session(world); });
      return;
    }
  }

  // `fence_text` put these aside while no prompt was running. They go out before the new prompt is
  // spawned, so they stand ahead of its answer. A moved-from vector has no guaranteed content,
  // hence the explicit clear.
  std::vector<std::string> held = std::move(session.held_texts);
  session.held_texts.clear();
  for (std::string& text : held)
    session.send_update(agent_message_chunk(framed_notice(text)));

  const ecs::Entity entry = options.commands.spawn().id();
  spawn_prompt(options.commands, entry, std::move(message), *agent);
  session.running_prompt = RunningPrompt{std::move(item.request), std::move(item.responder), {}};
  // A cancel belongs to one prompt. Left set, the flag would make `requests_in` hold back the next
  // prompt as if this one had been cancelled.
  session.cancelled = false;
}

// A cancel or a close while a prompt runs stops the turn; the prompt's answer says "cancelled".
void cancel_running(Session& session, output::Out& out, ecs::Commands& commands) {
  // Set whether or not an agent is found, because `requests_in` decides by this flag if a later
  // prompt is refused or waits.
  session.cancelled = true;
  if (const std::optional<ecs::Entity> agent = out.agent()) {
    commands.trigger(gantry_ecs::agent::StopTurn{*agent, std::nullopt});
  }
}

}  // namespace

// Makes the fence longer than any run of backticks in the text, so the text cannot close it early.
// A longest run of 2 gives the usual 3 backticks, a run of 3 gives 4.
std::string embedded_text(std::string_view uri, std::string_view text) {
  std::size_t longest = 0;
  std::size_t run = 0;
  for (char c : text) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  const std::string fence(longest >= 3 ? longest + 1 : 3, '`');
  return fmt::format("{}:\n{}\n{}\n{}", uri, fence, text, fence);
}

std::optional<std::string> decode_base64(std::string_view text) {
  return json::decode_base64(text);
}

// All or nothing: the first block that cannot be converted ends the work, and its error text
// stands for the whole prompt.
std::expected<std::vector<MessagePart>, std::string> prompt_parts(
    const std::vector<protocol::ContentBlock>& blocks) {
  std::vector<MessagePart> parts;
  parts.reserve(blocks.size());
  for (const protocol::ContentBlock& block : blocks) {
    Converted part = block_part(block);
    if (!part) return std::unexpected(std::move(part.error()));
    parts.push_back(std::move(*part));
  }
  return parts;
}

void spawn_prompt(ecs::Commands& commands, ecs::Entity entity, Incoming message,
                  ecs::Entity agent) {
  commands.entity(entity).insert(std::move(message), gantry_ecs::stage::ForAgent{agent},
                                 Prompted{});
}

// Loops until both sources are empty or an item has to wait; returning leaves the rest for a later
// run. While anything is held the live queue is not read, so newer requests cannot overtake older
// ones.
void requests_in(Requested requested, output::Out out, options::Options options) {
  // A configuration change waits for its answer before anything later is taken.
  if (options.changing) return;
  Session& session = *out.session;
  while (true) {
    std::optional<SessionRequest> item;
    if (!session.held_requests.empty()) {
      // What arrived with the opening request is for the opened session; whatever came after
      // it waits behind it, so that the order holds. So does a prompt sent after a cancel, until
      // the cancelled prompt has its answer.
      if (!session.is_open()) return;
      // Looks at the front without taking it, so a waiting prompt keeps its place. Other kinds of
      // request at the front are still handled while the cancelled prompt runs.
      if (session.running_prompt && session.cancelled &&
          std::holds_alternative<request::Prompt>(session.held_requests.front())) {
        return;
      }
      item = std::move(session.held_requests.front());
      session.held_requests.pop_front();
    } else if (auto next = session.request_queue.receiver.try_recv()) {
      item = std::move(*next);
    } else {
      return;
    }

    if (auto* prompt = std::get_if<request::Prompt>(&*item)) {
      // The editor cancelled the running prompt and sent the next one: it waits for the
      // cancelled one's answer (`settle` asks for the frame that takes it).
      if (session.running_prompt && session.cancelled) {
        // Only a prompt fresh from the live queue gets here, as a held one was already stopped
        // above. Putting it in front makes it the next item looked at.
        session.held_requests.push_front(std::move(*item));
        return;
      }
      take_prompt(requested, out, options, std::move(*prompt));
    } else if (auto* cancel = std::get_if<request::Cancel>(&*item)) {
      // A cancel without an id means whichever prompt is running; one with an id must name that
      // prompt. Any other cancel has no effect.
      if (session.running_prompt &&
          (!cancel->request_id || *cancel->request_id == session.running_prompt->responder.id())) {
        cancel_running(session, out, options.commands);
      }
    } else if (auto* change = std::get_if<request::SetConfigOption>(&*item)) {
      // True ends this run, so whatever is queued behind the change stays there.
      if (options::take_config_option(options, std::move(*change))) return;
    } else if (auto* close = std::get_if<request::Close>(&*item)) {
      // During a prompt the close is not answered yet: its responder is set aside and the turn is
      // told to stop. With no prompt running, it is answered first and the exit follows.
      if (session.running_prompt) {
        cancel_running(session, out, options.commands);
        session.deferred_closes.push_back(std::move(close->responder));
      } else {
        close->responder.respond(json::Value::object());
        quit(options.commands);
      }
    } else if (auto* answer = std::get_if<request::Answer>(&*item)) {
      questions::answer_with(options.commands, std::move(*answer));
    } else if (std::holds_alternative<request::Ended>(*item)) {
      // Unlike a close, this triggers the exit even while a prompt is running.
      quit(options.commands);
    }
    // The opening requests belong to the installation and `open`; a late one is dropped.
  }
}

}  // namespace gantry_acp::session
