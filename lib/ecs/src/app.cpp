/*
 * Builds an application from plugins and drives its world frame by frame. Adding a plugin runs its
 * build step at once; run() then waits until the plugins report ready, runs their finish and
 * cleanup steps, and hands control to the runner. A runner calls update(), which runs the startup
 * schedules once and the per-frame schedules each time, in the order held by the MainScheduleOrder
 * resource. Systems end the program by writing AppExit messages, which should_exit() reads through
 * a cursor.
 */
#include "ecs/app.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace ecs {

std::string_view label_name(FrameSet set) {
  switch (set) {
    case FrameSet::Time:
      return "FrameSet::Time";
    case FrameSet::Messages:
      return "FrameSet::Messages";
    case FrameSet::Delayed:
      return "FrameSet::Delayed";
  }
  return "FrameSet";
}

// ---- Main schedule order
// -------------------------------------------------------------------------

bool MainScheduleOrder::contains(const Label& label) const {
  return std::find(labels.begin(), labels.end(), label) != labels.end();
}

bool MainScheduleOrder::insert_before(const Label& existing, Label label) {
  auto at = std::find(labels.begin(), labels.end(), existing);
  // An unknown anchor leaves the list unchanged and returns false. With [A, B], inserting X before
  // B gives [A, X, B]; a label already in the list is not filtered out.
  if (at == labels.end()) return false;
  labels.insert(at, label);
  return true;
}

bool MainScheduleOrder::insert_after(const Label& existing, Label label) {
  auto at = std::find(labels.begin(), labels.end(), existing);
  if (at == labels.end()) return false;
  labels.insert(at + 1, label);
  return true;
}

bool MainScheduleOrder::insert_startup_before(const Label& existing, Label label) {
  auto at = std::find(startup_labels.begin(), startup_labels.end(), existing);
  if (at == startup_labels.end()) return false;
  startup_labels.insert(at, label);
  return true;
}

namespace {

void run_if_present(World& world, const Label& label) {
  // The order may name labels that have no schedule; they are skipped here because run_schedule
  // would fail on them.
  if (!world.schedules().contains(label)) return;
  (void)world.run_schedule(label);  // a failed build is logged by the schedule
}

// By index, re-reading the order: a schedule may change it while it runs.
void run_labels(World& world, std::vector<Label> MainScheduleOrder::*list) {
  for (std::size_t i = 0;; ++i) {
    const MainScheduleOrder* order = world.get_resource<MainScheduleOrder>();
    if (!order || i >= (order->*list).size()) return;
    // Copied, not referenced: the schedule may insert labels and reallocate the vector while it
    // runs. If A inserts X after itself in [A, B], index 1 is then X and B follows at index 2.
    const Label label = (order->*list)[i];
    run_if_present(world, label);
  }
}

}  // namespace

void run_main_schedules(World& world) {
  MainScheduleOrder* order = world.resource_ptr<MainScheduleOrder>();
  if (!order) return;
  if (!order->startup_done) {
    // Set before the startup schedules run, so a nested call from one of them does not start them
    // again.
    order->startup_done = true;
    run_labels(world, &MainScheduleOrder::startup_labels);
  }
  run_labels(world, &MainScheduleOrder::labels);
}

// ---- Plugins
// -------------------------------------------------------------------------------------

std::string Plugin::name() const {
  // typeid of *this gives the dynamic type, so each derived plugin class gets its own name.
  // add_one compares these names to detect duplicates.
  return detail::demangle(typeid(*this).name());
}

std::size_t PluginGroupBuilder::index_of(std::type_index type) const {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].type == type) return i;
  }
  throw AppError(
      fmt::format("{} is not in the plugin group {}", detail::demangle(type.name()), name_));
}

void PluginGroupBuilder::remove_entry(std::type_index type) {
  std::erase_if(entries_, [&](const Entry& entry) { return entry.type == type; });
}

// An incoming entry replaces the one of the same type and takes its place at the end, not the old
// position: [A, B] plus [A', C] gives [B, A', C].
PluginGroupBuilder PluginGroupBuilder::add_group(PluginGroupBuilder other) && {
  for (Entry& entry : other.entries_) {
    remove_entry(entry.type);
    entries_.push_back(std::move(entry));
  }
  return std::move(*this);
}

std::vector<std::unique_ptr<Plugin>> PluginGroupBuilder::finish() && {
  std::vector<std::unique_ptr<Plugin>> plugins;
  for (Entry& entry : entries_) {
    if (entry.enabled) plugins.push_back(std::move(entry.plugin));
  }
  return plugins;
}

void TimePlugin::build(App& app) {
  app.init_resource<Time>()
      .init_resource<TimeReal>()
      .init_resource<TimeVirtual>()
      .init_resource<TimeUpdateStrategy>()
      .add_systems(First{}, system([](World& world) { update_time(world); }, "ecs::time_system")
                                .in_set(FrameSet::Time));
}

void TaskPoolPlugin::build(App&) {
  init_task_pools(options);
}

void FrameCountPlugin::build(App& app) {
  app.init_resource<FrameCount>().add_systems(
      Last{}, system([](ResMut<FrameCount> count) { ++count->value; }, "ecs::update_frame_count"));
}

// ---- App
// -----------------------------------------------------------------------------------------

