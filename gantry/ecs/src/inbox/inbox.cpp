// The inbox's types: messages and their parts, their saved form, hooks and reflection.
#include "gantry/ecs/inbox/inbox.h"

#include <array>

#include "gantry/core/completion/message_json.h"
#include "gantry/ecs/inbox/entry.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/ecs/stage/passes.h"
#include "gantry/ecs/tasks.h"

namespace gantry_ecs::inbox {

namespace msg = gantry_core::completion::message;

namespace {

// The position is the enumerator's number in both directions: delivery_mode_name indexes with it
// and read_mode casts it back. Names must stay in the enum's order, and changing one changes what
// saved messages can be read.
constexpr std::array<std::string_view, 3> mode_names = {"steer", "queue", "note"};
// The order matters three times: it is the layout of the array form, the order of the pointers
// `members` returns, and the order of read_fields' parameters.
constexpr std::array<std::string_view, 4> incoming_fields = {"parts", "author", "mode", "literal"};

// Reads back JSON this file wrote: no repeated keys, and no deeper than the stored values it
// holds (which their readers bound) allow.
json::Value parse_written(const std::string& text) {
  // `value()` throws if the text does not parse, so callers get no error result to check.
  return json::parse(text, {json::Duplicates::keep_last, 1024}).value();
}

// Goes through text so that the reflected form of the content comes from the same writer as the
// saved form.
json::Value user_content_value(const msg::UserContent& content) {
  std::string text;
  json::Writer out(text);
  msg::write_user_content(out, content);
  return parse_written(text);
}

// Accepts a plain name or an object of one key with an empty payload: `"queue"`, `{"queue": null}`
// and `{"queue": {}}` all match at position 1. With `{"queue": 5}` the payload is refused before
// the name is looked at.
json::Result<DeliveryMode> read_mode(const json::Value& value) {
  const std::string* name = nullptr;
  if (value.is_string()) {
    name = value.get_ptr<const std::string*>();
  } else if (value.is_object() && value.size() == 1) {
    const auto only = value.begin();  // an iterator, not a temporary view
    const std::string& key = only.key();
    const json::Value& payload = only.value();
    if (!payload.is_null() && !(payload.is_object() && payload.empty())) {
      return std::unexpected(json::errors::invalid_type(payload, "unit variant"));
    }
    // Points at the key inside `value`, which outlives the lookup below.
    name = &key;
  } else {
    return std::unexpected(json::errors::invalid_type(value, "enum DeliveryMode"));
  }
  for (std::size_t n = 0; n < mode_names.size(); ++n) {
    if (*name == mode_names[n]) return static_cast<DeliveryMode>(n);
  }
  return std::unexpected(json::errors::unknown_variant(*name, mode_names));
}

// The members of an object by field, each at most once; other keys skipped.
template <std::size_t N>
json::Result<std::array<const json::Value*, N>> members(
    const json::Value& object, const std::array<std::string_view, N>& fields) {
  // Slots follow `fields`, not the order of the object's keys, so callers can use fixed positions.
  // The pointers reach into `object` and are good only while it lives unchanged.
  std::array<const json::Value*, N> found{};
  for (const auto& [key, member] : object.items()) {
    for (std::size_t n = 0; n < N; ++n) {
      if (key != fields[n]) continue;
      if (found[n]) return std::unexpected(json::errors::duplicate_field(fields[n]));
      found[n] = &member;
    }
  }
  for (std::size_t n = 0; n < N; ++n) {
    if (!found[n]) return std::unexpected(json::errors::missing_field(fields[n]));
  }
  return found;
}

// A part is an object of one key, its kind; a bare kind name is read as a kind without value.
json::Result<MessagePart> read_part(const json::Value& value) {
  // The null pointer marks a kind without a payload, so `"text"` alone ends in an error from
  // read_message_part rather than in an empty text.
  if (value.is_string()) return read_message_part(value.get_ref<const std::string&>(), nullptr);
  if (!value.is_object() || value.size() != 1) {
    return std::unexpected(json::errors::invalid_type(value, "enum MessagePart"));
  }
  const auto only = value.begin();  // an iterator, not a temporary view
  return read_message_part(only.key(), &only.value());
}

// Both forms of a saved message end here. Fields are checked in the order parts, author, mode,
// literal, and the first failure is returned, so a caller never sees a half-filled message.
json::Result<Incoming> read_fields(const json::Value& parts, const json::Value& author,
                                   const json::Value& mode, const json::Value& literal) {
  Incoming message;
  if (!parts.is_array()) return std::unexpected(json::errors::invalid_type(parts, "a sequence"));
  // Order is kept, and one bad part refuses the whole message. An empty array is accepted and
  // gives a message without parts.
  for (const auto& item : parts) {
    auto part = read_part(item);
    if (!part) return std::unexpected(part.error());
    message.parts.push_back(std::move(*part));
  }
  auto read_author = msg::read_author(author);
  if (!read_author) return std::unexpected(read_author.error());
  message.author = std::move(*read_author);
  auto read = read_mode(mode);
  if (!read) return std::unexpected(read.error());
  message.mode = *read;
  if (!literal.is_boolean()) {
    return std::unexpected(json::errors::invalid_type(literal, "a boolean"));
  }
  message.literal = literal.get<bool>();
  return message;
}

// The keys must match `attachment_fields` in entry.cpp, or read_attachment reports a saved
// attachment as missing a field.
void write_attachment(json::Writer& out, const Attachment& attachment) {
  out.begin_object().key("label").string(attachment.label).key("content");
  msg::write_user_content(out, attachment.content);
  out.end_object();
}

// A new message wakes the frame loop, and is recorded under the effect its agent's work is
// recorded under unless it names a parent of its own.
void on_message_inserted(ecs::DeferredWorld& world, ecs::HookContext context) {
  // Comes before the checks below, so a message with no agent, or with a parent already set, still
  // wakes the loop.
  if (const auto* wake = world.get_resource<tasks::Wake>()) wake->wake();
  const auto* for_agent = world.get<stage::ForAgent>(context.entity);
  const auto* effect = world.get<stage::Effect>(context.entity);
  // A parent that is already set is kept. Without an agent there is nowhere to take one from.
  if (!for_agent || !effect || effect->parent) return;
  const auto* parent = world.get<agent::EffectParent>(for_agent->agent);
  if (!parent) return;
  // Only the parent is changed; the message keeps its own effect, now filed under the agent's. If
  // the agent has no `EffectParent`, the return above leaves the message without a parent.
  world.get_mut<stage::Effect>(context.entity)->parent = parent->effect;
}

}  // namespace

// Indexes without a range check, so a new enumerator needs its name in `mode_names` first. The
// view refers to static text and does not expire.
std::string_view delivery_mode_name(DeliveryMode mode) {
  return mode_names[static_cast<std::size_t>(mode)];
}

// Only the parts and the mode are set; author and literal keep their defaults, which a caller may
// still change.
Incoming Incoming::of_text(std::string text, DeliveryMode mode) {
  Incoming message;
  message.parts.push_back(MessagePart{MessagePart::Text{std::move(text)}});
  message.mode = mode;
  return message;
}

// Gives the first text part only: for an attachment, "hi" and "there" it returns "hi". An empty
// view means either no text part or an empty first one. The view points into the message and must
// not outlive it or a change to that text.
std::string_view Incoming::text() const {
  for (const auto& part : parts) {
    if (const auto* text = std::get_if<MessagePart::Text>(&part.value)) return text->text;
  }
  return {};
}

// Picks the same part as `text()`, but adds an empty text part at the end if there is none, so
// calling it can change the message. Adding parts afterwards may move the storage and leave the
// reference dangling.
std::string& Incoming::text_mut() {
  for (auto& part : parts) {
    if (auto* text = std::get_if<MessagePart::Text>(&part.value)) return text->text;
  }
  parts.push_back(MessagePart{MessagePart::Text{}});
  return std::get<MessagePart::Text>(parts.back().value).text;
}

// Writes the form read_incoming takes back, for example `{"parts": [{"text": "hi"}], "author":
// ..., "mode": "queue", "literal": false}`. Its keys must stay equal to `incoming_fields`, and the
// part keys to the kinds in entry.cpp.
void write_incoming(json::Writer& out, const Incoming& message) {
  out.begin_object().key("parts").begin_array();
  for (const auto& part : message.parts) {
    out.begin_object();
    if (const auto* text = std::get_if<MessagePart::Text>(&part.value)) {
      out.key("text").string(text->text);
    } else {
      out.key("attachment");
      write_attachment(out, std::get<Attachment>(part.value));
    }
    out.end_object();
  }
  out.end_array().key("author");
  msg::write_author(out, message.author);
  out.key("mode").string(delivery_mode_name(message.mode));
  out.key("literal").boolean(message.literal);
  out.end_object();
}

// Unlike written_or_null in entry.cpp, this lets a failure to write or parse reach the caller as
// an exception.
json::Value incoming_value(const Incoming& message) {
  std::string text;
  json::Writer out(text);
  write_incoming(out, message);
  return parse_written(text);
}

// An array needs exactly four elements, in the order of `incoming_fields`. An object may have its
// keys in any order and may hold others, which are ignored.
json::Result<Incoming> read_incoming(const json::Value& value) {
  if (value.is_array()) {
    if (value.size() != incoming_fields.size()) {
      return std::unexpected(
          json::errors::invalid_length(value.size(), "struct Incoming with 4 elements"));
    }
    return read_fields(value[0], value[1], value[2], value[3]);
  }
  if (!value.is_object()) {
    return std::unexpected(json::errors::invalid_type(value, "struct Incoming"));
  }
  // The pointers refer into `value`, which stays alive through the read_fields call below.
  auto found = members(value, incoming_fields);
  if (!found) return std::unexpected(found.error());
  return read_fields(*(*found)[0], *(*found)[1], *(*found)[2], *(*found)[3]);
}

void install_inbox_components(ecs::World& world) {
  // The insert hook gives up on a message without a `stage::Effect`; requiring the component here
  // is what provides one when the spawner does not.
  world.component<Incoming>()
      .require<stage::Effect>()
      .require<ecs::Name>([] { return ecs::Name("message"); })
      .on_insert(&on_message_inserted);
  // Each insertion of the mark is reported to the stage code with the mark's type path and the
  // entity that got it.
  world.component<Unsent>().on_insert([](ecs::DeferredWorld& deferred, ecs::HookContext context) {
    stage::note_move(deferred, Unsent::type_path, context.entity);
  });
}

void register_inbox_types(ecs::App& app) {
  install_inbox_components(app.world());
  app.register_type<DeliveryMode>()
      .register_type<Attachment>()
      .register_type<MessagePart>()
      .register_type<Incoming>()
      .register_type<Deliver>()
      .register_type<DeliveredIn>()
      .register_type<InboxMark>()
      .register_type<Unsent>();
}

}  // namespace gantry_ecs::inbox

