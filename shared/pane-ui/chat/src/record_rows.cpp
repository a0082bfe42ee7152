// The record rows and their factories: record lists as list models (RecordRows, a long saved
// answer staged into groups), the blocks of an answer's parts (PartBlock), the records built
// from plain objects and their estimates (ChatRecords), and the composer box's texts and chip
// keys.
#include "pane_ui/record_rows.hpp"

#include <QJSPrimitiveValue>
#include <QJSValue>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QUrl>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "pane_ui/chat_view.hpp"
#include "pane_ui/icons.h"
#include "pane_ui/markdown.hpp"
#include "pane_ui/record_list_model.hpp"
#include "pane_ui/records.hpp"
#include "pane_ui/text_bands.hpp"
#include "pane_ui/ui_window.h"
#include "text_layout.h"

namespace pane_ui {

using text_layout::plain_message_height;

namespace {

template <class T, class Make>
QList<T> chat_records_of(const QVariant& list, Make make) {
  QList<T> records;
  for (const QVariant& entry : list.toList()) {
    if (entry.metaType() == QMetaType::fromType<T>())
      records.push_back(entry.value<T>());
    else
      records.push_back(make(entry.toMap()));
  }
  return records;
}

}  // namespace

namespace {

// Whether `x` and `y` are the same part, field by field as MessagePart's ==. A streamed answer's
// parts that stayed share their texts with the ones before and are known equal without reading
// them: a long answer's groups are compared on every piece.
bool same_part(const MessagePart& x, const MessagePart& y) {
  const auto same_text = [](const QString& a, const QString& b) {
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
  };
  return x.kind == y.kind && x.depth == y.depth && x.marker_chars == y.marker_chars &&
         x.space_above == y.space_above && same_text(x.text, y.text) &&
         same_text(x.rich_text, y.rich_text) && same_text(x.label, y.label);
}

// Whether `group` holds the parts of `parts` from `start` on, as many as it holds (compared as
// `same_part` compares them).
bool same_group_parts(const QList<MessagePart>& parts, qsizetype start, const PartGroup& group) {
  const qsizetype size = group.parts.size();
  if (start < 0 || start + size > parts.size()) return false;
  for (qsizetype i = 0; i < size; ++i) {
    if (!same_part(parts[start + i], group.parts[i])) return false;
  }
  return true;
}

// The group of `parts` from `start` to `end` as the groups' model holds it: a row of those parts
// alone, which its group's parts take (`parts_of`). One value and not a list of one for each
// part: the group's record lives in the script engine, where a list would be an object for each
// part, and a long answer's thousands of groups would make each collection walk them all.
QVariant group_value(const QList<MessagePart>& parts, qsizetype start, qsizetype end) {
  PartGroup group;
  group.parts = parts.mid(start, end - start);
  return QVariant::fromValue(std::move(group));
}

// A group read as a list (as the groups were once held, and as readers of a model's values take
// them) gives its parts as variants.
void register_part_group() {
  static const bool registered =
      QMetaType::registerConverter<PartGroup, QVariantList>([](const PartGroup& group) {
        QVariantList parts;
        parts.reserve(group.parts.size());
        for (const MessagePart& part : group.parts)
          parts.push_back(QVariant::fromValue(part));
        return parts;
      });
  (void)registered;
}

// A streamed answer's groups: `chunk` parts a group over about its last `streamed_near_chunks`
// groups, and before them groups of `streamed_far_chunks` times as many parts, each starting at
// a multiple of that: as the answer grows, the groups that fall far behind its end merge into
// those, and no group is split. The column's costs grow with its groups (its placing, the looks
// at it, the script engine's collections, which walk a value for each), so a long answer keeps
// to about one group for each `streamed_far_chunks * chunk` parts.
constexpr qsizetype streamed_near_chunks = 64;
constexpr qsizetype streamed_far_chunks = 16;

// Where the groups of a streamed answer of `count` parts start.
std::vector<qsizetype> streamed_group_starts(qsizetype count, qsizetype chunk) {
  const qsizetype far = chunk * streamed_far_chunks;
  const qsizetype near = chunk * streamed_near_chunks;
  const qsizetype far_end = count > near ? (count - near) / far * far : 0;
  std::vector<qsizetype> starts;
  starts.reserve(std::size_t(far_end / far + (count - far_end) / chunk + 1));
  for (qsizetype start = 0; start < far_end; start += far)
    starts.push_back(start);
  for (qsizetype start = far_end; start < count; start += chunk)
    starts.push_back(start);
  return starts;
}

// The group that `value` holds, or none.
const PartGroup* held_group(const QVariant& value) {
  return value.metaType() == QMetaType::fromType<PartGroup>()
             ? static_cast<const PartGroup*>(value.constData())
             : nullptr;
}

}  // namespace

QList<PartGroup> streamed_groups(const QList<MessagePart>& parts, const QList<PartGroup>& before,
                                 qsizetype chunk, qsizetype unchanged) {
  const std::vector<qsizetype> starts = streamed_group_starts(parts.size(), chunk);
  QList<PartGroup> groups;
  groups.reserve(qsizetype(starts.size()));
  qsizetype old = 0;
  qsizetype old_start = 0;
  for (std::size_t g = 0; g < starts.size(); ++g) {
    const qsizetype start = starts[g];
    const qsizetype end = g + 1 < starts.size() ? starts[g + 1] : parts.size();
    while (old < before.size() && old_start < start)
      old_start += before[old++].parts.size();
    if (old < before.size() && old_start == start && before[old].parts.size() == end - start &&
        (end <= unchanged || same_group_parts(parts, start, before[old]))) {
      groups.push_back(before[old]);
      continue;
    }
    groups.push_back(PartGroup{parts.mid(start, end - start)});
  }
  return groups;
}

// A long saved answer made in steps: its Markdown converted a piece a frame from its start (the
// parts of its end shown meanwhile), then its groups shown from its end up, a band a frame.
struct RecordRows::Staging {
  QString source;
  QByteArray text;
  std::shared_ptr<const std::string> held;  // where `text` lies, when it is the stored text
  std::size_t converted = 0;
  GrowingMarkdown growing;
  // The whole answer's parts, once converted, and the first of them shown.
  QList<MessagePart> parts;
  bool converted_all = false;
  qsizetype shown_from = 0;
  bool done = false;
  // Whether the end has been shown a frame of its own: the first step waits for the next.
  bool begun = false;
  // Whether all groups are shown: the staging ends at the next step.
  bool placed = false;
  // The parts a group holds: the view's `chunk_size` in the `near_groups` groups at the end (those
  // shown first), above them a multiple of it, so that a long answer is no more than about
  // `staging_most_groups` groups.
  qsizetype near_chunk = 0;
  qsizetype chunk = 0;
  static constexpr qsizetype near_groups = 64;
  // The parts after the group `back` groups before the last, and that group's parts.
  qsizetype after(qsizetype back) const {
    return back <= near_groups ? back * near_chunk
                               : near_groups * near_chunk + (back - near_groups) * chunk;
  }
  qsizetype size_of(qsizetype back) const { return back < near_groups ? near_chunk : chunk; }
  // The groups the last `count` parts make.
  qsizetype groups_of(qsizetype count) const {
    if (count <= near_groups * near_chunk) return (count + near_chunk - 1) / near_chunk;
    return near_groups + (count - near_groups * near_chunk + chunk - 1) / chunk;
  }
  // The parts the shown groups were made of and the first of them shown.
  QList<MessagePart> grouped;
  qsizetype grouped_from = 0;
};

namespace {

// The Markdown converted in one step of a staging.
constexpr std::size_t staging_step_bytes = 192 * 1024;
// The groups that come above in one insertion, and the time after which a step inserts no more:
// each group that comes above is stacked before every group below it (the column hears of
// each), and the cost of a group's estimate varies with its parts, so a step is bounded by time.
constexpr qsizetype staging_insert_groups = 16;
constexpr auto staging_step_time = std::chrono::milliseconds(15);
// The groups a staged answer comes to at most (about): a column places all its children again
// whenever one comes, at a cost that grows faster than their count, so a longer answer takes
// more parts a group.
constexpr qsizetype staging_most_groups = 2048;

// The parts a group of an answer of about `parts` parts holds: `chunk` times a power of two.
qsizetype staging_chunk(qsizetype parts, qsizetype chunk) {
  qsizetype size = chunk;
  while (parts > size * staging_most_groups)
    size *= 2;
  return size;
}

}  // namespace

namespace {

// Sets `wanted` on each group among `children` (an answer's column) whose box, `offset` below its
// place, meets the range from `top` to `bottom`, and clears it on the others.
void look_at_groups(const QList<QQuickItem*>& children, double offset, double top, double bottom) {
  // The groups' `wanted` found by name once for each kind of item (the groups, the repeater):
  // items of one type share their meta-object's strings, so its class name's address tells the
  // kind. A long answer has hundreds of groups, visited on each of its layouts.
  const char* kind = nullptr;
  QMetaProperty wanted;
  for (QQuickItem* group : children) {
    const QMetaObject* meta = group->metaObject();
    if (meta->className() != kind) {
      kind = meta->className();
      const bool is_group = meta->indexOfProperty("unmade_height") >= 0;
      wanted = is_group ? meta->property(meta->indexOfProperty("wanted")) : QMetaProperty();
    }
    if (!wanted.isValid()) continue;
    const double group_top = group->y() + offset;
    const bool near = group_top + group->height() >= top && group_top <= bottom;
    if (wanted.read(group).toBool() != near) {
      // A group made now has not placed the groups of its own parts yet (they all stand at its
      // top): it looks at them once it has (ChatRecords::update_groups from its column).
      wanted.write(group, near);
      continue;
    }
    // A large group made before makes the groups of its own parts near the range.
    if (!near) continue;
    auto* made = qvariant_cast<QQuickItem*>(group->property("made_parts"));
    if (made != nullptr && made->property("placed").toBool())
      look_at_groups(made->childItems(), group_top + made->y(), top, bottom);
  }
}

}  // namespace

RecordRows::RecordRows(QObject* parent) : QAbstractListModel(parent) {
  register_part_group();
}

RecordRows::~RecordRows() = default;

bool RecordRows::staging() const {
  return staging_ != nullptr && !staging_->done;
}

void RecordRows::stop_staging() {
  if (staging_ == nullptr) return;
  const bool was = staging();
  staging_.reset();
  grouped_starts_.clear();
  groups_above_ = false;
  look_owed_ = false;
  unplaced_ = false;
  if (was) Q_EMIT staging_changed();
}

void RecordRows::show_from_end(const QList<MessagePart>& parts, qsizetype from) {
  Staging& staged = *staging_;
  const qsizetype end = parts.size();
  const qsizetype groups = end > from ? staged.groups_of(end - from) : 0;
  const qsizetype old_groups = values_.size();
  const bool same_parts = staged.grouped.isSharedWith(parts);
  // The group made from parts `start` to `group_end`.
  const auto group_of = [&](qsizetype start, qsizetype group_end) {
    return group_value(parts, start, group_end);
  };
  if (same_parts && old_groups > 0 && from < staged.grouped_from) {
    // Groups come above those shown, which stay rows: only the new ones are made, and the first
    // shown is made again (and announced) when it was not full.
    const qsizetype first_end = end - staged.after(old_groups - 1);
    const bool first_full = first_end - staged.grouped_from == staged.size_of(old_groups - 1);
    const qsizetype kept = first_full ? old_groups : old_groups - 1;
    const qsizetype added = groups - old_groups;
    QVariantList values;
    values.reserve(groups);
    for (qsizetype g = 0; g < groups - kept; ++g) {
      const qsizetype back = groups - 1 - g;
      const qsizetype group_end = end - staged.after(back);
      values.push_back(group_of(std::max(from, group_end - staged.size_of(back)), group_end));
    }
    const bool first_changed = !first_full && !(values.back() == values_.front());
    values.append(QVariantList(values_.begin() + (old_groups - kept), values_.end()));
    staged.grouped_from = from;
    groups_above_ = true;
    beginInsertRows({}, 0, static_cast<int>(added - 1));
    values_ = std::move(values);
    endInsertRows();
    if (first_changed) {
      const QModelIndex at = index(static_cast<int>(added));
      Q_EMIT dataChanged(at, at);
    }
    Q_EMIT values_changed();
    Q_EMIT count_changed();
    unplaced_ = true;
    return;
  }
  QVariantList values;
  values.reserve(groups);
  for (qsizetype g = 0; g < groups; ++g) {
    // Counted from the end: the group `back` groups before the last.
    const qsizetype back = groups - 1 - g;
    const qsizetype group_end = end - staged.after(back);
    const qsizetype group_start = std::max(from, group_end - staged.size_of(back));
    const qsizetype old = old_groups - 1 - back;
    const qsizetype old_start = std::max(staged.grouped_from, group_end - staged.size_of(back));
    if (same_parts && old >= 0 && old_start == group_start) {
      values.push_back(values_[old]);
      continue;
    }
    values.push_back(group_of(group_start, group_end));
  }
  staged.grouped = parts;
  staged.grouped_from = from;
  replace_values(values);
  unplaced_ = true;
}

void RecordRows::advance() {
  if (!staging()) return;
  // A frame has passed since the last step: its groups are placed.
  unplaced_ = false;
  if (look_owed_) {
    // The view kept the range the last step's groups were placed with: looked at now.
    look_owed_ = false;
    groups_above_ = false;
    if (range_.column != nullptr)
      look_at_groups(range_.column->childItems(), range_.offset, range_.top, range_.bottom);
  }
  Staging& staged = *staging_;
  if (!staged.begun) {
    // The end is shown (its first frame drawn) before any step is made.
    staged.begun = true;
    return;
  }
  if (staged.placed) {
    staged.done = true;
    Q_EMIT staging_changed();
    return;
  }
  if (!staged.converted_all) {
    // To the end of a line past the step.
    const auto size = std::size_t(staged.text.size());
    std::size_t upto = std::min(size, staged.converted + staging_step_bytes);
    if (upto < size) {
      const qsizetype line_end = staged.text.indexOf('\n', qsizetype(upto));
      upto = line_end < 0 ? size : std::size_t(line_end) + 1;
    }
    staged.converted = upto;
    const std::string_view converted(staged.text.constData(), upto);
    if (upto < size) {
      // Only the blocks before the piece's last cut are kept: the parts are taken once whole.
      staged.growing.keep(converted);
      return;
    }
    // The whole text's blocks, the ones kept on the way moved into them (the staging keeps
    // nothing of its conversion after it).
    std::vector<MessagePart> blocks = staged.growing.take_blocks(converted);
    staged.parts = QList<MessagePart>(std::make_move_iterator(blocks.begin()),
                                      std::make_move_iterator(blocks.end()));
    staged.converted_all = true;
    // The whole answer's end takes the place of the end shown, as many parts.
    staged.shown_from =
        std::max<qsizetype>(0, staged.parts.size() - (staged.grouped.size() - staged.grouped_from));
    show_from_end(staged.parts, staged.shown_from);
  } else {
    // Groups above, a few at a time, until the step's time is spent.
    const auto start = std::chrono::steady_clock::now();
    do {
      staged.shown_from =
          std::max<qsizetype>(0, staged.shown_from - staged.chunk * staging_insert_groups);
      show_from_end(staged.parts, staged.shown_from);
    } while (staged.shown_from > 0 && std::chrono::steady_clock::now() - start < staging_step_time);
  }
  // Done a step after the last groups came, once they are placed (the view looks at them then).
  if (staged.shown_from == 0 && staged.converted_all) staged.placed = true;
}

void RecordRows::placed() {
  unplaced_ = false;
}

bool RecordRows::take_range(QQuickItem* column, double offset, double top, double bottom) {
  const bool same = range_.column == column && range_.offset == offset && range_.top == top &&
                    range_.bottom == bottom;
  range_ = {column, offset, top, bottom};
  if (unplaced_ && staging()) {
    // The view moved the range before the column placed the step's groups: looked at once
    // they are placed.
    look_owed_ = true;
    return false;
  }
  if (groups_above_ && same && staging()) {
    look_owed_ = true;
    return false;
  }
  if (same && (piece_placed_ || (look_owed_ && !staging()))) {
    // The column has placed a streamed piece's groups before the view moved the range to them
    // (a view that follows the answer moves it to the new end): looked at with the range of
    // the piece before, the groups there (where small ones may have merged into a large one)
    // would be made only to be let go once the range comes. The look waits for the view's
    // next range, or for the next turn of the event loop should the view keep this one.
    if (!look_owed_) {
      look_owed_ = true;
      QMetaObject::invokeMethod(this, &RecordRows::look_if_owed, Qt::QueuedConnection);
    }
    piece_placed_ = false;
    return false;
  }
  groups_above_ = false;
  look_owed_ = false;
  piece_placed_ = false;
  return true;
}

void RecordRows::look_if_owed() {
  if (!look_owed_ || staging()) return;
  look_owed_ = false;
  if (range_.column != nullptr)
    look_at_groups(range_.column->childItems(), range_.offset, range_.top, range_.bottom);
}

void RecordRows::set_parts_of(const QVariant& row) {
  parts_of_ = row;
  Q_EMIT parts_of_changed();
  QVariantList parts;
  if (row.metaType() == QMetaType::fromType<PartGroup>()) {
    stop_staging();
    const auto& group = *static_cast<const PartGroup*>(row.constData());
    if (chunk_size_ > 0) {
      // A large group's parts in groups of `chunk_size` of their own (the groups of a group
      // made, each made while near the view).
      QVariantList groups;
      groups.reserve((group.parts.size() + chunk_size_ - 1) / chunk_size_);
      for (qsizetype start = 0; start < group.parts.size(); start += chunk_size_)
        groups.push_back(
            group_value(group.parts, start, std::min(group.parts.size(), start + chunk_size_)));
      replace_values(groups);
      grouped_starts_.clear();
      return;
    }
    parts.reserve(group.parts.size());
    for (const MessagePart& part : group.parts)
      parts.push_back(QVariant::fromValue(part));
  } else if (row.metaType() == QMetaType::fromType<ChatMessageRow>()) {
    const auto& message = *static_cast<const ChatMessageRow*>(row.constData());
    if (message.parts_partial && chunk_size_ > 0 && row_limit_ < 0) {
      // The same saved answer again: its staging goes on (or stays made).
      if (staging_ != nullptr &&
          (staging_->source.isSharedWith(message.text) || staging_->source == message.text))
        return;
      stop_staging();
      staging_ = std::make_unique<Staging>();
      staging_->source = message.text;
      staging_->text = message.text_utf8();
      staging_->held = message.markdown.held;
      // The whole answer's parts reckoned from its end's: as many a byte.
      const qsizetype tail_bytes = std::max<qsizetype>(message.partial_bytes, 1);
      staging_->near_chunk = chunk_size_;
      staging_->chunk = staging_chunk(
          qsizetype(double(message.parts.size()) * double(staging_->text.size()) / tail_bytes),
          chunk_size_);
      show_from_end(message.parts, 0);
      Q_EMIT staging_changed();
      return;
    }
    stop_staging();
    const QList<PartGroup>& groups = message.grouped.groups;
    if (!groups.isEmpty() && chunk_size_ == message.grouped.chunk && row_limit_ < 0) {
      // A streamed answer's groups as its row holds them: a group it kept is the same list.
      std::vector<qsizetype> starts;
      starts.reserve(std::size_t(groups.size()));
      qsizetype count = 0;
      for (const PartGroup& group : groups) {
        starts.push_back(count);
        count += group.parts.size();
      }
      regroup(
          starts, [&](std::size_t n) { return QVariant::fromValue(groups[qsizetype(n)]); },
          [&](std::size_t n, const PartGroup& old) {
            const PartGroup& group = groups[qsizetype(n)];
            return old.parts.isSharedWith(group.parts) || (old.parts.size() == group.parts.size() &&
                                                           same_group_parts(group.parts, 0, old));
          });
      piece_placed_ = true;
      return;
    }
    // The view's copy of a streamed answer holds its parts in its groups only.
    QList<MessagePart> joined;
    if (message.grouped.lean) {
      joined.reserve(message.grouped.parts);
      for (const PartGroup& group : groups)
        joined.append(group.parts);
    }
    const QList<MessagePart>& all = message.grouped.lean ? joined : message.parts;
    if (chunk_size_ > 0) {
      regroup(all);
      return;
    }
    parts.reserve(all.size());
    for (const MessagePart& part : all)
      parts.push_back(QVariant::fromValue(part));
  }
  replace_values(parts);
  grouped_starts_.clear();
}

void RecordRows::regroup(const QList<MessagePart>& parts) {
  const std::vector<qsizetype> starts = streamed_group_starts(parts.size(), chunk_size_);
  const auto end_of = [&](std::size_t group) {
    return group + 1 < starts.size() ? starts[group + 1] : parts.size();
  };
  regroup(
      starts, [&](std::size_t group) { return group_value(parts, starts[group], end_of(group)); },
      [&](std::size_t group, const PartGroup& old) {
        return old.parts.size() == end_of(group) - starts[group] &&
               same_group_parts(parts, starts[group], old);
      });
}

void RecordRows::regroup(const std::vector<qsizetype>& starts,
                         const std::function<QVariant(std::size_t)>& made,
                         const std::function<bool(std::size_t, const PartGroup&)>& same) {
  const std::vector<qsizetype> old = std::move(grouped_starts_);
  grouped_starts_ = starts;
  if (row_limit_ >= 0 || qsizetype(old.size()) != values_.size()) {
    // The values were not made from these groups: all are set anew.
    QVariantList values;
    values.reserve(qsizetype(starts.size()));
    for (std::size_t group = 0; group < starts.size(); ++group)
      values.push_back(made(group));
    replace_values(values);
    return;
  }
  // A streamed answer sets a new row for every piece, and only its last groups change, or a few
  // far above merge into one: a group that starts where one started stays its row (its value
  // kept while its parts are the same), the rows of the starts that went are removed and those
  // of the new ones inserted.
  const qsizetype old_count = values_.size();
  qsizetype at = 0;
  std::size_t o = 0;
  std::size_t n = 0;
  while (o < old.size() || n < starts.size()) {
    if (n == starts.size() || (o < old.size() && old[o] < starts[n])) {
      std::size_t gone = o + 1;
      while (gone < old.size() && (n == starts.size() || old[gone] < starts[n]))
        ++gone;
      const auto removed = qsizetype(gone - o);
      beginRemoveRows({}, int(at), int(at + removed - 1));
      values_.remove(at, removed);
      endRemoveRows();
      o = gone;
    } else if (o == old.size() || starts[n] < old[o]) {
      std::size_t come = n + 1;
      while (come < starts.size() && (o == old.size() || starts[come] < old[o]))
        ++come;
      QVariantList values;
      values.reserve(qsizetype(come - n));
      for (std::size_t group = n; group < come; ++group)
        values.push_back(made(group));
      const auto added = qsizetype(come - n);
      beginInsertRows({}, int(at), int(at + added - 1));
      values_ = values_.first(at) + values + values_.sliced(at);
      endInsertRows();
      at += added;
      n = come;
    } else {
      const PartGroup* held = held_group(values_[at]);
      if (held == nullptr || !same(n, *held)) {
        values_[at] = made(n);
        Q_EMIT dataChanged(index(int(at)), index(int(at)));
      }
      ++at;
      ++o;
      ++n;
    }
  }
  Q_EMIT values_changed();
  if (values_.size() != old_count) Q_EMIT count_changed();
}

void RecordRows::set_chunk_size(int size) {
  if (size == chunk_size_) return;
  chunk_size_ = size;
  stop_staging();
  grouped_starts_.clear();
  Q_EMIT chunk_size_changed();
  if (parts_of_.isValid()) set_parts_of(parts_of_);
}

void RecordRows::set_values(const QVariantList& values) {
  stop_staging();
  grouped_starts_.clear();
  replace_values(values);
}

void RecordRows::replace_values(const QVariantList& values) {
  const qsizetype old_count = values_.size();
  const qsizetype new_count = values.size();
  const qsizetype old_rows = shown(old_count);
  const qsizetype new_rows = shown(new_count);
  const qsizetype common = std::min(old_rows, new_rows);
  // The rows both lists have: only those that differ are announced.
  for (qsizetype i = 0; i < common; ++i) {
    if (values_[i] == values[i]) continue;
    values_[i] = values[i];
    const QModelIndex at = index(static_cast<int>(i));
    Q_EMIT dataChanged(at, at);
  }
  if (new_rows > old_rows) {
    beginInsertRows({}, static_cast<int>(old_rows), static_cast<int>(new_rows - 1));
    values_ = values;
    endInsertRows();
  } else if (new_rows < old_rows) {
    beginRemoveRows({}, static_cast<int>(new_rows), static_cast<int>(old_rows - 1));
    values_ = values;
    endRemoveRows();
  } else {
    values_ = values;
  }
  Q_EMIT values_changed();
  if (new_count != old_count) Q_EMIT count_changed();
}

void RecordRows::set_row_limit(int limit) {
  if (limit < 0) limit = -1;
  if (limit == row_limit_) return;
  const qsizetype old_rows = shown(values_.size());
  const qsizetype new_rows = shown(values_.size(), limit);
  // The rows are in `values_` already: only the limit moves, between the announcements.
  if (new_rows > old_rows) {
    beginInsertRows({}, static_cast<int>(old_rows), static_cast<int>(new_rows - 1));
    row_limit_ = limit;
    endInsertRows();
  } else if (new_rows < old_rows) {
    beginRemoveRows({}, static_cast<int>(new_rows), static_cast<int>(old_rows - 1));
    row_limit_ = limit;
    endRemoveRows();
  } else {
    row_limit_ = limit;
  }
  Q_EMIT row_limit_changed();
}

QVariant RecordRows::get(int row) const {
  if (row < 0 || row >= values_.size()) return {};
  return values_[row];
}

int RecordRows::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(shown(values_.size()));
}