namespace {
// The default runner: a single frame, with exit code 0 when no exit was requested.
int run_once(App& app) {
  app.update();
  const std::optional<AppExit> exit = app.should_exit();
  return exit ? exit->code : 0;
}
}  // namespace

App::App() : world_(std::make_unique<World>()), runner_(&run_once) {
  world_->init_resource<MainScheduleOrder>();
  world_->insert_resource(AppTypeRegistry{});
  world_->add_message<AppExit>();
  // Within First, time is updated before the message queues, and both before delayed commands are
  // applied.
  configure_sets(First{}, chain(FrameSet::Time, FrameSet::Messages, FrameSet::Delayed));
  add_systems(First{},
              system([](World& world) { world.update_messages(); }, "ecs::message_update_system")
                  .in_set(FrameSet::Messages));
  add_systems(First{}, system([](World& world) { apply_delayed_commands(world); },
                              "ecs::apply_delayed_commands")
                           .in_set(FrameSet::Delayed));
}

App::~App() = default;

void App::add_one(std::unique_ptr<Plugin> plugin) {
  if (state_ == PluginsState::Finished || state_ == PluginsState::Cleaned) {
    throw AppError(
        "Plugins cannot be added after App::cleanup() or App::finish() has been called.");
  }
  std::string name = plugin->name();
  if (plugin->is_unique() && is_plugin_added(name)) {
    throw AppError(
        fmt::format("Error adding plugin {}: plugin was already added in application", name));
  }
  // Recorded before the build, so a unique plugin that is added again from inside its own build is
  // refused.
  plugin_names_.push_back(std::move(name));
  plugin_types_.push_back(typeid(*plugin));
  // The slot is taken before the build, so that plugins added by this one come after it.
  const std::size_t index = plugins_.size();
  plugins_.push_back(nullptr);
  ++building_;
  // The destructor also runs when build throws, so the counter is restored and the plugin still
  // lands in its slot. It stores an index because nested additions can reallocate plugins_.
  struct Done {
    App& app;
    std::size_t index;
    std::unique_ptr<Plugin>& plugin;
    ~Done() {
      --app.building_;
      app.plugins_[index] = std::move(plugin);
    }
  } done{*this, index, plugin};
  plugin->build(*this);
}

bool App::is_plugin_added(std::string_view name) const {
  return std::find(plugin_names_.begin(), plugin_names_.end(), name) != plugin_names_.end();
}

PluginsState App::plugins_state() const {
  if (state_ == PluginsState::Finished || state_ == PluginsState::Cleaned) return state_;
  if (building_ > 0) return PluginsState::Adding;
  for (const auto& plugin : plugins_) {
    // A slot is null while its plugin is being built.
    if (plugin && !plugin->ready(*this)) return PluginsState::Adding;
  }
  return PluginsState::Ready;
}

void App::finish() {
  if (state_ == PluginsState::Finished || state_ == PluginsState::Cleaned) return;
  // By index: a finish step may add plugins, whose finish then runs too.
  for (std::size_t i = 0; i < plugins_.size(); ++i) {
    if (plugins_[i]) plugins_[i]->finish(*this);
  }
  // Set only after the loop, because add_one rejects plugins once the state is Finished.
  state_ = PluginsState::Finished;
}

void App::cleanup() {
  if (state_ == PluginsState::Cleaned) return;
  finish();
  for (std::size_t i = 0; i < plugins_.size(); ++i) {
    if (plugins_[i]) plugins_[i]->cleanup(*this);
  }
  state_ = PluginsState::Cleaned;
}

void App::update() {
  if (building_ > 0) throw AppError("App::update() was called while a plugin was building.");
  run_main_schedules(*world_);
  // Runs after the schedules, so removals stay readable for the whole frame in which they were
  // recorded.
  world_->clear_trackers();
  world_->align_storages();
}

// The first error wins even over an earlier success; without an error, the first message is
// returned. Success, error 3, error 5 gives error 3.
std::optional<AppExit> App::should_exit() {
  const auto* messages = world_->get_resource<Messages<AppExit>>();
  if (!messages) return std::nullopt;
  std::optional<AppExit> exit;
  for (const AppExit& message : messages->since(exit_cursor_)) {
    if (message.is_error()) {
      exit = message;
      break;
    }
    if (!exit) exit = message;
  }
  // Moves past every message, including those after the break, so a second call returns nothing
  // until a new exit is written.
  exit_cursor_ = messages->next_sequence();
  return exit;
}

void App::drop_world() {
  // The fresh world is in place while the old one drops, so `world()` never dangles.
  std::unique_ptr<World> old = std::exchange(world_, std::make_unique<World>());
  // The replacement holds only what World() creates; the setup done in App() is not repeated for
  // it.
  old.reset();
}

App& App::set_runner(std::function<int(App&)> runner) {
  runner_ = std::move(runner);
  return *this;
}

int App::run() {
  if (building_ > 0) throw AppError("App::update() was called while a plugin was building.");
  // Nothing is updated while waiting, so a plugin's readiness has to come from elsewhere, such as
  // another thread.
  while (plugins_state() == PluginsState::Adding) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  cleanup();  // finishes first
  // Moved into a local, so the runner stays alive even if it calls set_runner while running. A
  // later run() falls back to run_once unless a new runner was set.
  std::function<int(App&)> runner = std::exchange(runner_, &run_once);
  return runner(*this);
}

}  // namespace ecs
