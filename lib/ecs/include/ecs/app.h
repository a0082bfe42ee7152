// The application: a world plus the plugins that fill it, the main schedule order and a runner.
//
//   class AgentPlugin : public ecs::Plugin {
//    public:
//     void build(ecs::App& app) override {
//       app.init_resource<Passes>()
//           .add_message<Notice>()
//           .add_systems(ecs::Update, ECS_SYSTEM(gantry_ecs::tasks::poll_tasks).in_set(PollTasks))
//           .add_observer(ECS_OBSERVER(gantry_ecs::turn::on_stop_turn));
//     }
//     std::string name() const override { return "gantry_ecs::AgentPlugin"; }
//   };
//   ecs::App app;
//   app.add_plugins(ecs::TimePlugin{}, AgentPlugin{});
//   return app.run();
//
// A plugin's build runs as soon as it is added (plugins may add plugins); `finish` and `cleanup`
// run once every plugin is ready, each over all plugins in the order they were added. One frame
// (`update`) runs PreStartup, Startup and PostStartup the first time, then First, PreUpdate,
// Update, PostUpdate and Last (MainScheduleOrder), and then reads the AppExit messages.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "ecs/commands.h"
#include "ecs/error.h"
#include "ecs/observer.h"
#include "ecs/reflect.h"
#include "ecs/relationship.h"
#include "ecs/schedule.h"
#include "ecs/system.h"
#include "ecs/task.h"
#include "ecs/time.h"
#include "ecs/world.h"

namespace ecs {

class App;

// ---- The main schedules
// --------------------------------------------------------------------------

struct PreStartup {
  static constexpr std::string_view type_path = "ecs::PreStartup";
};
struct Startup {
  static constexpr std::string_view type_path = "ecs::Startup";
};
struct PostStartup {
  static constexpr std::string_view type_path = "ecs::PostStartup";
};
struct First {
  static constexpr std::string_view type_path = "ecs::First";
};
struct PreUpdate {
  static constexpr std::string_view type_path = "ecs::PreUpdate";
};
struct Update {
  static constexpr std::string_view type_path = "ecs::Update";
};
struct PostUpdate {
  static constexpr std::string_view type_path = "ecs::PostUpdate";
};
struct Last {
  static constexpr std::string_view type_path = "ecs::Last";
};

// The system sets of First that the App fills: the time update runs before the delayed commands.
enum class FrameSet : unsigned char { Time, Messages, Delayed };
std::string_view label_name(FrameSet set);

struct MainScheduleOrder {
  static constexpr std::string_view type_path = "ecs::MainScheduleOrder";
  std::vector<Label> startup_labels{PreStartup{}, Startup{}, PostStartup{}};
  std::vector<Label> labels{First{}, PreUpdate{}, Update{}, PostUpdate{}, Last{}};
  bool startup_done = false;

  bool contains(const Label& label) const;
  // Inserts `label` right before / after `existing`; false when `existing` is not in the order.
  bool insert_before(const Label& existing, Label label);
  bool insert_after(const Label& existing, Label label);
  bool insert_startup_before(const Label& existing, Label label);
};

// Runs the startup schedules once, then the frame schedules, skipping labels without a schedule.
void run_main_schedules(World& world);

// The message that asks the application to exit after the current frame.
struct AppExit {
  static constexpr std::string_view type_path = "ecs::AppExit";
  int code = 0;

  static AppExit success() { return AppExit{0}; }
  static AppExit error(int code = 1) { return AppExit{code == 0 ? 1 : code}; }
  bool is_success() const { return code == 0; }
  bool is_error() const { return code != 0; }
  bool operator==(const AppExit&) const = default;
};

// ---- Plugins ------------------------------------------------------------------------------------

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual void build(App& app) = 0;
  virtual bool ready(const App&) const { return true; }
  virtual void finish(App&) {}
  virtual void cleanup(App&) {}
  // Defaults to the type's full name ("gantry_ecs::AgentPlugin").
  virtual std::string name() const;
  // A unique plugin is refused when one of the same name was added already.
  virtual bool is_unique() const { return true; }
};