QVariant RecordRows::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= shown(values_.size()) || role != Qt::UserRole + 1) {
    return {};
  }
  return values_[index.row()];
}

QHash<int, QByteArray> RecordRows::roleNames() const {
  return {{Qt::UserRole + 1, QByteArrayLiteral("record")}};
}

namespace {

// A part's kind: a message part's, or the `kind` of a plain object standing for one; -1 for none
// or a kind that is not a whole number.
int part_kind(const QVariant& part) {
  if (part.metaType() == QMetaType::fromType<MessagePart>())
    return static_cast<const MessagePart*>(part.constData())->kind;
  double kind = -1;
  if (part.metaType() == QMetaType::fromType<QJSValue>()) {
    const QJSValue value = part.value<QJSValue>();
    if (!value.isObject()) return -1;
    const QJSValue found = value.property(QStringLiteral("kind"));
    if (!found.isNumber()) return -1;
    kind = found.toNumber();
  } else if (part.canConvert<QVariantMap>()) {
    const QVariant found = part.toMap().value(QStringLiteral("kind"));
    if (!found.isValid()) return -1;
    kind = found.toDouble();
  } else {
    return -1;
  }
  return std::abs(kind - std::round(kind)) < 0.000001 ? int(std::round(kind)) : -1;
}

}  // namespace

