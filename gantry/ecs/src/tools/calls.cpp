// Tool calls on their way to Start: binding, footprints, order within a reply, refusals.
#include "gantry/ecs/tools/calls.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "ecs/short_list.h"
#include "gantry/core/completion/served.h"
#include "gantry/core/providers/argument_check.h"
#include "json/utf8.h"

namespace gantry_ecs::tools {

namespace serve = gantry_core::serve;

// ---- paths --------------------------------------------------------------------------------------

namespace {

enum class PrefixKind : std::uint8_t {
  none,
  disk,
  verbatim_disk,
  unc,
  verbatim_unc,
  verbatim,
  device
};

// A path taken apart by the platform's rules. Views into the text it was read from.
struct PathParts {
  PrefixKind kind = PrefixKind::none;
  std::string_view prefix;  // as written
  // What the prefix names: a drive, a server and share (the second empty where there is one).
  std::array<std::string_view, 2> names;
  std::string_view root;                     // the separator after the prefix, as written, or empty
  std::vector<std::string_view> components;  // everything after, "." and ".." included
};

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

// The text up to the next separator from `at`, and where it ends.
std::pair<std::string_view, std::size_t> next_name(std::string_view path, std::size_t at,
                                                   bool backslash_only) {
  std::size_t end = at;
  while (end < path.size() && !(backslash_only ? path[end] == '\\' : is_separator(path[end]))) {
    ++end;
  }
  return {path.substr(at, end - at), end};
}

bool is_drive(std::string_view text) {
  return text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':';
}

// A path's prefix and root taken apart, and where its components begin.
struct Head {
  PathParts parts;  // without components
  std::size_t at = 0;
  bool backslash_only = false;
};

Head take_head(std::string_view path) {
  PathParts out;
  std::size_t at = 0;
  bool backslash_only = false;
  if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
    if (path.substr(0, 4) == "\\\\?\\") {
      // Verbatim: only "\" separates, and nothing is rewritten by the platform.
      backslash_only = true;
      if (path.substr(4, 4) == "UNC\\") {
        auto [server, after_server] = next_name(path, 8, true);
        std::size_t end = after_server;
        std::string_view share;
        if (end < path.size()) std::tie(share, end) = next_name(path, end + 1, true);
        out = {PrefixKind::verbatim_unc, path.substr(0, end), {server, share}, {}, {}};
        at = end;
      } else if (const std::string_view rest = path.substr(4);
                 is_drive(rest) && (rest.size() == 2 || rest[2] == '\\')) {
        out = {PrefixKind::verbatim_disk, path.substr(0, 6), {rest.substr(0, 1)}, {}, {}};
        at = 6;
      } else {
        auto [name, end] = next_name(path, 4, true);
        out = {PrefixKind::verbatim, path.substr(0, end), {name}, {}, {}};
        at = end;
      }
    } else if (path.size() >= 4 && path[2] == '.' && is_separator(path[3])) {
      auto [name, end] = next_name(path, 4, false);
      out = {PrefixKind::device, path.substr(0, end), {name}, {}, {}};
      at = end;
    } else {
      auto [server, after_server] = next_name(path, 2, false);
      if (!server.empty() && after_server < path.size()) {
        auto [share, end] = next_name(path, after_server + 1, false);
        if (!share.empty()) {
          out = {PrefixKind::unc, path.substr(0, end), {server, share}, {}, {}};
          at = end;
        }
      }
    }
  } else if (is_drive(path)) {
    out = {PrefixKind::disk, path.substr(0, 2), {path.substr(0, 1)}, {}, {}};
    at = 2;
  }
  if (at < path.size() && (backslash_only ? path[at] == '\\' : is_separator(path[at]))) {
    out.root = path.substr(at, 1);
    ++at;
  }
  return {std::move(out), at, backslash_only};
}

// The components after a path's head one by one, empty ones skipped.
class Components {
 public:
  Components(std::string_view path, const Head& head)
      : path_(path), at_(head.at), backslash_only_(head.backslash_only) {}