// Ordered members of a plugin group, identified by type.
class PluginGroupBuilder {
 public:
  explicit PluginGroupBuilder(std::string group_name = {}) : name_(std::move(group_name)) {}

  // Appends; a member of the same type moves to the end with the new value.
  template <class P>
  PluginGroupBuilder add(P plugin) && {
    remove_entry(typeid(P));
    entries_.push_back(Entry{typeid(P), std::make_unique<P>(std::move(plugin))});
    return std::move(*this);
  }
  template <class Target, class P>
  PluginGroupBuilder add_before(P plugin) && {
    remove_entry(typeid(P));
    entries_.insert(entries_.begin() + index_of(typeid(Target)),
                    Entry{typeid(P), std::make_unique<P>(std::move(plugin))});
    return std::move(*this);
  }
  template <class Target, class P>
  PluginGroupBuilder add_after(P plugin) && {
    remove_entry(typeid(P));
    entries_.insert(entries_.begin() + index_of(typeid(Target)) + 1,
                    Entry{typeid(P), std::make_unique<P>(std::move(plugin))});
    return std::move(*this);
  }
  // Appends every member of another group.
  PluginGroupBuilder add_group(PluginGroupBuilder other) &&;
  // Replaces the member of type P in place (its settings); throws when the group has none.
  template <class P>
  PluginGroupBuilder set(P plugin) && {
    entries_[index_of(typeid(P))].plugin = std::make_unique<P>(std::move(plugin));
    return std::move(*this);
  }
  template <class P>
  PluginGroupBuilder disable() && {
    entries_[index_of(typeid(P))].enabled = false;
    return std::move(*this);
  }
  template <class P>
  PluginGroupBuilder enable() && {
    entries_[index_of(typeid(P))].enabled = true;
    return std::move(*this);
  }
  template <class P>
  bool contains() const {
    for (const Entry& entry : entries_) {
      if (entry.type == typeid(P)) return true;
    }
    return false;
  }
  template <class P>
  bool enabled() const {
    for (const Entry& entry : entries_) {
      if (entry.type == typeid(P)) return entry.enabled;
    }
    return false;
  }

  const std::string& name() const { return name_; }
  // The enabled members, in order.
  std::vector<std::unique_ptr<Plugin>> finish() &&;

 private:
  struct Entry {
    std::type_index type;
    std::unique_ptr<Plugin> plugin;
    bool enabled = true;
  };
  std::size_t index_of(std::type_index type) const;
  void remove_entry(std::type_index type);

  std::string name_;
  std::vector<Entry> entries_;
};

class PluginGroup {
 public:
  virtual ~PluginGroup() = default;
  virtual PluginGroupBuilder build() = 0;
};

// Time: the three clocks, updated at the start of First.
class TimePlugin : public Plugin {
 public:
  void build(App& app) override;
  std::string name() const override { return "ecs::TimePlugin"; }
};

class TaskPoolPlugin : public Plugin {
 public:
  TaskPoolOptions options;
  void build(App& app) override;
  std::string name() const override { return "ecs::TaskPoolPlugin"; }
};

struct FrameCount {
  static constexpr std::string_view type_path = "ecs::FrameCount";
  std::uint32_t value = 0;  // frames completed; wraps
};

// Counts frames in Last.
class FrameCountPlugin : public Plugin {
 public:
  void build(App& app) override;
  std::string name() const override { return "ecs::FrameCountPlugin"; }
};

// A refused use of the App (a program error): adding plugins too late, a unique plugin twice,
// updating while a plugin builds.
class AppError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

enum class PluginsState : unsigned char { Adding, Ready, Finished, Cleaned };

// ---- App ----------------------------------------------------------------------------------------

class App {
 public:
  App();
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  World& world() { return *world_; }
  const World& world() const { return *world_; }

