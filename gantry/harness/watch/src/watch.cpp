// The watch task of a `FileWatch`, the hooks that start and stop it, and the announcement.
//
// The task has two halves. Its start (asking the backend to watch, then listing what is there)
// blocks on the disk, so it runs as a job of the I/O pool. Following the backend's batches waits
// without end, so it is a coroutine on the async runtime that awaits the backend's channel and
// holds no thread meanwhile. Both hand their values to the world through one `Outlet`.
#include "gantry/harness/watch/watch.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <stop_token>
#include <utility>

#include <asio/awaitable.hpp>

#include "async/runtime.h"
#include "async/task.h"
#include "gantry/harness/services/services.h"
#include "gantry/harness/workspace/workspace.h"
#include "gantry/tools/workspace/local.h"
#include "trace/subscriber.h"

namespace gantry_harness::watch {

namespace fs = std::filesystem;
using gantry_ecs::tasks::Done;
using gantry_ecs::tasks::EntityUpdate;
using gantry_ecs::tasks::Running;
using gantry_ecs::tasks::Wake;
using gantry_tools::workspace::ChangedPaths;
using gantry_tools::workspace::Listing;
using gantry_tools::workspace::WatchHandle;
using gantry_tools::workspace::WorkspaceFs;

namespace {

bool path_less(const fs::path& left, const fs::path& right) {
  return left.compare(right) < 0;
}

// The components of a path, '/' and '\' both separating and empty components dropped.
std::vector<std::string_view> components_of(const std::string& text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '/' || text[i] == '\\') {
      if (i > start) parts.emplace_back(text.data() + start, i - start);
      start = i + 1;
    }
  }
  return parts;
}

bool is_absolute_text(const std::string& text) {
  return !text.empty() && (text.front() == '/' || text.front() == '\\');
}

// Hands one watch's values to the world. At most `waiting_limit` of them wait in the world's
// channel; while that many wait, further batches are merged into one held batch, which goes as
// soon as the world has taken a value. Shared by the task's halves and the updates in flight.
class Outlet : public std::enable_shared_from_this<Outlet> {
 public:
  Outlet(ecs::Sender<EntityUpdate> sender, Wake wake, ecs::TaskCompleter<void> pump)
      : sender_(std::move(sender)), wake_(std::move(wake)), pump_(std::move(pump)) {}

  // False once the world's end is gone: the task should stop.
  bool deliver(std::vector<fs::path> paths) {
    bool sent = false;
    {
      std::lock_guard lock(mutex_);
      if (held_ || waiting_ >= waiting_limit) {
        if (!held_) held_.emplace();
        merge_paths(*held_, std::move(paths));
        return !sender_.is_closed();
      }
      sent = send_locked(std::move(paths));
    }
    if (sent) wake_.wake();
    return sent;
  }

  // The stream ended: a held batch still goes, then the pump finishes.
  void finish() {
    {
      std::lock_guard lock(mutex_);
      if (ended_) return;
      ended_ = true;
      if (held_) {
        send_locked(std::move(*held_));
        held_.reset();
      }
    }
    wake_.wake();
    pump_.complete();
    wake_.wake();  // the pump's end is visible now
  }

  std::stop_token stop_token() const { return pump_.stop_token(); }

  // The job of the task's start, kept here so that it is not cancelled by going out of scope.
  void keep_start(ecs::Task<void> start) { start_ = std::move(start); }

 private:
  bool send_locked(std::vector<fs::path> paths) {
    EntityUpdate update = [weak = weak_from_this(),
                           paths = std::move(paths)](ecs::EntityWorldMut& entity) mutable {
      entity.insert(Done<Seen>{Seen{std::move(paths)}});
      if (auto outlet = weak.lock()) outlet->taken();
    };
    if (!sender_.send(std::move(update))) return false;
    ++waiting_;
    return true;
  }

  // In a frame: the world took one value, which makes room for the held batch.
  void taken() {
    bool sent = false;
    {
      std::lock_guard lock(mutex_);
      if (waiting_ > 0) --waiting_;
      if (held_ && waiting_ < waiting_limit) {
        sent = send_locked(std::move(*held_));
        held_.reset();
      }
    }
    if (sent) wake_.wake();
  }

  std::mutex mutex_;
  ecs::Sender<EntityUpdate> sender_;
  Wake wake_;
  ecs::TaskCompleter<void> pump_;
  ecs::Task<void> start_;
  std::size_t waiting_ = 0;
  std::optional<std::vector<fs::path>> held_;
  bool ended_ = false;
};

// What a watch task starts from.
struct Start {
  fs::path path;
  bool recursive = false;
  Listing listing = Listing::visible;
  std::shared_ptr<WorkspaceFs> backend;
  std::shared_ptr<async::Runtime> runtime;  // null: the calling thread's or the fallback runtime
};

Listing listing_of(std::optional<bool> hidden) {
  if (!hidden) return Listing::visible;
  return *hidden ? Listing::hidden : Listing::visible;
}

// What is there when the watch starts: the listing, kept to `path` and its direct entries when
// the watch is not recursive, in path order. A failed listing is an empty one.
std::vector<fs::path> first_listing(const Start& start) {
  auto listed = start.backend->glob(start.path, std::nullopt, start.listing);
  if (!listed) return {};
  std::vector<fs::path> paths = std::move(*listed);
  if (!start.recursive) {
    std::erase_if(paths, [&](const fs::path& found) {
      return !same_path(found, start.path) && !same_path(found.parent_path(), start.path);
    });
  }
  std::sort(paths.begin(), paths.end(), path_less);
  return paths;
}

