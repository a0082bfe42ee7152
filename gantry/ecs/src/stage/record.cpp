// Building the record of an effect that ended.
#include "gantry/ecs/stage/record.h"

#include <variant>

#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/effects.h"
#include "gantry/ecs/inbox/inbox.h"
#include "gantry/ecs/tools/tools.h"
#include "gantry/ecs/turn/components.h"

namespace gantry_ecs::stage {

namespace serve = gantry_core::serve;

namespace {

constexpr std::string_view cancelled_unanswered_text =
    "the consumer cancelled the dispatch before it was answered";

std::shared_ptr<const std::string> shared_text(std::string text) {
  return std::make_shared<const std::string>(std::move(text));
}

// `Inform` is written as "note" in records. A value outside the enum falls back to "queue".
std::string_view mode_name(inbox::DeliveryMode mode) {
  switch (mode) {
    case inbox::DeliveryMode::Steer:
      return "steer";
    case inbox::DeliveryMode::Queue:
      return "queue";
    case inbox::DeliveryMode::Inform:
      return "note";
  }
  return "queue";
}

// The kind is a plain string, except for a plugin, whose kind also carries the plugin's name.
// Absent optional fields are left out instead of being written as null.
json::Value author_json(const gantry_core::completion::message::Author& author) {
  using Kind = gantry_core::completion::message::AuthorKind::Kind;
  json::Value value = json::Value::object();
  switch (author.kind.kind) {
    case Kind::user:
      value["kind"] = "user";
      break;
    case Kind::agent:
      value["kind"] = "agent";
      break;
    case Kind::gantry:
      value["kind"] = "gantry";
      break;
    case Kind::plugin:
      value["kind"] = json::Value{{"plugin", author.kind.plugin}};
      break;
  }
  if (author.from) value["from"] = *author.from;
  if (author.request) value["request"] = *author.request;
  if (author.title) value["title"] = *author.title;
  return value;
}

// What stands for a message in its record: its text parts, its author and its delivery mode.
json::Value message_record(const inbox::Incoming& message) {
  // Parts that aren't text are skipped and the rest joined by line breaks: "a" and "b" give
  // "a\nb". The flag, not an empty `text`, decides on the break, so an empty first part still
  // counts and gives "\nb".
  std::string text;
  bool first = true;
  for (const inbox::MessagePart& part : message.parts) {
    const auto* piece = std::get_if<inbox::MessagePart::Text>(&part.value);
    if (!piece) continue;
    if (!first) text += '\n';
    text += piece->text;
    first = false;
  }
  json::Value value = json::Value::object();
  value["text"] = std::move(text);
  value["author"] = author_json(message.author);
  value["mode"] = std::string(mode_name(message.mode));
  return value;
}

struct NamedRequest {
  std::shared_ptr<const std::string> name;
  serve::ServedRequest request;
};

// A tool call's name in its record: its handler's, else the tool's.
template <class W>
std::shared_ptr<const std::string> tool_call_name(W& world, ecs::Entity entity,
                                                  const tools::ToolRequest& call) {
  // A handler may be there without a name, so the tool's name is the fallback in both cases.
  std::shared_ptr<const std::string> name;
  if (const auto* handler = world.template get<tools::CallHandler>(entity)) name = handler->name;
  if (!name) name = shared_text("tool:" + call.name());
  return name;
}

// The kind of an effect as `named_request` names it, without its request; none where it
// names none.
template <class W>
std::shared_ptr<const std::string> request_name(W& world, ecs::Entity entity) {
  // The components are tried in the same order as in `named_request`. If the two differed, an
  // effect carrying several would be named differently depending on whether its record was
  // buffered.
  if (const auto* call = world.template get<tools::ToolRequest>(entity)) {
    return tool_call_name(world, entity, *call);
  }
  if (world.template get<turn::ModelRequest>(entity)) return shared_text("completion");
  if (world.template get<inbox::Incoming>(entity)) return shared_text("message");
  if (const auto* request = world.template get<EffectRequest>(entity)) {
    return shared_text(request_label(request->request));
  }
  return nullptr;
}

// The kind and request of an effect, from the first request component it carries.
template <class W>
std::optional<NamedRequest> named_request(W& world, ecs::Entity entity) {
  if (const auto* call = world.template get<tools::ToolRequest>(entity)) {
    return NamedRequest{tool_call_name(world, entity, *call),
                        serve::ServedRequest::tool_call(call->name(), call->arguments_text())};
  }
  if (const auto* model = world.template get<turn::ModelRequest>(entity)) {
    return NamedRequest{
        shared_text("completion"),
        serve::ServedRequest{serve::ServedRequest::Completion{model->request, true}}};
  }
  if (const auto* message = world.template get<inbox::Incoming>(entity)) {
    json::Value value;
    // A message that can't be turned into JSON is still recorded, with a null value; the exception
    // must not cost it its record.
    try {
      value = message_record(*message);
    } catch (...) {
      value = nullptr;
    }
    return NamedRequest{shared_text("message"), serve::ServedRequest{serve::ServedRequest::Custom{
                                                    std::move(value), shared_text("message")}}};
  }
  if (const auto* request = world.template get<EffectRequest>(entity)) {
    return NamedRequest{shared_text(request_label(request->request)), request->request};
  }
  // With no request component and no buffered record there is nothing to name, so `build` gives no
  // record.
  return std::nullopt;
}

// A missing relation, an agent that is gone or one without an id leaves the field empty; the
// record is made all the same.
template <class W>
std::optional<std::string> agent_text(W& world, ecs::Entity entity) {
  const auto* for_agent = world.template get<ForAgent>(entity);
  if (!for_agent || !world.contains(for_agent->agent)) return std::nullopt;
  const auto* id = world.template get<agent::AgentId>(for_agent->agent);
  if (!id) return std::nullopt;
  return id->value;
}

// Goes from the call to its turn through `CallOf`, with the same tolerance for missing links as
// `agent_text`.
template <class W>
std::optional<std::uint64_t> turn_index(W& world, ecs::Entity entity) {
  const auto* call_of = world.template get<agent::CallOf>(entity);
  if (!call_of || !world.contains(call_of->turn)) return std::nullopt;
  const auto* turn = world.template get<agent::Turn>(call_of->turn);
  if (!turn) return std::nullopt;
  return turn->index;
}

// Builds the record from one of two sources: the finished entry that the serve log holds under the
// effect's id, or, when there is none, the effect's components. It gives nothing without the
// `Effects` resource, the entity, its `Effect`, or a request to record.
template <class W>
std::optional<EffectRecord> build(W& world, ecs::Entity entity, std::optional<std::uint8_t> given) {
  const auto* effects = world.template get_resource<effects::Effects>();
  if (!effects || !world.contains(entity)) return std::nullopt;
  const Effect* effect = world.template get<Effect>(entity);
  if (!effect) return std::nullopt;

  const Outcome* own = world.template get<Outcome>(entity);
  // The caller's code wins, then the one noted when the outcome came in. An effect without an
  // outcome, or without a noted code, ends as `ending_without_own`. This must be settled before
  // `at_hand` is called, which picks its text by it.
  std::uint8_t ending = ending_without_own;
  if (given) {
    ending = *given;
  } else if (own && effect->ending) {
    ending = *effect->ending;
  }
  // The outcome the effect has, or the one it is given for having none; made only where the
  // record takes it: a call that ran keeps the one its record buffer holds.
  const auto at_hand = [&] {
    // An effect without an outcome is given a failure of kind `kind_made_up`, so a record always
    // has an outcome to show.
    return own ? own->outcome
               : serve::ReadyOutcome::failure(failure_of_kind(
                     kind_made_up,
                     std::string(ending == ending_superseded ? superseded_unanswered_text
                                                             : cancelled_unanswered_text)));
  };
  std::optional<serve::ReadyOutcome> earlier;
  // Filled only when a later outcome took the first one's place; otherwise the record's outcome is
  // the only one there was.
  if (own && effect->outcome_replaced && effect->first_outcome) {
    earlier = effect->first_outcome->outcome;
  }

  std::optional<serve::FinishedRecord> buffered = effects->log->take_finished(effect->id);
  // The log has an entry that isn't finished, such as that of a call cut short. Setting the
  // outcome finishes it, so it can be taken with its request and times instead of being left
  // behind in the log.
  if (!buffered && effects->log->has_record(effect->id)) {
    effects->log->set_outcome(effect->id, at_hand());
    buffered = effects->log->take_finished(effect->id);
  }

  // A buffered record has its request: only the effect's name is read from the effect then.
  std::optional<NamedRequest> named;
  std::shared_ptr<const std::string> buffered_name;
  if (buffered) {
    buffered_name = request_name(world, entity);
  } else {
    named = named_request(world, entity);
    if (!named) return std::nullopt;
  }

  EffectRecord record;
  record.id = effect->id;
  record.parent = effect->parent;
  record.agent = agent_text(world, entity);
  record.turn = turn_index(world, entity);
  record.earlier_outcome = std::move(earlier);
  record.ending = ending;
  // The time from `Started` is a first value; a start time in the buffered record replaces it
  // further down, as its `meta` replaces the published values.
  if (const auto* started = world.template get<Started>(entity)) {
    record.started_at = unix_millis(started->at);
  }
  record.ended_at = unix_millis(std::chrono::system_clock::now());
  if (const auto* published = world.template get<Published>(entity)) {
    record.published = published->values;
  }
  record.purpose = effect->label;
  record.note = effect->decided_by;
  const bool turn_call = world.template has<turn::TurnCall>(entity);

  if (buffered) {
    // The effect's own name comes first, because a handler's name can't be read from the buffered
    // request.
    record.name =
        buffered_name ? std::move(buffered_name) : shared_text(request_label(buffered->request));
    record.request = buffered->request;
    // Only a call that ended after its start takes the buffer's outcome. One stopped while running
    // has `ending_while_running`, so its record shows the outcome the stop gave it, while
    // `details` keeps what the buffer held.
    record.outcome = ending == ending_after_start ? buffered->outcome : at_hand();
    if (turn_call) {
      // Both copies are reduced, since `details` would otherwise still carry the full reply.
      record.outcome = turn_call_record_outcome(record.outcome);
      buffered->outcome = turn_call_record_outcome(buffered->outcome);
    }
    if (buffered->started_at) record.started_at = std::int64_t(*buffered->started_at);
    if (buffered->finished_at) record.answered_at = std::int64_t(*buffered->finished_at);
    if (buffered->meta) record.published = buffered->meta;
    // The move comes last, as the lines above still read from `buffered`.
    record.details = std::make_shared<const serve::FinishedRecord>(std::move(*buffered));
    return record;
  }
  record.name = std::move(named->name);
  record.request = std::move(named->request);
  record.outcome = turn_call ? turn_call_record_outcome(at_hand()) : at_hand();
  return record;
}

}  // namespace

// Times before the epoch give 0, and part of a millisecond is cut off: 1,999 microseconds become
// 1.
std::int64_t unix_millis(std::chrono::system_clock::time_point at) {
  const auto since = at.time_since_epoch();
  if (since.count() < 0) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

std::optional<EffectRecord> record_effect(ecs::World& world, ecs::Entity entity,
                                          std::optional<std::uint8_t> ending) {
  return build(world, entity, ending);
}

// The same build for hooks, which get a deferred world; `on_effect_removed` comes in here.
std::optional<EffectRecord> record_effect(ecs::DeferredWorld& world, ecs::Entity entity,
                                          std::optional<std::uint8_t> ending) {
  return build(world, entity, ending);
}

// Gives a turn call's outcome with a new reply that holds just the fields copied below; the rest
// keep their defaults. A field added to `CompletionReply` stays out of records until it is copied
// here. Failures, other answers and empty replies come back unchanged. The shared original isn't
// modified, and reducing an outcome twice gives the same as once.
serve::ReadyOutcome turn_call_record_outcome(const serve::ReadyOutcome& outcome) {
  const serve::ServedAnswer* answer = outcome.as_answer();
  const auto* completion =
      answer ? std::get_if<serve::ServedAnswer::Completion>(&answer->value) : nullptr;
  if (!completion || !completion->reply) return outcome;
  const gantry_core::completion::CompletionReply& reply = *completion->reply;
  auto kept = std::make_shared<gantry_core::completion::CompletionReply>();
  kept->incomplete_calls = reply.incomplete_calls;
  kept->stop_note = reply.stop_note;
  kept->request_id = reply.request_id;
  kept->stop = reply.stop;
  kept->usage = reply.usage;
  kept->origin = reply.origin;
  kept->accept_unknown_finish = reply.accept_unknown_finish;
  return serve::ReadyOutcome::answer(
      serve::ServedAnswer{serve::ServedAnswer::Completion{std::move(kept)}});
}

// Builds a record from the log entry alone, with no entity to ask. The entry's key is the effect's
// id, because `serve_on_task` opens the record under it. Parent, agent, turn, purpose and note
// stay unset.
EffectRecord record_from_buffer_entry(serve::FinishedRecord entry) {
  EffectRecord record;
  record.id = entry.key;
  record.name = std::make_shared<const std::string>(request_label(entry.request));
  record.request = entry.request;
  record.outcome = entry.outcome;
  record.ending = ending_after_start;
  if (entry.started_at) record.started_at = std::int64_t(*entry.started_at);
  if (entry.finished_at) record.answered_at = std::int64_t(*entry.finished_at);
  // This is when the record is made; the time the answer came is `answered_at`, from the entry.
  record.ended_at = unix_millis(std::chrono::system_clock::now());
  if (entry.meta) record.published = entry.meta;
  record.details = std::make_shared<const serve::FinishedRecord>(std::move(entry));
  return record;
}

}  // namespace gantry_ecs::stage
