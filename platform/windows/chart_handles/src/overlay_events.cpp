// The host's event queue and its drain: every event an overlay raised is carried out here, on
// the UI thread, after the input that raised it and outside the model's borrow.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <base/addin_log.h>
#include <bridge/application.h>
#include <bridge/dispatch.h>
#include <bridge/shapes.h>
#include <chart/plot_drag.h>
#include <chart/toolbar_event.h>
#include <desktop/input.h>

#include "chart_handles/chart_handles.h"
#include "chart_host/chart_host.h"
#include "chart_host/part_shapes.h"
#include "chart_toolbar/controller.h"
#include "chart_toolbar/selection.h"
#include "chart_toolbar/toolbar_window_proc.h"
#include "slide_chart/chart_reads.h"
#include "slide_chart/paste.h"

namespace corvella::windows {

namespace {

struct QueueEntry {
  std::shared_ptr<OverlayEventQueue> queue;
};

// Keyed by the host's address and separate for each thread, so a queue is found only on the thread
// that made it. An address can be reused by a later host, which overlay_event_queue allows for.
std::unordered_map<const OverlayHost*, QueueEntry>& event_queues() {
  thread_local std::unordered_map<const OverlayHost*, QueueEntry> queues;
  return queues;
}

bool counts_as_change(const chart::OverlayEvent& event) {
  using E = chart::OverlayEvent;
  // A running drag raises a mirror event for its steps too; only the one that ends it counts as a
  // change.
  if (const auto* mirror = std::get_if<E::Mirror>(&event.event)) return mirror->final;
  return std::holds_alternative<E::Action>(event.event) ||
         std::holds_alternative<E::Move>(event.event) ||
         std::holds_alternative<E::ModelAction>(event.event) ||
         std::holds_alternative<E::Resize>(event.event);
}

// Gives none for a hidden host or one without a chart, and the callers then stop before they reach
// the application.
std::optional<std::int32_t> shown_chart(const OverlayHost& host) {
  if (!host.shown || !host.chart_key) return std::nullopt;
  return static_cast<std::int32_t>(*host.chart_key);
}

// ---- Focus, Reposition ----

void take_focus(OverlayHost& host, bool focused) {
  SavedFocus& saved = saved_focus();
  if (focused) {
    if (host.attached == nullptr) return;
    HWND previous = SetFocus(host.attached);
    // SetFocus returns the window that had the focus. If that was the overlay itself, the flag
    // stays false, so closing the edit does not try to hand the focus back to it.
    if (previous != nullptr)
      saved = {previous != host.attached, previous};
    else
      saved = {false, nullptr};
    return;
  }
  // The flag is cleared before anything else, so a second release does nothing. The focus goes
  // back only while the overlay still holds it; if the user has since clicked into another window,
  // it stays there.
  const bool was_set = std::exchange(saved.set, false);
  if (was_set && host.attached != nullptr && GetFocus() == host.attached) SetFocus(saved.window);
}

void reposition(OverlayHost& host) {
  RECT rect{};
  if (host.attached != nullptr && GetWindowRect(host.attached, &rect)) set_overlay_area(host, rect);
}

// ---- Move ----

// The shape to move for an id: the group holding it when it is a group member.
std::expected<ComPtr<IDispatch>, std::string> movable_shape(IDispatch* application,
                                                            std::int32_t id) {
  auto shape = find_shape_by_id(application, nullptr, id);
  if (!shape) return std::unexpected(shape.error());
  if (std::optional<ComPtr<IDispatch>> group = shape_child(shape->get())) return *group;
  return *shape;
}

// Both positions are read before either is written, so a failed read leaves the shape where it
// was.
std::expected<void, std::string> shift_shape(IDispatch* shape, float dx, float dy) {
  auto left = dispatch_get_f32(shape, "Left");
  if (!left) return std::unexpected(powerpoint_error(left.error()));
  auto top = dispatch_get_f32(shape, "Top");
  if (!top) return std::unexpected(powerpoint_error(top.error()));
  if (auto put = dispatch_put_f32(shape, "Left", *left + dx); !put)
    return std::unexpected(powerpoint_error(put.error()));
  if (auto put = dispatch_put_f32(shape, "Top", *top + dy); !put)
    return std::unexpected(powerpoint_error(put.error()));
  return {};
}

// Failures are logged shape by shape and the loop goes on, so one shape that cannot be moved does
// not hold back the others.
void move_chart_and_shapes(OverlayHost& host, double dx, double dy) {
  const std::optional<std::int32_t> chart_id = shown_chart(host);
  if (!chart_id) return;
  auto application = current_application();
  if (!application) return;
  IDispatch* app = application->get();
  (void)dispatch_call(app, "StartNewUndoEntry", DISPATCH_METHOD);
  // Taken once for the whole move, so the time logged for each shape is the total up to that
  // shape, not its own share.
  const auto start = std::chrono::steady_clock::now();
  const float fx = static_cast<float>(dx);
  const float fy = static_cast<float>(dy);

  // Each shape moves once: the chart, then the shapes the toolbar keeps with it, then the
  // selected shapes not moved yet (a kept shape may be selected too).
  std::vector<std::int32_t> ids{*chart_id};
  if (auto& kept = chart_handles_links().toolbar_shape_ids)
    for (std::int32_t id : kept(*chart_id))
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  std::unordered_set<std::int32_t> moved;
  for (std::int32_t id : ids) {
    auto shape = movable_shape(app, id);
    std::expected<void, std::string> done =
        shape ? std::expected<void, std::string>{} : std::unexpected(shape.error());
    if (done) {
      // A member of a group moves with its group: the group stands for all its members.
      if (auto moved_id = dispatch_get_i32(shape->get(), "Id")) {
        // Say chart 5 and kept shape 7 both belong to group 9. Chart 5 moves group 9; shape 7 then
        // resolves to 9 again, the insert fails and it is skipped. Without this the group would
        // move twice the distance.
        if (!moved.insert(*moved_id).second) continue;
      }
      // The member's own id is noted beside its group's, because the selected shapes below are
      // compared by their own ids and one of them may be this member.
      moved.insert(id);
      done = shift_shape(shape->get(), fx, fy);
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    if (done)
      write_addin_log(fmt::format("chart handles: moved shape {} by {:.1f}, {:.1f} pt ({} ms)", id,
                                  dx, dy, ms));
    else
      write_addin_log(
          fmt::format("chart handles: the move of shape {} failed: {}", id, done.error()));
  }
  const auto& beside = chart_handles_links().shapes_selected_beside;
  // The selected shapes are shifted directly, without looking up a group, and only when the host
  // has second bounds or the link reports shapes selected beside the chart.
  if (host.second_bounds || (beside && beside())) {
    auto selected = selection_shape_range(app);
    if (selected) {
      for (const ComPtr<IDispatch>& shape : *selected) {
        // A shape whose id cannot be read counts as not moved yet and is shifted.
        if (auto id = dispatch_get_i32(shape.get(), "Id"); id && moved.contains(*id)) continue;
        if (auto done = shift_shape(shape.get(), fx, fy); !done)
          write_addin_log(
              fmt::format("chart handles: a shape beside the chart not moved: {}", done.error()));
      }
    }
  }
  // Sent only after all the shifting is done, and for each id in the list, including members
  // skipped because their group had already moved.
  for (std::int32_t id : ids)
    dispatch_toolbar_event(chart::chart_moved_event(id));
}

// ---- ReadBack ----

// Reads the shown chart's package ahead of a drag, so that the drag's command need not copy it.
// Only while this program is in front: a copy goes through the clipboard.
void read_chart_back(const OverlayHost& host) {
  // The checks run from the cheapest to the copy itself, and each one that fails ends the read
  // quietly; only an attempted copy that fails is logged as an error.
  const std::optional<std::int32_t> chart_id = shown_chart(host);
  if (!chart_id) return;
  auto application = current_application();
  if (!application) return;
  const std::optional<std::int32_t> slide_id = slide_id_of(application->get(), nullptr);
  if (!slide_id) return;
  DWORD process = 0;
  HWND front = GetForegroundWindow();
  // A result of 0 means the window in front went away between the two calls, and then its process
  // is unknown.
  if (front == nullptr || GetWindowThreadProcessId(front, &process) == 0 ||
      process != GetCurrentProcessId())
    return;
  const auto start = std::chrono::steady_clock::now();
  auto copied = cache_chart_package(application->get(), *slide_id, *chart_id);
  // A call that succeeded but returned false ends here without a log line, so the log shows only
  // real reads and failures.
  if (copied && !*copied) return;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  if (copied)
    write_addin_log(fmt::format("chart: shape {} read back for a drag, in {} ms", *chart_id, ms));
  else
    write_addin_log(
        fmt::format("chart: shape {} not read for a drag: {}", *chart_id, copied.error()));
}

// ---- SnapLines ----

void rebuild_snap_lines(OverlayHost& host) {
  // Comes first so that the overlay covers its window even when one of the returns below is taken.
  reposition(host);
  const std::optional<std::int32_t> chart_id = shown_chart(host);
  if (!chart_id) return;
  auto application = current_application();
  if (!application) return;
  std::vector<chart::SnapGuide> lines;
  BridgeChartHost bridge(*application);
  const auto ids = slide_chart_ids(application->get(), nullptr);
  // A failed read of the ids counts as an empty list, so the slide's guides are still collected.
  for (chart::ChartId id : ids.value_or(std::vector<chart::ChartId>{})) {
    // The dragged chart is left out, or its own starting edges would be offered as lines to snap
    // to.
    if (static_cast<std::int32_t>(id) == *chart_id) continue;
    auto box = bridge.host_shape_by_id(id);
    if (!box) continue;
    const double left = box->left, top = box->top;
    const double right = left + box->width, bottom = top + box->height;
    // Each chart gives four lines, each as long as the side it lies on. A box at left 100, top 50,
    // width 200 and height 80 gives vertical lines at 100 and 300 running from 50 to 130, and
    // horizontal ones at 50 and 130 running from 100 to 300. The last value is 0 for a chart's
    // edge and 1 for a slide guide.
    lines.push_back({true, left, top, bottom, 0});
    lines.push_back({true, right, top, bottom, 0});
    lines.push_back({false, top, left, right, 0});
    lines.push_back({false, bottom, left, right, 0});
  }
  // A slide guide has no ends, so its extent is infinite both ways and it reaches past any chart.
  constexpr double endless = std::numeric_limits<double>::infinity();
  for (const chart::SlideGuide& guide :
       slide_guides(application->get(), nullptr).value_or(std::vector<chart::SlideGuide>{}))
    lines.push_back({guide.vertical, guide.position, -endless, endless, 1});
  // The new list replaces the old one whole, so lines of charts that have gone do not linger. The
  // early returns above leave the old list in place.
  if (!host.model_in_use && host.model.layout) host.model.layout->guides = std::move(lines);
}

void handle_event(OverlayHost& host, chart::OverlayEvent& taken) {
  using E = chart::OverlayEvent;
  // The visitor takes the event by non-const reference so that its action or targets can be moved
  // out; a handled event must not be read again. A kind that matches no branch has no effect.
  std::visit(
      [&](auto& event) {
        using K = std::decay_t<decltype(event)>;
        if constexpr (std::is_same_v<K, E::Action> || std::is_same_v<K, E::ModelAction>) {
          queue_toolbar_action(host, std::move(event.action), false);
        } else if constexpr (std::is_same_v<K, E::FlaggedAction>) {
          queue_toolbar_action(host, std::move(event.action), event.flag);
        } else if constexpr (std::is_same_v<K, E::Focus>) {
          take_focus(host, event.focused);
        } else if constexpr (std::is_same_v<K, E::Move>) {
          move_chart_and_shapes(host, event.dx, event.dy);
        } else if constexpr (std::is_same_v<K, E::Reposition>) {
          reposition(host);
        } else if constexpr (std::is_same_v<K, E::Selection>) {
          // There is one slot, not a queue: a later selection replaces one the toolbar has not
          // picked up yet. The box change below works the same way.
          overlay_requests().toolbar_selection = std::move(event.targets);
          wake_chart_toolbar();
        } else if constexpr (std::is_same_v<K, E::Resize>) {
          const chart::TextBox& o = event.old_box;
          const chart::TextBox& n = event.new_box;
          overlay_requests().box_change =
              BoxChange{{o.left, o.top, o.right, o.bottom}, {n.left, n.top, n.right, n.bottom}};
          wake_chart_toolbar();
        } else if constexpr (std::is_same_v<K, E::SnapLines>) {
          rebuild_snap_lines(host);
        } else if constexpr (std::is_same_v<K, E::Mirror>) {
          mirror_drag(host, event);
        } else if constexpr (std::is_same_v<K, E::ReadBack>) {
          read_chart_back(host);
        }
      },
      taken.event);
}

}  // namespace

// Each thread has its own links, so a link set on one thread is not seen on another.
ChartHandlesLinks& chart_handles_links() {
  thread_local ChartHandlesLinks links;
  return links;
}

SavedFocus& saved_focus() {
  thread_local SavedFocus saved;
  return saved;
}

// The counter only goes up here and does not fall when events are drained, so comparing two
// readings tells whether a change was raised in between.
void push_overlay_event(OverlayEventQueue& queue, chart::OverlayEvent event) {
  if (counts_as_change(event)) ++queue.changes;
  queue.events.push_back(std::move(event));
}

OverlayEventQueue& overlay_event_queue(OverlayHost& host) {
  QueueEntry& entry = event_queues()[&host];
  // A host made anew where an old one stood has no sink yet: it gets a fresh queue.
  if (!entry.queue || !host.model.events) {
    entry.queue = std::make_shared<OverlayEventQueue>();
    // The sink shares ownership of the queue, so the queue outlives its map entry for as long as
    // the sink exists. It captures the queue and not the host, so raising an event only stores it.
    host.model.events = [queue = entry.queue](const chart::OverlayEvent& event) {
      push_overlay_event(*queue, event);
    };
  }
  return *entry.queue;
}

void run_overlay_events(OverlayHost& host) {
  OverlayEventQueue& queue = overlay_event_queue(host);
  // The queue is emptied before the first event is handled. An event raised by a handler goes into
  // the new, empty queue and waits for the next run, so it neither disturbs this loop nor keeps it
  // going without end.
  std::deque<chart::OverlayEvent> taken = std::exchange(queue.events, {});
  for (chart::OverlayEvent& event : taken)
    handle_event(host, event);
}

}  // namespace corvella::windows