PartBlock::PartBlock(QQuickItem* parent) : QQuickItem(parent) {}

PartBlock::~PartBlock() {
  // Handed on, or let go with this item (a block the spare blocks own is not its child).
  drop_block();
}

double PartBlock::space_above() const {
  if (part_.metaType() == QMetaType::fromType<MessagePart>())
    return static_cast<const MessagePart*>(part_.constData())->space_above;
  return part_.isValid() ? ChatRecords().part(part_.toMap()).space_above : 0.0;
}

double PartBlock::block_number(const char* name) const {
  return block_ ? block_->property(name).toDouble() : 0.0;
}

QVariant PartBlock::block_part() const {
  if (part_.metaType() == QMetaType::fromType<MessagePart>()) return part_;
  const QVariant fields = part_.metaType() == QMetaType::fromType<QJSValue>()
                              ? part_.value<QJSValue>().toVariant()
                              : part_;
  return QVariant::fromValue(ChatRecords().part(fields.toMap()));
}

void PartBlock::forward_notify(QQuickItem* item, const char* name, const char* signal) {
  const QMetaObject* meta = item->metaObject();
  const int index = meta->indexOfProperty(name);
  if (index < 0) return;
  const QMetaMethod notify = meta->property(index).notifySignal();
  const int own = metaObject()->indexOfSignal(signal);
  if (notify.isValid() && own >= 0) connect(item, notify, this, metaObject()->method(own));
}