using gantry_ecs::inbox::Attachment;
using gantry_ecs::inbox::Deliver;
using gantry_ecs::inbox::DeliveredIn;
using gantry_ecs::inbox::DeliveryMode;
using gantry_ecs::inbox::InboxMark;
using gantry_ecs::inbox::Incoming;
using gantry_ecs::inbox::MessagePart;
using gantry_ecs::inbox::Unsent;

// These reflected names differ from the saved ones in `mode_names`: the saved form of `Inform` is
// `note`, so text in one form cannot stand in for the other.
void ecs::Reflect<DeliveryMode>::describe(TypeBuilder<DeliveryMode>& type) {
  type.doc("when a message goes to the agent's model and whether it asks for an answer")
      .variant("Steer", DeliveryMode::Steer, "goes with the running turn's next model call")
      .variant("Queue", DeliveryMode::Queue,
               "goes once the running turn would end, as its next step")
      .variant("Inform", DeliveryMode::Inform,
               "needs no answer: goes with the agent's next model call whenever one is made, and "
               "never makes one")
      .default_value();
}

// Opaque, so the value is converted whole by the two functions below instead of field by field.
void ecs::Reflect<Attachment>::describe(TypeBuilder<Attachment>& type) {
  type.doc("content read by a message's sender, such as an image")
      .opaque()
      .serialize(
          [](const Attachment& attachment) {
            return json::Value{
                {"label", attachment.label},
                {"content", gantry_ecs::inbox::user_content_value(attachment.content)}};
          },
          [](const json::Value& value) {
            // Takes the array form as well as the object form. The error is thrown because this
            // function returns a plain `Attachment` and has no result to carry it.
            auto read = gantry_ecs::inbox::read_attachment(value);
            if (!read) throw std::runtime_error(read.error().text());
            return std::move(*read);
          });
}