  std::optional<std::string_view> next() {
    while (at_ < path_.size()) {
      std::size_t end = at_;
      while (end < path_.size() &&
             !(backslash_only_ ? path_[end] == '\\' : is_separator(path_[end])))
        ++end;
      const std::string_view component = path_.substr(at_, end - at_);
      at_ = end + 1;
      if (!component.empty()) return component;
    }
    return std::nullopt;
  }

 private:
  std::string_view path_;
  std::size_t at_;
  bool backslash_only_;
};

PathParts take_apart(std::string_view path) {
  Head head = take_head(path);
  Components components(path, head);
  while (const auto component = components.next())
    head.parts.components.push_back(*component);
  return std::move(head.parts);
}

// The components with "." dropped and each ".." taking the one before it away.
std::vector<std::string_view> resolved(const std::vector<std::string_view>& components) {
  std::vector<std::string_view> kept;
  for (const std::string_view component : components) {
    if (component == ".") continue;
    if (component == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(component);
  }
  return kept;
}

bool same_letter(std::string_view a, std::string_view b) {
  return a.size() == 1 && b.size() == 1 &&
         std::toupper(static_cast<unsigned char>(a[0])) ==
             std::toupper(static_cast<unsigned char>(b[0]));
}

bool same_prefix(const PathParts& a, const PathParts& b) {
  if (a.kind != b.kind) return false;
  if (a.kind == PrefixKind::disk || a.kind == PrefixKind::verbatim_disk) {
    return same_letter(a.names[0], b.names[0]);
  }
  return a.names == b.names;
}

// A share, a device or a verbatim prefix stands for a root of its own.
bool has_root(const PathParts& parts) {
  return !parts.root.empty() || (parts.kind != PrefixKind::none && parts.kind != PrefixKind::disk);
}

// A path as footprints hold it once normalised: a drive, its root and components each after one
// "\", none of them empty, "." or "..". Two such paths relate as their texts do after the drive.
bool is_plain_drive_path(std::string_view path) {
  const std::size_t size = path.size();
  if (size < 3 || path[1] != ':' || path[2] != '\\') return false;
  const char letter = static_cast<char>(path[0] | 0x20);
  if (letter < 'a' || letter > 'z') return false;
  if (size == 3) return true;  // the root alone
  // One pass: each component's length and whether it is dots alone.
  std::size_t length = 0;
  bool dots_only = true;
  for (std::size_t i = 3; i <= size; ++i) {
    const char c = i < size ? path[i] : '\\';
    if (c == '\\') {
      // Empty (a doubled or trailing "\"), or "." or "..".
      if (length == 0 || (dots_only && length <= 2)) return false;
      length = 0;
      dots_only = true;
      continue;
    }
    if (c == '/') return false;
    dots_only = dots_only && c == '.';
    ++length;
  }
  return true;
}

// As `relation` for two plain drive paths (see above), without taking them apart.
int plain_relation(std::string_view a, std::string_view b) {
  if (!same_letter(a.substr(0, 1), b.substr(0, 1))) return -1;
  a.remove_prefix(2);  // "\" and the components
  b.remove_prefix(2);
  if (a.size() == b.size()) return a == b ? 0 : -1;
  const bool a_shorter = a.size() < b.size();
  const std::string_view shorter = a_shorter ? a : b;
  const std::string_view longer = a_shorter ? b : a;
  const bool ancestor =
      shorter.size() == 1 || (longer.starts_with(shorter) && longer[shorter.size()] == '\\');
  if (!ancestor) return -1;
  return a_shorter ? 1 : 2;
}

// -1: `a` differs from `b`; otherwise how `a` relates: 0 equal, 1 an ancestor, 2 a descendant.
// Every pair of a reply's calls is compared, so nothing here allocates, and the normalised drive
// paths footprints mostly hold are compared as text.
int relation(std::string_view a, std::string_view b) {
  if (is_plain_drive_path(a) && is_plain_drive_path(b)) return plain_relation(a, b);
  const Head left = take_head(a);
  const Head right = take_head(b);
  if (!same_prefix(left.parts, right.parts) || has_root(left.parts) != has_root(right.parts))
    return -1;
  // Components as written: ".." is a name here, so a path differs from its normalised form.
  Components x(a, left);
  Components y(b, right);
  for (;;) {
    const auto next_x = x.next();
    const auto next_y = y.next();
    if (!next_x || !next_y) {
      if (!next_x && !next_y) return 0;
      return next_x ? 2 : 1;
    }
    if (*next_x != *next_y) return -1;
  }
}

const Reach* reach_of(const Touches& touches) {
  if (const auto* reads = std::get_if<Touches::Reads>(&touches.value)) return &reads->reach;
  if (const auto* writes = std::get_if<Touches::Writes>(&touches.value)) return &writes->reach;
  return nullptr;
}

Reach normalized_reach(const Reach& reach) {
  const auto* paths = std::get_if<Reach::Paths>(&reach.value);
  if (!paths) return reach;
  if (!std::ranges::all_of(paths->paths,
                           [](const std::string& p) { return is_absolute_path(p); })) {
    return Reach::anything();
  }
  std::vector<std::string> out;
  out.reserve(paths->paths.size());
  for (const std::string& path : paths->paths)
    out.push_back(normalize_path(path));
  return Reach::of_paths(std::move(out));
}

bool same_reach(const Reach& a, const Reach& b) {
  const auto* x = std::get_if<Reach::Paths>(&a.value);
  const auto* y = std::get_if<Reach::Paths>(&b.value);
  if (!x || !y) return !x && !y;
  if (x->paths.size() != y->paths.size()) return false;
  for (std::size_t i = 0; i < x->paths.size(); ++i) {
    if (!same_path(x->paths[i], y->paths[i])) return false;
  }
  return true;
}

}  // namespace

bool is_absolute_path(std::string_view path) {
  const PathParts parts = take_head(path).parts;
  if (parts.kind == PrefixKind::none) return false;
  return !parts.root.empty() || parts.kind != PrefixKind::disk;
}

std::string normalize_path(std::string_view path) {
  const PathParts parts = take_apart(path);
  std::string out(parts.prefix);
  out += parts.root;
  bool first = true;
  for (const std::string_view component : resolved(parts.components)) {
    if (!first) out += '\\';
    out += component;
    first = false;
  }
  return out;
}

bool same_path(std::string_view a, std::string_view b) {
  return relation(a, b) == 0;
}

bool paths_overlap(std::string_view a, std::string_view b) {
  return relation(a, b) >= 0;
}

Touches normalized(const Touches& touches) {
  if (const auto* reads = std::get_if<Touches::Reads>(&touches.value)) {
    return Touches::reads(normalized_reach(reads->reach));
  }
  if (const auto* writes = std::get_if<Touches::Writes>(&touches.value)) {
    return Touches::writes(normalized_reach(writes->reach));
  }
  return touches;
}

bool same_footprint(const Touches& a, const Touches& b) {
  if (a.value.index() != b.value.index()) return false;
  const Reach* x = reach_of(a);
  const Reach* y = reach_of(b);
  return !x || same_reach(*x, *y);
}

namespace {

// A footprint as it is compared with others: whether it writes, the paths it reaches (none for
// anything), and whether all of them are plain drive paths, found once instead of once a pair.
struct ComparedTouches {
  bool writes = true;
  const std::vector<std::string>* paths = nullptr;
  bool plain = false;
};

ComparedTouches compared(const Touches* touches) {
  ComparedTouches out;
  out.writes = !touches || std::holds_alternative<Touches::Writes>(touches->value);
  // No footprint and `Independent` both reach anything.
  const Reach* reach = touches ? reach_of(*touches) : nullptr;
  const auto* paths = reach ? std::get_if<Reach::Paths>(&reach->value) : nullptr;
  if (!paths) return out;
  out.paths = &paths->paths;
  out.plain = std::ranges::all_of(paths->paths,
                                  [](const std::string& p) { return is_plain_drive_path(p); });
  return out;
}

bool conflict_between(const ComparedTouches& earlier, const ComparedTouches& later) {
  if (!earlier.writes && !later.writes) return false;
  if (!earlier.paths || !later.paths) return true;
  const bool plain = earlier.plain && later.plain;
  for (const std::string& p : *earlier.paths) {
    for (const std::string& q : *later.paths) {
      if ((plain ? plain_relation(p, q) : relation(p, q)) >= 0) return true;
    }
  }
  return false;
}

}  // namespace

bool conflicts(const Touches* earlier, const Touches* later) {
  return conflict_between(compared(earlier), compared(later));
}

// ---- binding and footprints ---------------------------------------------------------------------

namespace {

const ToolDef* find_tool(RegisteredTools& tools, std::string_view name,
                         const Serves** serves = nullptr) {
  for (auto [def, handler] : tools) {
    if (!def.definition || def.name() != name) continue;
    if (serves) *serves = &handler;
    return &def;
  }
  return nullptr;
}

// Queues the insert of `value` unless the entity has a `T` by then; nothing when it is gone.
template <class T>
void insert_if_absent(ecs::Commands& commands, ecs::Entity entity, T value) {
  commands.queue([entity, value = std::move(value)](ecs::World& world) mutable {
    if (!world.contains(entity) || world.has<T>(entity)) return;
    world.insert(entity, std::move(value));
  });
}

// The arguments as the handler is given them; arguments that cannot be written give "".
std::string handler_arguments(const ToolRequest& request) {
  try {
    return request.arguments_text();
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

void complete_calls(
    ecs::Commands commands,
    ecs::Query<ecs::Entity, const ToolRequest&, ecs::Has<ecs::Name>, ecs::Has<CallHandler>,
               ecs::Without<stage::Admitted>, ecs::Without<stage::Settled>>
        calls,
    RegisteredTools tools) {
  for (auto [call, request, named, bound] : calls) {
    if (!named) insert_if_absent(commands, call, ecs::Name("tool call " + request.name()));
    if (bound) continue;
    const Serves* serves = nullptr;
    if (!find_tool(tools, request.name(), &serves)) continue;
    CallHandler handler;
    static_cast<ToolHandler&>(handler) = *serves;
    insert_if_absent(commands, call, std::move(handler));
  }
}

namespace {

// A stamp of the tools a call's footprint may be taken from: which entities, and which of them
// declare theirs. Tools disabled, removed or added change it; changed values are seen by ticks.
std::uint64_t tools_stamp(const FootprintTools& tools, bool& changed) {
  std::uint64_t stamp = 0x9e3779b97f4a7c15ull;
  for (auto [entity, def, own, own_declared] : tools) {
    if (def.is_changed() || own.is_changed()) changed = true;
    const std::uint64_t bits =
        (std::uint64_t{entity.generation} << 32 | entity.index) * 2 + (own_declared ? 1 : 0);
    stamp = (stamp ^ bits) * 0x100000001b3ull;
  }
  return stamp;
}

}  // namespace

void compute_footprints(ecs::Commands commands, FootprintCalls calls, FootprintTools tools,
                        ecs::Local<FootprintToolsSeen> seen) {
  // A call's footprint depends on its request, its handler, its own footprint and whether that is
  // declared, and the tools: it is worked out again only when one of them changed since this
  // system last ran (a footprint it put in itself, unchanged since, is no such change), so a
  // call waiting through many passes does not ask its handler on every one.
  bool tools_changed = false;
  const std::uint64_t stamp = tools_stamp(tools, tools_changed);
  if (stamp != seen->stamp) tools_changed = true;
  seen->stamp = stamp;
  const std::vector<std::pair<ecs::Entity, ecs::Tick>> put_in = std::exchange(seen->put_in, {});
  const auto changed_by_others = [&](ecs::Entity call, const ecs::Ref<Footprint>& footprint) {
    if (!footprint.is_changed()) return false;
    const std::pair<ecs::Entity, ecs::Tick> own{call, footprint.ticks().changed};
    return std::ranges::find(put_in, own) == put_in.end();
  };
  for (auto [call, admitted, request, handler, footprint, declared] : calls) {
    if (footprint && !tools_changed && !admitted.is_added() && !request.is_changed() &&
        !(handler && handler.is_changed()) && !changed_by_others(call, footprint) &&
        !(declared && declared.is_added())) {
      continue;
    }
    Touches next;
    if (footprint && declared) {
      next = normalized(footprint->touches);
    } else {
      const Footprint* tool_footprint = nullptr;
      bool tool_declared = false;
      for (auto [tool, def, own, own_declared] : tools) {
        if (!def->definition || def->name() != request->name()) continue;
        tool_footprint = own.get();
        tool_declared = own_declared;
        break;
      }
      std::optional<Touches> answer;
      if (!tool_declared && handler) {
        if (const serve::EffectHandler* effect_handler = handler->effect_handler()) {
          answer = effect_handler->footprint(
              serve::ServedRequest::tool_call(request->name(), handler_arguments(*request)));
        }
      }
      if (answer) {
        next = normalized(*answer);
      } else if (tool_footprint) {
        next = normalized(tool_footprint->touches);
      } else {
        next = Touches::writes(Reach::anything());
      }
    }
    if (footprint && same_footprint(footprint->touches, next)) continue;
    // The state lives as long as the system, and the command runs right after this run.
    commands.queue([call, state = &*seen, next = std::move(next)](ecs::World& world) mutable {
      if (!world.contains(call)) return;
      world.insert(call, Footprint{std::move(next)});
      state->put_in.emplace_back(call, world.get_ref<Footprint>(call).ticks().changed);
    });
  }
}

// ---- refusals -----------------------------------------------------------------------------------

std::string quoted_tool_name(std::string_view name) {
  // A name no tool has is the model's own text, of any length: it is quoted only in part.
  std::size_t at = 0;
  std::size_t characters = 0;
  while (at < name.size() && characters < quoted_name_characters) {
    json::utf8::next_code_point(name, at);
    ++characters;
  }
  if (at == name.size()) return fmt::format("`{}`", name);
  std::size_t rest = 0;
  for (std::size_t from = at; from < name.size(); ++rest)
    json::utf8::next_code_point(name, from);
  return fmt::format("`{}…` ({} more characters left out)", name.substr(0, at), rest);
}

std::string unavailable_tool_text(std::string_view name, std::vector<std::string> tools) {
  std::string text = fmt::format("There is no tool named {}. ", quoted_tool_name(name));
  if (tools.empty()) return text + std::string(no_tools_text);
  std::ranges::sort(tools);
  text += "Your tools are: ";
  for (std::size_t i = 0; i < tools.size(); ++i) {
    if (i > 0) text += ", ";
    text += fmt::format("`{}`", tools[i]);
  }
  return text + ". Call one by its exact name.";
}

std::string missing_tool_text(std::string_view name) {
  return fmt::format("the model kept calling {}, which is not one of its tools",
                     quoted_tool_name(name));
}

namespace {

struct Refusal {
  std::uint8_t kind = stage::kind_not_found;
  std::string text;
  bool refusal_mark = false;
  // The tool list of the unavailable-tool text, for the two refusals that show one.
  std::optional<std::vector<std::string>> listed;
};

// The registered tools the agent's access allows; none without access.
std::vector<std::string> agent_tools(const agent::ToolAccess* access,
                                     ecs::Query<const ToolDef&>& definitions) {
  std::vector<std::string> out;
  if (!access) return out;
  for (const ToolDef& def : definitions) {
    if (def.definition && access->allows(def.name())) out.push_back(def.name());
  }
  return out;
}

}  // namespace

std::optional<std::string> AwayTools::text_for(std::string_view name) const {
  for (const auto& [prefix, text] : by_prefix) {
    if (name.starts_with(prefix)) return text;
  }
  return std::nullopt;
}

void refuse_calls(ecs::Commands commands, RefusalCalls calls, RegisteredTools tools,
                  ecs::Query<const ToolDef&> definitions,
                  ecs::Query<ecs::Opt<const agent::ToolAccess&>, ecs::With<agent::AgentId>> agents,
                  ecs::Query<ecs::Mut<MissingTools>> missing,
                  ecs::Opt<ecs::ResMut<CheckedArguments>> checked,
                  ecs::Opt<ecs::Res<AwayTools>> away) {
  // Calls whose arguments passed their tool's check, with the request as it was and the tool's
  // definition: a call that waits is not checked again until one of them changes.
  static const CheckedArguments none;
  const CheckedArguments& before = checked ? checked.read() : none;
  std::vector<CheckedArguments::Entry> passed;
  passed.reserve(before.entries.size());
  for (auto [call, request_ref, decision, for_agent, call_of] : calls) {
    if (decision.is_decided()) continue;
    const ToolRequest& request = *request_ref;
    const std::string& name = request.name();

    // Agent, tool, access, arguments: the first that fails refuses the call.
    auto agent = for_agent ? agents.get(for_agent->agent) : std::nullopt;
    std::optional<Refusal> refusal;
    if (!agent) {
      refusal = Refusal{stage::kind_not_found, std::string(needs_agent_text), false, std::nullopt};
    } else {
      const agent::ToolAccess* access = *agent;
      const ToolDef* tool = find_tool(tools, name);
      const bool allowed = access && access->allows(name);
      std::optional<std::string> away_text;
      if (!tool && away) away_text = away->text_for(name);
      if (away_text) {
        // Back once its server is: not a name the model made up.
        refusal = Refusal{stage::kind_not_found, std::move(*away_text), false,
                          std::vector<std::string>{name}};
      } else if (!tool || !allowed) {
        std::vector<std::string> listed = agent_tools(access, definitions);
        std::string text = unavailable_tool_text(name, listed);
        refusal = tool ? Refusal{stage::kind_not_allowed, std::move(text), true, std::move(listed)}
                       : Refusal{stage::kind_not_found, std::move(text), false, std::move(listed)};
      } else {
        const ecs::Tick request_changed = request_ref.ticks().changed;
        if (!before.passed(call, request_changed, tool->definition)) {
          if (std::optional<std::string> refused = gantry_core::providers::check_tool_arguments(
                  tool->get().parameters, request.call.function)) {
            refusal =
                Refusal{stage::kind_refused_arguments, std::move(*refused), false, std::nullopt};
          }
        }
        if (!refusal)
          passed.push_back(CheckedArguments::Entry{call, request_changed, tool->definition});
      }
    }
    if (!refusal) continue;

    // A name the agent does not have counts on its turn; the third such call fails it.
    const bool counted_kind =
        refusal->kind == stage::kind_not_found || refusal->kind == stage::kind_not_allowed;
    const bool listed =
        refusal->listed && std::ranges::find(*refusal->listed, name) != refusal->listed->end();
    if (counted_kind && for_agent && call_of && !listed) {
      if (auto counts = missing.get(call_of->turn)) {
        const std::uint32_t count = ++(*counts)->counts[name];
        if (count >= missing_tool_limit)
          turn::fail(commands, call_of->turn, missing_tool_text(name));
      }
    }

    // The refusal is the call's answer, unless something answered it first.
    serve::ServeFailure failure = stage::failure_of_kind(refusal->kind, std::move(refusal->text));
    failure.refusal = refusal->refusal_mark;
    insert_if_absent(commands, call, stage::Outcome::failure(std::move(failure)));
  }
  if (checked) checked->entries = std::move(passed);
}

}  // namespace gantry_ecs::tools

namespace gantry_ecs::turn {

namespace {

// A key of the call id that equal ids share: ids are compared in full only when their keys match.
std::size_t call_id_key(const gantry_core::completion::message::CallId& id) {
  using gantry_core::completion::message::CallId;
  if (const auto* provider = std::get_if<CallId::Provider>(&id.value))
    return std::hash<std::string_view>{}(provider->id);
  const auto& bytes = std::get<CallId::Local>(id.value).id.bytes;
  return ~std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

void pending_reply_rows(std::uint64_t reply, const agent::Calls& calls, const ReplyCall& lookup,
                        std::vector<ReplyCallRow>& out) {
  out.clear();
  out.reserve(calls.entities.size());
  // The kept rows' id keys, in `out` order: a reply's calls are few, so they mostly stay in place.
  ecs::ShortList<std::size_t, 32> kept_keys;
  for (const ecs::Entity entity : calls.entities) {
    auto row = lookup.get(entity);
    if (!row || std::get<0>(*row).parent != reply) continue;
    // Rows hold references: the last one is put in place anew, never assigned.
    std::optional<ReplyCallRow> last(std::in_place, *row);
    const stage::SupersededBy* successor = std::get<4>(*row);
    for (std::size_t step = 0; step < calls.entities.size() && successor; ++step) {
      const auto next = lookup.get(successor->successor);
      if (!next) break;
      last.emplace(*next);
      successor = std::get<4>(*next);
    }
    // The ids point into the calls' requests, which live as long as the query's borrow.
    const gantry_core::completion::message::CallId& id = std::get<1>(*last).call.id;
    const std::size_t key = call_id_key(id);
    bool seen = false;
    for (std::size_t i = 0; i < out.size() && !seen; ++i)
      seen = kept_keys[i] == key && std::get<1>(out[i]).call.id == id;
    if (seen) continue;
    kept_keys.push_back(key);
    out.push_back(std::move(*last));
  }
}

void wait_in_order(ecs::Commands commands,
                   ecs::Query<const agent::Turn&, const agent::Calls&> turns, ReplyCall calls,
                   ecs::Local<ReplyRows> room) {
  std::vector<ReplyCallRow>& rows = room->rows;
  for (auto [turn, turn_calls] : turns) {
    if (!turn.pending_reply) continue;
    std::vector<tools::ComparedTouches> earlier;
    pending_reply_rows(*turn.pending_reply, turn_calls, calls, rows);
    for (const ReplyCallRow& row : rows) {
      const ecs::Entity call = std::get<12>(row);
      const stage::Outcome* outcome = std::get<2>(row);
      const tools::Footprint* footprint = std::get<5>(row);
      const bool settled = std::get<9>(row);
      const bool started = std::get<10>(row);
      const bool waiting = std::get<11>(row);
      if (settled) continue;
      const tools::ComparedTouches touches =
          tools::compared(footprint ? &footprint->touches : nullptr);
      // Only a call yet to start may wait: the others' conflicts are not worked out.
      if (!outcome && !started) {
        const bool conflict =
            std::ranges::any_of(earlier, [&](const tools::ComparedTouches& before) {
              return tools::conflict_between(before, touches);
            });
        if (conflict && !waiting) commands.entity(call).try_insert(stage::Waiting{});
        if (!conflict && waiting) commands.entity(call).try_remove<stage::Waiting>();
      }
      // Waiting, started or answered, it holds later conflicting calls back until it settles.
      earlier.push_back(touches);
    }
  }
  // The rows' references last only as long as this run.
  rows.clear();
}

}  // namespace gantry_ecs::turn