void PartBlock::set_part(const QVariant& part) {
  if (part == part_ && part.metaType() == part_.metaType()) return;
  part_ = part;
  Q_EMIT part_changed();
  update_block();
}

void PartBlock::set_measures_widths(bool measures) {
  if (measures == measures_widths_) return;
  measures_widths_ = measures;
  Q_EMIT measures_widths_changed();
  if (block_ && block_->metaObject()->indexOfProperty("measures_widths") >= 0)
    block_->setProperty("measures_widths", measures_widths_);
}

void PartBlock::set_block_top(double top) {
  if (top == block_top_) return;
  block_top_ = top;
  Q_EMIT block_top_changed();
  if (block_) block_->setY(block_top_);
}

void PartBlock::componentComplete() {
  QQuickItem::componentComplete();
  update_block();
}

void PartBlock::geometryChange(const QRectF& now, const QRectF& before) {
  QQuickItem::geometryChange(now, before);
  if (block_ && now.width() != before.width()) block_->setWidth(now.width());
}

namespace {

// The block components of one engine, compiled once: kept by the engine, found by name.
class PartBlockComponents final : public QObject {
 public:
  explicit PartBlockComponents(QQmlEngine* engine) : QObject(engine) {
    setObjectName(QStringLiteral("part_block_components"));
  }
  std::array<QPointer<QQmlComponent>, 6> components;
  std::array<bool, 6> made{};
};

}  // namespace