  // Each argument is a Plugin (by value), a PluginGroup, a PluginGroupBuilder or a
  // std::unique_ptr<Plugin>.
  template <class... Ps>
  App& add_plugins(Ps&&... plugins) {
    (add_one(std::forward<Ps>(plugins)), ...);
    return *this;
  }
  bool is_plugin_added(std::string_view name) const;
  template <class P>
  bool is_plugin_added() const {
    for (const std::type_index& type : plugin_types_) {
      if (type == typeid(P)) return true;
    }
    return false;
  }
  PluginsState plugins_state() const;
  void finish();
  void cleanup();

  template <class... Items>
  App& add_systems(const Label& schedule, Items&&... items) {
    if constexpr (sizeof...(Items) == 1) {
      world_->schedules().entry(schedule).add_systems(SystemConfigs(std::forward<Items>(items)...));
    } else {
      world_->schedules().entry(schedule).add_systems(group(std::forward<Items>(items)...));
    }
    return *this;
  }
  App& configure_sets(const Label& schedule, SetConfigs sets) {
    world_->schedules().entry(schedule).configure_sets(std::move(sets));
    return *this;
  }
  App& init_schedule(const Label& schedule) {
    world_->schedules().entry(schedule);
    return *this;
  }
  App& add_observer(Observer observer) {
    world_->spawn(std::move(observer));
    return *this;
  }
  template <class F>
  App& add_observer(F&& function) {
    return add_observer(observer(std::forward<F>(function)));
  }
  template <class R>
  App& init_resource() {
    world_->init_resource<R>();
    return *this;
  }
  template <class R>
  App& insert_resource(R value) {
    world_->insert_resource(std::move(value));
    return *this;
  }
  template <class M>
  App& add_message() {
    world_->add_message<M>();
    return *this;
  }
  template <class T>
  ComponentConfig<T> component() {
    return world_->component<T>();
  }
  template <auto SourceField, auto TargetField>
  App& relationship(RelationshipOptions options = {}) {
    add_relationship<SourceField, TargetField>(*world_, options);
    return *this;
  }
  // Registers T (described by ecs::Reflect<T>) in the AppTypeRegistry; a second call does nothing.
  template <class T>
  App& register_type() {
    world_->resource<AppTypeRegistry>().write()->register_type<T>();
    return *this;
  }
  App& set_error_handler(ErrorHandler handler) {
    world_->set_fallback_error_handler(std::move(handler));
    return *this;
  }

  // One frame. Throws AppError while a plugin is building.
  void update();
  // The exit requested by the AppExit messages written since the last call: the first error if
  // any, else success; nothing when none was written.
  std::optional<AppExit> should_exit();

  // The runner gets the app once every plugin is finished and cleaned up; its result is run()'s.
  App& set_runner(std::function<int(App&)> runner);
  // Drops the world with every entity and resource and leaves an empty world in its place: a
  // runner that ends the application drops what the world holds before it returns.
  void drop_world();
  // Waits for plugins to be ready, finishes and cleans them up, then hands over to the runner
  // (by default: one update, exit code from AppExit).
  int run();

 private:
  void add_one(std::unique_ptr<Plugin> plugin);
  template <class P>
  void add_one(P&& value) {
    using T = std::decay_t<P>;
    if constexpr (std::is_base_of_v<Plugin, T>) {
      add_one(std::unique_ptr<Plugin>(std::make_unique<T>(std::forward<P>(value))));
    } else if constexpr (std::is_base_of_v<PluginGroup, T>) {
      for (auto& plugin : value.build().finish())
        add_one(std::move(plugin));
    } else {
      static_assert(std::is_same_v<T, PluginGroupBuilder>, "not a plugin or plugin group");
      for (auto& plugin : std::move(value).finish())
        add_one(std::move(plugin));
    }
  }

  std::unique_ptr<World> world_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::vector<std::string> plugin_names_;
  std::vector<std::type_index> plugin_types_;
  int building_ = 0;
  PluginsState state_ = PluginsState::Adding;
  std::function<int(App&)> runner_;
  std::uint64_t exit_cursor_ = 0;
};

}  // namespace ecs