// Kinds are capitalised here and lower case in the saved form: a part is `{"Text": "hi"}` in
// reflection and `{"text": "hi"}` in a saved message. The reader below takes only the capitalised
// names.
void ecs::Reflect<MessagePart>::describe(TypeBuilder<MessagePart>& type) {
  type.doc("one piece of a message")
      .opaque()
      .serialize(
          [](const MessagePart& part) {
            if (const auto* text = std::get_if<MessagePart::Text>(&part.value)) {
              return json::Value{{"Text", text->text}};
            }
            const auto& attachment = std::get<Attachment>(part.value);
            return json::Value{
                {"Attachment", json::Value{{"label", attachment.label},
                                           {"content", gantry_ecs::inbox::user_content_value(
                                                           attachment.content)}}}};
          },
          [](const json::Value& value) {
            if (value.is_object() && value.size() == 1) {
              const auto only = value.begin();  // an iterator, not a temporary view
              const std::string& key = only.key();
              const json::Value& payload = only.value();
              // A `Text` whose payload is not a string falls through to the general error at the
              // end, whereas a bad `Attachment` payload throws its own, more exact one.
              if (key == "Text" && payload.is_string()) {
                return MessagePart{MessagePart::Text{payload.get<std::string>()}};
              }
              if (key == "Attachment") {
                auto read = gantry_ecs::inbox::read_attachment(payload);
                if (!read) throw std::runtime_error(read.error().text());
                return MessagePart{std::move(*read)};
              }
            }
            throw std::runtime_error(json::errors::invalid_type(value, "enum MessagePart").text());
          });
}