namespace {

// The blocks let go in one window, waiting for a new row of their kind: a child of the window,
// so they go before the engine that made them.
class SpareBlocks final : public QObject {
 public:
  explicit SpareBlocks(QObject* window) : QObject(window) {
    setObjectName(QStringLiteral("spare_part_blocks"));
  }
  // Enough for the rows of a few groups let go while as many are made.
  static constexpr std::size_t kept = 48;
  std::array<std::vector<QPointer<QQuickItem>>, 6> blocks;

  static bool keeps(int kind) { return kind >= 0 && kind < 6; }
  // The spare blocks of the window `engine` draws, made on first use (null without a window:
  // one being closed hands none on).
  static SpareBlocks* of(QQmlEngine* engine) {
    UiWindow* window = engine != nullptr ? UiWindow::of(engine) : nullptr;
    if (window == nullptr) return nullptr;
    QQuickWindow& quick = window->quick_window();
    auto* spares = static_cast<SpareBlocks*>(
        quick.findChild<QObject*>(QStringLiteral("spare_part_blocks"), Qt::FindDirectChildrenOnly));
    return spares != nullptr ? spares : new SpareBlocks(&quick);
  }
  QQuickItem* take(int kind) {
    auto& spare = blocks[std::size_t(kind)];
    while (!spare.empty()) {
      QPointer<QQuickItem> item = spare.back();
      spare.pop_back();
      if (item) return item;
    }
    return nullptr;
  }
};

}  // namespace

