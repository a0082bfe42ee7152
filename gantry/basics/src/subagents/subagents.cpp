/*
 * Turns the list of open requests into JSON and back, and gives the subagent components their
 * reflection: doc text, fields or alternatives, and for some a default value and saved-component
 * data. The nested readers report bad input by throwing a private exception, which
 * `read_open_requests` catches and returns as an error value. The serialize hooks of
 * `OpenRequests` call that writer and reader, and throw again when a read fails. Registration does
 * its work once per app, however often it is called.
 */
#include "gantry/basics/subagents/subagents.h"

#include <stdexcept>

#include "gantry/ecs/saved/saved.h"

namespace gantry_basics::subagents {

namespace {

// Carries an error's text from the nested readers up to `read_open_requests`, the one place that
// catches it. Other exceptions, such as `std::bad_alloc`, pass through there.
struct ReadFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Since this does not return, the readers below use it as a guard: past the check, the value has
// the checked type. Only the text of the error survives the throw.
[[noreturn]] void fail(const json::Error& error) {
  throw ReadFailure(error.text());
}

std::string read_text(const json::Value& value) {
  if (!value.is_string()) fail(json::errors::invalid_type(value, "a string"));
  return value.get<std::string>();
}

// Takes two shapes: an array with the id first and the asker second, or an object with the members
// in either order. `["r1", "main"]` and `{"asker": "main", "id": "r1"}` give the same request.
// Other members of an object are skipped.
Request read_request(const json::Value& value) {
  if (value.is_array()) {
    if (value.size() != 2)
      fail(json::errors::invalid_length(value.size(), "struct Request with 2 elements"));
    return Request{RequestId{read_text(value[0])}, read_text(value[1])};
  }
  if (!value.is_object()) fail(json::errors::invalid_type(value, "struct Request"));
  // Optionals tell a member that was not seen from one that holds an empty string, which the
  // duplicate and missing checks both rely on.
  std::optional<std::string> id;
  std::optional<std::string> asker;
  // Walks the members one by one, so that a repeated member is seen even when the reader kept it.
  for (auto member = value.begin(); member != value.end(); ++member) {
    if (member.key() == "id") {
      if (id) fail(json::errors::duplicate_field("id"));
      id = read_text(member.value());
    } else if (member.key() == "asker") {
      if (asker) fail(json::errors::duplicate_field("asker"));
      asker = read_text(member.value());
    }
  }
  // Checked only after the walk, as the members come in no fixed order. When both are absent, the
  // error names `id`.
  if (!id) fail(json::errors::missing_field("id"));
  if (!asker) fail(json::errors::missing_field("asker"));
  return Request{RequestId{std::move(*id)}, std::move(*asker)};
}

}  // namespace

// Writes the object form of each request, in list order. Starting from an explicit array makes an
// empty list `[]` instead of null, which the reader would refuse.
json::Value open_requests_json(const OpenRequests& value) {
  json::Value out = json::Value::array();
  for (const Request& request : value.requests) {
    json::Value one = json::Value::object();
    one["id"] = request.id.value;
    one["asker"] = request.asker;
    out.push_back(std::move(one));
  }
  return out;
}

// All or nothing: the first bad element discards those already read. An empty array gives an empty
// list. The error keeps its text but comes back as a custom one, whatever its kind was.
std::expected<OpenRequests, json::Error> read_open_requests(const json::Value& value) {
  try {
    if (!value.is_array()) fail(json::errors::invalid_type(value, "a sequence"));
    OpenRequests out;
    for (const auto& element : value)
      out.requests.push_back(read_request(element));
    return out;
  } catch (const ReadFailure& failure) {
    return std::unexpected(json::errors::custom(failure.what()));
  }
}

void register_subagent_types(ecs::App& app) {
  {
    // The inner block ends this read access to the registry before the registrations below change
    // it.
    auto registry = app.world().resource<ecs::AppTypeRegistry>().read();
    // `Helper` stands for the whole set. Registering it elsewhere on its own would make this
    // return early and leave the other types and the relationship out.
    if (registry->get<Helper>()) return;
  }
  app.register_type<Helper>();
  app.register_type<Subtask>();
  app.register_type<spawn::Once>();
  app.register_type<Peers>();
  app.register_type<Environment>();
  app.register_type<OpenRequests>();
  app.register_type<Lifecycle>();
  app.register_type<Awaits>();
  app.register_type<AwaitedBy>();
  app.relationship<&Awaits::agent, &AwaitedBy::calls>();
}

}  // namespace gantry_basics::subagents

