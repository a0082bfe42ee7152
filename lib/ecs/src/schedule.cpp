/*
 * Collects systems and sets with their ordering constraints, sorts them into one sequence and runs
 * it against a World. add_systems and configure_sets flatten nested configurations into nodes and
 * two edge lists, hierarchy_ and dependencies_, and mark the schedule dirty. A dirty schedule is
 * built at the start of run, which initializes systems and conditions, sorts, and finds the
 * conditional sets guarding each system. Schedules stores schedules by label; take lends one out
 * and put_back returns it.
 */
#include "ecs/schedule.h"

#include <algorithm>
#include <functional>
#include <queue>

#include "ecs/log.h"

namespace ecs {

std::string label_name(const AnonymousSet& set) {
  return fmt::format("AnonymousSet({})", set.id);
}

SystemConfigs SystemConfigs::group(std::vector<SystemConfigs> members, bool chained) {
  SystemConfigs configs;
  configs.members_ = std::move(members);
  configs.chained_ = chained;
  return configs;
}

SetConfigs SetConfigs::group(std::vector<SetConfigs> members, bool chained) {
  SetConfigs configs;
  configs.members_ = std::move(members);
  configs.chained_ = chained;
  return configs;
}

// ---- Configuration
// -------------------------------------------------------------------------------

Schedule::Node Schedule::set_node(const Label& label) {
  // A set comes into being when first mentioned, so an ordering may name it before it is
  // configured. build later refuses a set that was only ever mentioned in an ordering.
  auto found = set_index_.find(label);
  if (found != set_index_.end()) return Node{true, found->second};
  // Nodes hold indices because sets_ may reallocate here, which would invalidate references to its
  // elements.
  const auto index = static_cast<std::uint32_t>(sets_.size());
  sets_.push_back(SetNode{label, {}, false, false, next_key_++});
  set_index_.emplace(label, index);
  return Node{true, index};
}

Schedule::Node Schedule::anonymous_set() {
  const Node node = set_node(Label(AnonymousSet{next_anonymous_++}));
  // Counts as configured, so that an empty group inside a chain passes the check in build.
  sets_[node.index].configured = true;
  return node;
}

// The parent must be a set, since its index is used on sets_ directly.
void Schedule::add_hierarchy(Node parent, Node child) {
  hierarchy_.push_back({parent, child});
  sets_[parent.index].has_members = true;
}

// Returns the node that stands for the whole configuration in its parent's chain: the system
// itself, or an anonymous set around the members of a group. The system is moved out of configs,
// so a configuration can be added only once.
Schedule::Node Schedule::add_config(SystemConfigs& configs) {
  Node node;
  if (configs.system_) {
    node = Node{false, static_cast<std::uint32_t>(systems_.size())};
    SystemNode system;
    system.system = std::move(configs.system_);
    for (const Condition& condition : configs.conditions_) {
      system.conditions.push_back(condition.instantiate());
    }
    // Systems and sets draw keys from one counter. The sort uses them to break ties, so systems
    // that are ready together run in the order they were added.
    system.key = next_key_++;
    systems_.push_back(std::move(system));
  } else {
    node = anonymous_set();
    for (const Condition& condition : configs.conditions_) {
      sets_[node.index].conditions.push_back(condition.instantiate());
    }
    std::optional<Node> previous;
    for (SystemConfigs& member : configs.members_) {
      const Node child = add_config(member);
      add_hierarchy(node, child);
      // Linking neighbours is enough: a chain of A, B, C gets A before B and B before C, and A
      // before C follows even if B is an empty group.
      if (configs.chained_ && previous) add_dependency(*previous, child);
      previous = child;
    }
  }
  // For a group, node is its anonymous set, so the named set gains the group as one member and
  // orderings apply to it as a whole.
  for (const Label& set : configs.sets_)
    add_hierarchy(set_node(set), node);
  for (const Label& set : configs.before_)
    add_dependency(node, set_node(set));
  for (const Label& set : configs.after_)
    add_dependency(set_node(set), node);
  return node;
}

void Schedule::add_systems(SystemConfigs configs) {
  add_config(configs);
  dirty_ = true;
}

void Schedule::apply_set_attributes(Node set, const SetConfigs& configs) {
  for (const Label& parent : configs.parents_)
    add_hierarchy(set_node(parent), set);
  for (const Label& other : configs.before_)
    add_dependency(set, set_node(other));
  for (const Label& other : configs.after_)
    add_dependency(set_node(other), set);
  for (const Condition& condition : configs.conditions_) {
    sets_[set.index].conditions.push_back(condition.instantiate());
  }
}

// Group attributes go to every set of the group, nested groups included; a chain orders its
// members, a nested group being ordered as a whole through an anonymous set around it.
void Schedule::configure_sets(SetConfigs configs) {
  // Returns the node that stands for `c` in its parent's chain.
  std::function<Node(SetConfigs&, std::vector<const SetConfigs*>&)> visit =
      [&](SetConfigs& c, std::vector<const SetConfigs*>& outer) -> Node {
    if (c.label_) {
      const Node node = set_node(*c.label_);
      sets_[node.index].configured = true;
      apply_set_attributes(node, c);
      // Each enclosing group's attributes are applied to this set separately, so two sets in a
      // group with one condition get an instance each.
      for (const SetConfigs* group : outer)
        apply_set_attributes(node, *group);
      return node;
    }
    const Node container = anonymous_set();
    // Pushed for the time its members are visited, so outer holds the enclosing groups, outermost
    // first. The pointers refer into configs, which lives until the walk ends.
    outer.push_back(&c);
    std::optional<Node> previous;
    for (SetConfigs& member : c.members_) {
      const Node child = visit(member, outer);
      add_hierarchy(container, child);
      if (c.chained_ && previous) add_dependency(*previous, child);
      previous = child;
    }
    outer.pop_back();
    return container;
  };
  std::vector<const SetConfigs*> outer;
  visit(configs, outer);
  dirty_ = true;
}

// ---- Building
// ------------------------------------------------------------------------------------

std::string Schedule::node_name(Node node) const {
  if (node.is_set) return sets_[node.index].label.text();
  return systems_[node.index].system->name();
}

Result Schedule::build(World& world) {
  for (SystemNode& node : systems_) {
    // Systems and conditions that survive from an earlier build keep their state; only new ones
    // are initialized.
    if (!node.system->is_initialized()) node.system->initialize(world);
    for (auto& condition : node.conditions) {
      if (!condition->is_initialized()) condition->initialize(world);
    }
  }
  for (SetNode& set : sets_) {
    for (auto& condition : set.conditions) {
      if (!condition->is_initialized()) condition->initialize(world);
    }
  }
  // An ordering against a set that nobody configured or filled would constrain nothing, so it is
  // reported instead of being ignored.
  for (const auto& [before, after] : dependencies_) {
    for (const Node node : {before, after}) {
      if (!node.is_set || sets_[node.index].configured || sets_[node.index].has_members) continue;
      return fail(fmt::format(
          "schedule `{}` orders against the set `{}`, which was never configured and holds nothing",
          label_.text(), sets_[node.index].label.text()));
    }
  }
  if (Result ordered = order_systems(); !ordered) return ordered;

  // The sets with conditions that guard each system, outermost first.
  std::vector<char> seen(sets_.size());
  for (std::uint32_t i = 0; i < systems_.size(); ++i) {
    std::fill(seen.begin(), seen.end(), 0);
    // A rebuild starts from an empty list, otherwise the guards of the previous build would stay
    // in it.
    systems_[i].guarded_by.clear();
    collect_guards(Node{false, i}, systems_[i].guarded_by, seen);
  }
  // Cleared only on success, so a failed build is tried again on the next run.
  dirty_ = false;
  return {};
}

void Schedule::collect_guards(Node node, std::vector<std::uint32_t>& out,
                              std::vector<char>& seen) const {
  // The parent's own guards are collected before the parent is added, which puts outer sets first:
  // a system in Inner, itself in Outer, gets Outer, Inner. seen keeps a set reached by two routes
  // from being listed twice.
  for (const auto& [parent, child] : hierarchy_) {
    if (!(child == node) || seen[parent.index]) continue;
    seen[parent.index] = 1;
    collect_guards(parent, out, seen);
    if (!sets_[parent.index].conditions.empty()) out.push_back(parent.index);
  }
}

// Systems are vertices; each set is two vertices (its start and its end) so that ordering
// against a set orders against all its members, and stays transitive through empty sets.
Result Schedule::order_systems() {
  // With 3 systems and 2 sets, vertices 0 to 2 are the systems, 3 and 4 the start and end of set
  // 0, and 5 and 6 those of set 1.
  const auto system_count = static_cast<std::uint32_t>(systems_.size());
  const auto vertex_count = system_count + 2 * static_cast<std::uint32_t>(sets_.size());
  auto start = [&](Node n) { return n.is_set ? system_count + 2 * n.index : n.index; };
  auto end = [&](Node n) { return n.is_set ? system_count + 2 * n.index + 1 : n.index; };

  std::vector<std::vector<std::uint32_t>> edges(vertex_count);
  std::vector<std::uint32_t> indegree(vertex_count);
  auto connect = [&](std::uint32_t from, std::uint32_t to) {
    edges[from].push_back(to);
    ++indegree[to];
  };
  // This edge is what carries an ordering through an empty set: A before S and S before B still
  // puts A before B.
  for (std::uint32_t i = 0; i < sets_.size(); ++i)
    connect(start(Node{true, i}), end(Node{true, i}));
  // Each member lies between its parent's start and end, so nested sets are enclosed as well.
  for (const auto& [parent, child] : hierarchy_) {
    connect(start(parent), start(child));
    connect(end(child), end(parent));
  }
  // The whole of before has to end before anything in after may start.
  for (const auto& [before, after] : dependencies_)
    connect(end(before), start(after));

  auto key = [&](std::uint32_t v) {
    // Both vertices of a set map back to it: with 3 systems, 5 and 6 each give set 1.
    return v < system_count ? systems_[v].key : sets_[(v - system_count) / 2].key;
  };
  using Entry = std::pair<std::uint64_t, std::uint32_t>;
  // std::greater makes this a min-heap, so the smallest key comes out first. The vertex number
  // settles the tie between the start and end of one set, which keeps the result the same for the
  // same configuration.
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> ready;
  std::vector<std::uint32_t> remaining = indegree;
  for (std::uint32_t v = 0; v < vertex_count; ++v) {
    if (remaining[v] == 0) ready.push({key(v), v});
  }
  order_.clear();
  std::uint32_t emitted = 0;
  while (!ready.empty()) {
    const std::uint32_t v = ready.top().second;
    ready.pop();
    ++emitted;
    // Set vertices only pass constraints on; the final order lists systems alone.
    if (v < system_count) order_.push_back(v);
    for (const std::uint32_t next : edges[v]) {
      if (--remaining[next] == 0) ready.push({key(next), next});
    }
  }
  // A vertex on a cycle, or behind one, never loses its last predecessor and is never emitted, so
  // a shortfall means a cycle.
  if (emitted == vertex_count) return {};
  return fail(describe_cycle(edges, remaining));
}

std::string Schedule::describe_cycle(const std::vector<std::vector<std::uint32_t>>& edges,
                                     const std::vector<std::uint32_t>& remaining) const {
  // Needs the counts left by a failed sort: at least one must be above zero, or the search for a
  // starting vertex would run past the end.
  const auto system_count = static_cast<std::uint32_t>(systems_.size());
  auto name = [&](std::uint32_t v) {
    return v < system_count ? node_name(Node{false, v})
                            : node_name(Node{true, (v - system_count) / 2});
  };
  // Every vertex left over waits for a predecessor that is left over too, so walking backwards
  // from one must come round to a vertex already seen.
  std::vector<std::vector<std::uint32_t>> predecessors(edges.size());
  for (std::uint32_t from = 0; from < edges.size(); ++from) {
    if (remaining[from] == 0) continue;
    for (const std::uint32_t to : edges[from]) {
      if (remaining[to] > 0) predecessors[to].push_back(from);
    }
  }
  std::uint32_t v = 0;
  while (remaining[v] == 0)
    ++v;
  std::vector<std::uint32_t> path;
  std::vector<int> position(edges.size(), -1);
  while (position[v] < 0) {
    position[v] = static_cast<int>(path.size());
    path.push_back(v);
    v = predecessors[v].front();
  }
  // path[position[v]..] runs against the edges; read it backwards, closing the loop.
  std::vector<std::uint32_t> cycle(path.begin() + position[v], path.end());
  std::reverse(cycle.begin(), cycle.end());
  cycle.push_back(cycle.front());
  std::string text = fmt::format("schedule `{}` has a cycle: ", label_.text());
  std::string last;
  for (const std::uint32_t vertex : cycle) {
    const std::string step = name(vertex);
    if (step == last) continue;  // a set's start and end read as one step
    if (!last.empty()) text += " -> ";
    text += "`" + step + "`";
    last = step;
  }
  return text;
}

// ---- Running
// -------------------------------------------------------------------------------------

Result Schedule::run(World& world) {
  if (dirty_) {
    Result built = build(world);
    if (!built) {
      // Reported once per configuration; later runs fail quietly with the same text.
      if (!build_error_ || *build_error_ != built.error().message) log_error(built.error().message);
      build_error_ = built.error().message;
      return built;
    }
    build_error_.reset();
  }
  // -1 means not evaluated in this run, 0 not met and 1 met. The reset gives each set a fresh
  // evaluation per run.
  set_results_.assign(sets_.size(), -1);
  // A failing system is reported to the world and does not stop the ones after it.
  for (const std::uint32_t index : order_)
    run_system(world, systems_[index]);
  world.flush();
  return {};
}

void Schedule::run_system(World& world, SystemNode& node) {
  System& system = *node.system;
  bool should_run = true;
  for (const std::uint32_t set : node.guarded_by) {
    // A set's conditions are evaluated when its first guarded system comes up, and the answer then
    // holds for its other systems in this run, even if the world changes in between.
    if (set_results_[set] < 0) {
      bool met = true;
      for (auto& condition : sets_[set].conditions) {
        // The call stands left of && so that each condition is evaluated even after one has said
        // no. The system's own conditions below are treated the same way, even when a set has
        // already ruled the system out.
        met = evaluate_condition(world, *condition, system.name(), true) && met;
      }
      set_results_[set] = met ? 1 : 0;
    }
    should_run = should_run && set_results_[set] == 1;
  }
  for (auto& condition : node.conditions) {
    should_run = evaluate_condition(world, *condition, system.name(), false) && should_run;
  }
  if (!should_run) return;
  // A system that does not validate is reported and skipped; neither hook is called for it.
  if (auto problem = system.validate(world)) {
    world.report_error(Error{*problem}, ErrorContext{ErrorKind::System, system.name()});
    return;
  }
  SystemRunHooks& hooks = world.system_run_hooks();
  if (hooks.begin) hooks.begin(label_, system);
  Result result = system.run(world, nullptr, nullptr);
  if (hooks.end) hooks.end(label_, system);
  if (!result) world.report_error(result.error(), ErrorContext{ErrorKind::System, system.name()});
  // Also reached after a failed run, and before the next system in the order starts.
  system.apply_deferred(world);
}

std::vector<const System*> Schedule::systems() const {
  std::vector<const System*> out;
  for (const SystemNode& node : systems_)
    out.push_back(node.system.get());
  return out;
}

// Shows the order from the latest sort, so systems added since then are absent until the next
// build.
std::vector<const System*> Schedule::systems_in_order() const {
  std::vector<const System*> out;
  for (const std::uint32_t index : order_)
    out.push_back(systems_[index].system.get());
  return out;
}

// ---- The store
// -----------------------------------------------------------------------------------

Schedules::Schedules() = default;
Schedules::~Schedules() = default;

// Creates the schedule if the label has none at hand, which includes a schedule that is currently
// taken out. order_ records a label only the first time, so listings follow the order of first
// use.
Schedule& Schedules::entry(const Label& label) {
  auto [found, added] = schedules_.try_emplace(label);
  if (added) order_.push_back(label);
  if (!found->second.owned) found->second.owned = std::make_unique<Schedule>(label);
  return *found->second.owned;
}

Schedule* Schedules::get(const Label& label) {
  auto found = schedules_.find(label);
  return found == schedules_.end() ? nullptr : found->second.owned.get();
}

// False while the schedule is taken out, although its label is still known.
bool Schedules::contains(const Label& label) const {
  auto found = schedules_.find(label);
  return found != schedules_.end() && found->second.owned;
}

std::unique_ptr<Schedule> Schedules::take(const Label& label) {
  auto found = schedules_.find(label);
  if (found == schedules_.end() || !found->second.owned) return nullptr;
  // Remembered so that visit_systems can still list a schedule while it is out. The caller must
  // keep the schedule alive until put_back clears this pointer.
  found->second.running = found->second.owned.get();
  return std::move(found->second.owned);
}

void Schedules::put_back(std::unique_ptr<Schedule> schedule) {
  if (!schedule) return;
  const Label label = schedule->label();
  // Also accepts a schedule whose label was not stored before, which then joins the end of order_.
  auto [found, added] = schedules_.try_emplace(label);
  if (added) order_.push_back(label);
  Slot& slot = found->second;
  slot.running = nullptr;
  // A schedule made for this label while it ran (systems added to a running schedule) is
  // replaced by the one coming back: say so rather than lose its systems silently.
  if (slot.owned) {
    log_error("systems added to schedule `" + label.text() + "` while it was running were dropped");
  }
  slot.owned = std::move(schedule);
}

std::vector<Schedules::Listing> Schedules::listing() const {
  std::vector<Listing> out;
  visit_systems([&](const std::string& schedule, const System& system) {
    out.push_back(Listing{schedule, system.name(), system.key()});
  });
  return out;
}

void Schedules::visit_systems(
    const std::function<void(const std::string& schedule, const System& system)>& visit) const {
  for (const Label& label : order_) {
    auto found = schedules_.find(label);
    if (found == schedules_.end()) continue;
    // A stored schedule takes precedence over one that is out, so each label is visited at most
    // once.
    const Schedule* schedule =
        found->second.owned ? found->second.owned.get() : found->second.running;
    if (!schedule) continue;
    // A label's text is built from its type's name: once for all of its systems.
    const std::string text = label.text();
    for (const System* system : schedule->systems())
      visit(text, *system);
  }
}

}  // namespace ecs