bool PartBlock::park_block() {
  if (!block_ || !SpareBlocks::keeps(block_kind_)) return false;
  SpareBlocks* spares = SpareBlocks::of(block_engine_);
  if (spares == nullptr) return false;
  auto& spare = spares->blocks[std::size_t(block_kind_)];
  if (spare.size() >= SpareBlocks::kept) return false;
  QQuickItem* item = block_;
  // Only a block made to be handed on (owned by the spare blocks) is alive: a row's own block is
  // marked as going with it.
  if (item->parent() != spares) return false;
  QObject::disconnect(item, nullptr, this, nullptr);
  item->setParentItem(nullptr);
  spare.push_back(item);
  block_ = nullptr;
  return true;
}

QQmlComponent* PartBlock::component_for(int kind) const {
  static constexpr const char* files[] = {"ParagraphBlock.qml", "HeadingBlock.qml",
                                          "PartCodeBlock.qml",  "QuoteBlock.qml",
                                          "RuleBlock.qml",      "ListItemBlock.qml"};
  if (kind < 0 || kind >= int(std::size(files))) return nullptr;
  QQmlContext* context = qmlContext(this);
  QQmlEngine* engine = context != nullptr ? context->engine() : nullptr;
  if (engine == nullptr) return nullptr;
  // Only this file names an engine's child so.
  auto* kept = static_cast<PartBlockComponents*>(engine->findChild<QObject*>(
      QStringLiteral("part_block_components"), Qt::FindDirectChildrenOnly));
  if (kept == nullptr) kept = new PartBlockComponents(engine);
  const auto at = std::size_t(kind);
  if (!kept->made[at]) {
    kept->made[at] = true;
    // The module's markup folder (the one UiWindow loads from).
    const QUrl url(QStringLiteral("qrc:/qt/qml/Corvella/Pane/") + QString::fromLatin1(files[at]));
    auto* component = new QQmlComponent(engine, url, QQmlComponent::PreferSynchronous, kept);
    if (component->isError()) {
      qWarning().noquote() << component->errorString();
      delete component;
    } else {
      kept->components[at] = component;
    }
  }
  return kept->components[at];
}

void PartBlock::drop_block() {
  block_component_ = nullptr;
  if (park_block()) return;
  if (!block_) return;
  QQuickItem* old = block_;
  block_ = nullptr;
  old->setParentItem(nullptr);
  old->setVisible(false);
  old->deleteLater();
}