namespace subagents = gantry_basics::subagents;

// Shared by the components without fields, where presence on the entity is the whole value.
template <class T>
static void describe_marker(ecs::TypeBuilder<T>& type, std::string doc) {
  type.doc(std::move(doc))
      .no_fields()
      .component()
      .default_value()
      .data(gantry_ecs::session_log::saved_component<T>());
}

void ecs::Reflect<subagents::Helper>::describe(TypeBuilder<subagents::Helper>& type) {
  describe_marker(type,
                  "On an agent that a plugin spawned as a helper; its title is its "
                  "`AgentTitle`, which names it.");
}

void ecs::Reflect<subagents::Subtask>::describe(TypeBuilder<subagents::Subtask>& type) {
  describe_marker(type,
                  "On a subagent: it runs a task, whose short title is its `AgentTitle`, "
                  "which names it.");
}

void ecs::Reflect<subagents::spawn::Once>::describe(TypeBuilder<subagents::spawn::Once>& type) {
  describe_marker(type, "On a helper that does one job.");
}

void ecs::Reflect<subagents::Peers>::describe(TypeBuilder<subagents::Peers>& type) {
  describe_marker(type,
                  "On a subagent: it may send messages to and wait for its sibling subagents "
                  "that also have `Peers`, and they for it. The agent that starts the subagent "
                  "asks for it.");
}

void ecs::Reflect<subagents::Environment>::describe(TypeBuilder<subagents::Environment>& type) {
  type.doc(
          "On a subagent: what it must know of its environment that it cannot see (such as how "
          "to reach another machine), as the agent that started it said, or that agent's own "
          "`Environment`. It forms a section of the subagent's system prompt, and the "
          "subagent's own subagents receive it too.")
      .element(&subagents::Environment::text, "the text of the section")
      .component()
      .default_value()
      .data(gantry_ecs::session_log::saved_component<subagents::Environment>());
}

void ecs::Reflect<subagents::OpenRequests>::describe(TypeBuilder<subagents::OpenRequests>& type) {
  type.doc(
          "On an agent: the requests that other agents sent it, until it reports on them. Each "
          "request gets exactly one report, to its asker.")
      .opaque()
      .serialize([](const subagents::OpenRequests& value) { return open_requests_json(value); },
                 [](const json::Value& json) {
                   // Here a failure has to leave as an exception, so the error value is unpacked
                   // and its text thrown. The parameter hides the `json` namespace inside this
                   // lambda.
                   auto read = subagents::read_open_requests(json);
                   if (!read) throw std::runtime_error(read.error().text());
                   return std::move(*read);
                 })
      .component()
      .default_value()
      .data(gantry_ecs::session_log::saved_component<subagents::OpenRequests>());
}

// Gets neither a default value nor saved-component data, in line with a restored agent having
// none. The numbers are positions among the alternatives of `Lifecycle`, so a reordering there
// must be repeated here.
void ecs::Reflect<subagents::Lifecycle>::describe(TypeBuilder<subagents::Lifecycle>& type) {
  type.doc(
          "On a subagent: where it stands with the requests it owes. Each insertion is one "
          "step; a restored agent has none until its next turn.")
      .alternative<0>("Working", "A turn of the subagent runs, or its task is about to start one.")
      .alternative<1>("WaitingOn",
                      "Its turn ended while this other agent owes it a report, which carries it "
                      "on; it reports nothing meanwhile.")
      .alternative<2>("Finished",
                      "Its turn ended with this answer and nothing it asked is open; the answer "
                      "is its report on every request it owes.")
      .component();
}

void ecs::Reflect<subagents::Awaits>::describe(TypeBuilder<subagents::Awaits>& type) {
  type.doc(
          "On an open wait call (an entity of its own): the agent whose message it waits for. "
          "Relationship source; its target is `AwaitedBy`.")
      .element(&subagents::Awaits::agent, "the awaited agent")
      .component();
}

void ecs::Reflect<subagents::AwaitedBy>::describe(TypeBuilder<subagents::AwaitedBy>& type) {
  type.doc(
          "On an agent: the open wait calls waiting for a message from it. Relationship target "
          "of `Awaits`.")
      .element(&subagents::AwaitedBy::calls, "the wait calls")
      .component();
}