void ecs::Reflect<Incoming>::describe(TypeBuilder<Incoming>& type) {
  type.doc("a message to the agent it is for")
      .field("parts", &Incoming::parts,
             "what the message says, text and attachments in the order its author put them")
      .field("mode", &Incoming::mode, "when it goes to a busy agent's model")
      .field("literal", &Incoming::literal,
             "the user's text goes to the model unchanged even when it starts with \"/\"")
      .component();
}

void ecs::Reflect<Deliver>::describe(TypeBuilder<Deliver>& type) {
  type.doc("send a message to an agent")
      .field("entity", &Deliver::entity, "the agent")
      .field("message", &Deliver::message, "the message")
      .event();
}

void ecs::Reflect<DeliveredIn>::describe(TypeBuilder<DeliveredIn>& type) {
  type.doc("on a delivered message: the turn it went into")
      .element(&DeliveredIn::turn, "the turn")
      .component();
}

void ecs::Reflect<InboxMark>::describe(TypeBuilder<InboxMark>& type) {
  type.doc("on a message waiting in its agent's inbox: the id of the aside that holds it")
      .element(&InboxMark::aside, "the aside's id")
      .component();
}

void ecs::Reflect<Unsent>::describe(TypeBuilder<Unsent>& type) {
  using gantry_ecs::agent::TurnOutcome;
  // Reflected so that a cloned message keeps its mark; shown as how the turn ended, never read.
  type.doc("on a message that went nowhere: how the turn it waited for ended")
      .opaque()
      .component()
      .no_from_reflect()
      .serialize(
          [](const Unsent& unsent) {
            // Four shapes come out: null with no outcome, `{"failed": text}`, `{"stopped":
            // reason}` and `"answered"` for every other outcome. A stop without a reason gives
            // `{"stopped": null}`, which stays distinct from the bare null.
            if (!unsent.outcome) return json::Value();
            if (const auto* failed = std::get_if<TurnOutcome::Failed>(&unsent.outcome->value)) {
              return json::Value{{"failed", failed->text}};
            }
            if (const auto* stopped = std::get_if<TurnOutcome::Stopped>(&unsent.outcome->value)) {
              return json::Value{
                  {"stopped", stopped->reason ? json::Value(*stopped->reason) : json::Value()}};
            }
            return json::Value("answered");
          },
          [](const json::Value&) -> Unsent {
            // Goes with `no_from_reflect` above: the shown form drops detail, so an attempt to
            // read it fails loudly instead of producing a made-up outcome.
            throw std::runtime_error("an unsent mark is not read back");
          });
}