void PartBlock::update_block() {
  if (!isComponentComplete()) return;
  QQmlComponent* component = component_for(part_kind(part_));
  if (block_ && component == block_component_) {
    block_->setProperty("part", block_part());
    return;
  }
  const bool had_block = block_ != nullptr;
  drop_block();
  const int kind = part_kind(part_);
  QQmlContext* context = qmlContext(this);
  QQmlEngine* engine = context != nullptr ? context->engine() : nullptr;
  // A block of a kind that may be handed on is made in the engine's own context, which outlives
  // every row.
  const bool keepable = SpareBlocks::keeps(kind) && engine != nullptr;
  if (component != nullptr && keepable) {
    if (SpareBlocks* spares = SpareBlocks::of(engine)) {
      if (QQuickItem* spare = spares->take(kind)) {
        spare->setParentItem(this);
        spare->setY(block_top_);
        // Its width before its part: the new text is laid out once, at the row's width.
        spare->setWidth(width());
        if (spare->metaObject()->indexOfProperty("measures_widths") >= 0)
          spare->setProperty("measures_widths", measures_widths_);
        spare->setProperty("part", block_part());
        // A code box starts at its text's top, wherever the one before had scrolled to.
        if (auto* view = spare->findChild<QQuickItem*>(QStringLiteral("code_view"))) {
          view->setProperty("contentX", 0.0);
          view->setProperty("contentY", 0.0);
        }
        adopt_block(spare, component, kind, engine);
        return;
      }
    }
  }
  SpareBlocks* spares = keepable ? SpareBlocks::of(engine) : nullptr;
  if (spares != nullptr) context = engine->rootContext();
  QObject* object =
      component != nullptr && context != nullptr ? component->beginCreate(context) : nullptr;
  auto* item = qobject_cast<QQuickItem*>(object);
  if (item == nullptr) {
    if (object != nullptr) {
      component->completeCreate();
      delete object;
    }
    if (had_block) {
      Q_EMIT block_changed();
      Q_EMIT block_height_changed();
      Q_EMIT block_widths_changed();
    }
    return;
  }
  QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
  // A block that may be handed on is owned by the spare blocks, not by this row: a row let go
  // marks every object it owns as going (their bindings and notifications end at once).
  item->setParent(spares != nullptr ? static_cast<QObject*>(spares) : this);
  item->setParentItem(this);
  item->setY(block_top_);
  item->setWidth(width());
  QVariantMap initial{{QStringLiteral("part"), block_part()}};
  if (item->metaObject()->indexOfProperty("measures_widths") >= 0)
    initial.insert(QStringLiteral("measures_widths"), measures_widths_);
  component->setInitialProperties(item, initial);
  component->completeCreate();
  adopt_block(item, component, kind, engine);
}

void PartBlock::adopt_block(QQuickItem* item, QQmlComponent* component, int kind,
                            QQmlEngine* engine) {
  connect(item, SIGNAL(link_activated(QString)), this, SIGNAL(link_activated(QString)));
  forward_notify(item, "block_height", "block_height_changed()");
  forward_notify(item, "min_width", "block_widths_changed()");
  forward_notify(item, "preferred_width", "block_widths_changed()");
  block_ = item;
  block_component_ = component;
  block_kind_ = kind;
  block_engine_ = engine;
  Q_EMIT block_changed();
  Q_EMIT block_height_changed();
  Q_EMIT block_widths_changed();
}

ChatMessageRow ChatRecords::row(const QVariantMap& fields) const {
  ChatMessageRow row = record_from_fields<ChatMessageRow>(fields);
  if (const auto parts = fields.constFind(QStringLiteral("parts")); parts != fields.constEnd()) {
    row.parts = chat_records_of<MessagePart>(
        *parts, [this](const QVariantMap& entry) { return part(entry); });
  }
  if (const auto files = fields.constFind(QStringLiteral("files")); files != fields.constEnd()) {
    row.files = chat_records_of<AttachmentChip>(
        *files, [this](const QVariantMap& entry) { return file(entry); });
  }
  return row;
}

void ChatRecords::update_groups(QQuickItem* column, double offset, double top,
                                double bottom) const {
  // A range whose top has passed its bottom is one the view has moved only one end of (it sets
  // them one at a time): it waits for the other, else every group would be let go meanwhile.
  if (column == nullptr || top > bottom) return;
  const QList<QQuickItem*> children = column->childItems();
  // The groups' repeater stands after the groups it made.
  for (auto at = children.rbegin(); at != children.rend(); ++at) {
    if (qstrcmp((*at)->metaObject()->className(), "QQuickRepeater") != 0) continue;
    auto* groups = qobject_cast<RecordRows*>(qvariant_cast<QObject*>((*at)->property("model")));
    if (groups != nullptr && !groups->take_range(column, offset, top, bottom)) return;
    break;
  }
  look_at_groups(children, offset, top, bottom);
}

ChatMessageRow ChatRecords::row_of(const QVariant& row) const {
  if (row.metaType() == QMetaType::fromType<ChatMessageRow>()) return row.value<ChatMessageRow>();
  const QVariant fields =
      row.metaType() == QMetaType::fromType<QJSValue>() ? row.value<QJSValue>().toVariant() : row;
  return fields.canConvert<QVariantMap>() ? this->row(fields.toMap()) : ChatMessageRow{};
}

namespace {

// The record `row` holds, not copied where it holds one typed; else the one `records` reads
// from its fields, kept in `made`.
const ChatMessageRow& held_row(const ChatRecords& records, const QVariant& row,
                               ChatMessageRow& made) {
  if (row.metaType() == QMetaType::fromType<ChatMessageRow>())
    return *static_cast<const ChatMessageRow*>(row.constData());
  made = records.row_of(row);
  return made;
}

}  // namespace

int ChatRecords::row_kinds(const QVariant& row) const {
  if (!row.isValid() || row.isNull()) return 0;
  ChatMessageRow made;
  const ChatMessageRow& r = held_row(*this, row, made);
  const bool line = r.tool_id != 0 || r.thinking;
  const bool message = !r.thinking && !r.summary && !r.notice && r.tool_id == 0;
  const qsizetype parts = r.part_count();
  const qsizetype chars = r.text_chars();
  return (r.summary ? 1 : 0) | (r.notice ? 2 : 0) | (line ? 4 : 0) | (message ? 8 : 0) |
         (parts > 0 ? 16 : 0) | (chars > 0 ? 32 : 0) | (!r.files.isEmpty() ? 64 : 0) |
         (parts > 16 || r.parts_partial ? 128 : 0) |
         (message && parts == 0 && chars > banded_text_chars ? 256 : 0);
}

double ChatRecords::estimated_row_height(const QVariant& row, double width) const {
  if (!row.isValid() || row.isNull()) return 0;
  ChatMessageRow made;
  const ChatMessageRow& held = held_row(*this, row, made);
  // A user's message without files is measured: it is most of a chat's rows. A very long one
  // is estimated, as an answer is: laying it out here would cost what making it does.
  const bool plain_message = held.from_user && held.part_count() == 0 && held.files.isEmpty() &&
                             !held.text.isEmpty() && held.text.size() <= 4096 && !held.notice &&
                             !held.summary && held.tool_id == 0 && !held.thinking;
  if (plain_message && width > 0) return plain_message_height(held.text, width);
  const qsizetype chars = held.text_chars();
  const double lines = std::max(1.0, std::ceil(double(chars) * 7 / std::max(width - 96, 40.0)));
  return lines * 18 + 45;
}