asio::awaitable<void> follow_batches(std::shared_ptr<Outlet> outlet,
                                     std::optional<WatchHandle> handle) {
  for (;;) {
    std::optional<ChangedPaths> batch;
    try {
      batch = co_await handle->changes.receive();
    } catch (const std::exception&) {
      break;  // the watch was stopped from the world
    }
    if (!batch || !outlet->deliver(std::move(*batch))) break;
  }
  handle.reset();  // stops the backend's watching before the world hears of the end
  outlet->finish();
}

// The start of the task, on a pool thread: watch first, so that nothing changed between the
// listing and the watching is missed, then list; follow the batches when the watch stands.
void start_watching(const std::shared_ptr<Outlet>& outlet, const Start& start) {
  auto handle = start.backend->watch(start.path, start.recursive, start.listing);
  std::vector<fs::path> listing = first_listing(start);
  std::shared_ptr<async::Runtime> runtime = start.runtime;
  std::string failure;
  if (!handle) {
    failure = handle.error().text;
  } else if (!runtime) {
    auto found = async::current_or_fallback_runtime();
    if (found) {
      runtime = *found;
    } else {
      failure = found.error();
    }
  }
  if (!failure.empty()) {
    trace::event(trace::Level::warn, log_target,
                 fmt::format("cannot watch {}: {}", start.path.string(), failure));
  }
  const bool delivered = outlet->deliver(std::move(listing));
  if (!failure.empty() || !delivered || outlet->stop_token().stop_requested()) {
    outlet->finish();
    return;
  }
  async::spawn<void>(runtime, follow_batches(outlet, std::move(*handle)), outlet->stop_token())
      .detach();
}

Running start_task(const Wake& wake, Start start) {
  auto [pump, completer] = ecs::completable_task<void>();
  auto [sender, receiver] = ecs::channel<EntityUpdate>();
  auto outlet = std::make_shared<Outlet>(std::move(sender), wake, std::move(completer));
  // The job takes the outlet out of its capture as it runs, so that the outlet (which keeps the
  // job's handle) and the job do not keep each other alive.
  auto job = [outlet_slot = outlet, start = std::move(start)](std::stop_token) mutable {
    std::shared_ptr<Outlet> outlet = std::move(outlet_slot);
    try {
      start_watching(outlet, start);
    } catch (const std::exception& error) {
      trace::event(trace::Level::warn, log_target,
                   fmt::format("cannot watch {}: {}", start.path.string(), error.what()));
      outlet->finish();
    }
  };
  outlet->keep_start(ecs::io_task_pool().spawn(std::move(job)));
  return Running(Running::Stream{std::move(pump), std::move(receiver)});
}

void start_watch(ecs::DeferredWorld& world, ecs::HookContext context) {
  const FileWatch* watch = world.get<FileWatch>(context.entity);
  if (watch == nullptr) return;
  Start start{watch->path, watch->recursive, listing_of(watch->hidden), nullptr, nullptr};
  if (const auto* project = world.get_resource<workspace::ProjectWorkspace>();
      project != nullptr && project->fs) {
    start.backend = project->fs;
  } else {
    start.backend = std::make_shared<gantry_tools::workspace::Local>();
  }
  if (const auto* runtime = world.get_resource<services::AsyncRuntime>()) {
    start.runtime = runtime->runtime;
  }
  const Wake* found = world.get_resource<Wake>();
  Running running = start_task(found != nullptr ? *found : Wake{}, std::move(start));
  world.commands().entity(context.entity).try_insert(std::move(running));
}

void stop_watch(ecs::DeferredWorld& world, ecs::HookContext context) {
  world.commands().entity(context.entity).try_remove<Running, Done<Seen>>();
}

}  // namespace

bool same_path(const fs::path& left, const fs::path& right) {
  const std::string& left_text = left.native();
  const std::string& right_text = right.native();
  return is_absolute_text(left_text) == is_absolute_text(right_text) &&
         components_of(left_text) == components_of(right_text);
}

void merge_paths(std::vector<fs::path>& into, std::vector<fs::path> paths) {
  if (!std::is_sorted(paths.begin(), paths.end(), path_less)) {
    std::sort(paths.begin(), paths.end(), path_less);
  }
  std::vector<fs::path> merged;
  merged.reserve(into.size() + paths.size());
  std::set_union(std::make_move_iterator(into.begin()), std::make_move_iterator(into.end()),
                 std::make_move_iterator(paths.begin()), std::make_move_iterator(paths.end()),
                 std::back_inserter(merged), path_less);
  merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
  into = std::move(merged);
}

void changed(ecs::On<ecs::Insert, Done<Seen>> event,
             ecs::Query<const Done<Seen>&, ecs::With<FileWatch>> watched,
             ecs::MessageWriter<FileChanges> writer) {
  auto found = watched.get(event.entity());
  if (!found) return;
  const Done<Seen>& done = *found;
  writer.write(FileChanges{done.value.paths, event.entity()});
}

void install_file_watch(ecs::World& world) {
  world.component<FileWatch>().on_insert(&start_watch).on_discard(&stop_watch);
}

void WatchPlugin::build(ecs::App& app) {
  install_file_watch(app.world());
  app.add_message<FileChanges>();
  app.add_observer(ECS_OBSERVER(gantry_harness::watch::changed));
}

}  // namespace gantry_harness::watch