QString ChatRecords::rich_text_of(const QVariant& part) const {
  if (part.metaType() == QMetaType::fromType<MessagePart>())
    return static_cast<const MessagePart*>(part.constData())->rich_text;
  const QVariant fields = part.metaType() == QMetaType::fromType<QJSValue>()
                              ? part.value<QJSValue>().toVariant()
                              : part;
  return fields.toMap().value(QStringLiteral("rich_text")).toString();
}

MessagePart ChatRecords::part(const QVariantMap& fields) const {
  return record_from_fields<MessagePart>(fields);
}

AttachmentChip ChatRecords::file(const QVariantMap& fields) const {
  // The message's names of the chip's fields.
  QVariantMap named = fields;
  const std::pair<const char*, const char*> renames[] = {{"details", "detail"},
                                                         {"name", "stem"},
                                                         {"rejected", "error"},
                                                         {"has_preview", "has_thumbnail"}};
  for (const auto& [from, to] : renames) {
    const auto found = fields.constFind(QString::fromLatin1(from));
    if (found != fields.constEnd()) named.insert(QString::fromLatin1(to), *found);
  }
  named.remove(QStringLiteral("preview"));
  named.remove(QStringLiteral("thumbnail"));
  AttachmentChip chip = record_from_fields<AttachmentChip>(named);
  if (const auto preview = fields.constFind(QStringLiteral("preview"));
      preview != fields.constEnd()) {
    if (preview->metaType() == QMetaType::fromType<QImage>())
      chip.thumbnail = preview->value<QImage>();
    else
      chip.thumbnail = icon_image(preview->toString(), QSize(64, 64));
  }
  return chip;
}

void ChatRecords::toggle_line(QObject* rows, int index) const {
  if (auto* messages = dynamic_cast<ChatMessages*>(rows)) pane_ui::toggle_line(messages, index);
}

QObject* ChatRecords::rows(const QVariantList& rows) const {
  std::vector<ChatMessageRow> records;
  records.reserve(static_cast<std::size_t>(rows.size()));
  for (const QVariant& entry : rows) {
    if (entry.metaType() == QMetaType::fromType<ChatMessageRow>())
      records.push_back(entry.value<ChatMessageRow>());
    else
      records.push_back(row(entry.toMap()));
  }
  return script_owned_model(std::move(records));
}

QObject* ChatRecords::chip_rows(const QVariantList& rows) const {
  return script_owned_model_of<ComposerChipRow>(rows);
}

QObject* ChatRecords::menu_items(const QVariantList& items) const {
  return script_owned_model_of<ComposerMenuItem>(items);
}

QObject* ChatRecords::file_rows(const QVariantList& files) const {
  std::vector<AttachmentChip> records;
  for (const QVariant& entry : files)
    records.push_back(file(entry.toMap()));
  return script_owned_model(std::move(records));
}

int ChatRecords::part_count(const QVariant& group) const {
  if (group.metaType() == QMetaType::fromType<PartGroup>())
    return int(static_cast<const PartGroup*>(group.constData())->parts.size());
  return 0;
}

double ChatRecords::estimated_height(const QVariant& parts, double width) const {
  const double line_chars = std::max(width, 40.0) / 7;
  double height = 0;
  const auto add = [&](const MessagePart& part) {
    const double lines = std::max(1.0, std::ceil(double(part.text.size()) / line_chars));
    height += part.space_above + lines * 18;
  };
  if (parts.metaType() == QMetaType::fromType<PartGroup>()) {
    for (const MessagePart& part : static_cast<const PartGroup*>(parts.constData())->parts)
      add(part);
    return height;
  }
  const QVariantList list = parts.metaType() == QMetaType::fromType<QJSValue>()
                                ? parts.value<QJSValue>().toVariant().toList()
                                : parts.toList();
  for (const QVariant& value : list) {
    if (value.metaType() == QMetaType::fromType<MessagePart>())
      add(*static_cast<const MessagePart*>(value.constData()));
  }
  return height;
}

QString ChatRecords::isolated(const QString& title) const {
  QString out;
  out.reserve(title.size() + 2);
  out += QChar(0x2068);
  for (const QChar c : title) {
    const char16_t u = c.unicode();
    if ((u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069)) continue;
    out += c;
  }
  out += QChar(0x2069);
  return out;
}

ChatMessageRow ChatRecords::answer(const QString& markdown) const {
  return answer_row(markdown);
}

ChatMessageRow answer_row(const QString& markdown) {
  const std::string text = markdown.toStdString();
  return words_row(false, text);
}

void ComposerBoxTexts::set_message_text(const QString& text) {
  if (text == message_text_) return;
  message_text_ = text;
  Q_EMIT message_text_changed();
}

void ComposerBoxTexts::set_known_text(const QString& text) {
  if (text == known_text_) return;
  known_text_ = text;
  Q_EMIT known_text_changed();
}

void ComposerChipKey::set_texts(ComposerBoxTexts* texts) {
  if (texts == texts_) return;
  disconnect(texts_changed_);
  texts_ = texts;
  if (texts != nullptr)
    texts_changed_ = connect(texts, &ComposerBoxTexts::message_text_changed, this,
                             &ComposerChipKey::key_changed);
  Q_EMIT key_changed();
}

void ComposerChipKey::set_width(double width) {
  if (width == width_) return;
  width_ = width;
  Q_EMIT key_changed();
}

void ComposerChipKey::set_position(int position) {
  if (position == position_) return;
  position_ = position;
  Q_EMIT key_changed();
}

QString ComposerChipKey::key() const {
  const QString text = texts_ ? texts_->message_text() : QString();
  return text + u'|' + QJSPrimitiveValue(width_).toString() + u'|' + QString::number(position_);
}

}  // namespace pane_ui
