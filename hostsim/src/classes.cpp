// The automation classes of the simulated program, one table per class: adding a member is one
// entry (name, parameters, the read or method, and for writable properties the written type and
// the write). Handlers work on the call's Target and answer through the Call.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "hostsim/pptx.h"
#include "members.h"
#include "paste.h"
#include "pptx_source.h"
#include "screen.h"
#include "shape_refs.h"

namespace hostsim::detail {

using oleauto::ComPtr;
using oleauto::Variant;

// Builds the member tables through which automation calls reach the simulated presentation, with
// the shape geometry, copying, deletion, slide insertion and saving behind them. A handler takes
// its arguments and Target from the Call, works on the model, and answers a plain value or a
// further object: a new Target paired with a class from classes(). Reads on shapes mostly answer
// for the first shape of the Target, while writes go over all of them. Model edits go through
// set_field or host.assign, or are made directly and followed by host.changed with a function that
// reverses them. The tables are built on the first call of classes(), which then gives each one a
// serial number through finish_class.
void finish_class(ClassDef& cls, std::uint32_t serial);

// ---- table entries ----

Member prop(std::string name, Handler get) {
  // A read-only property: the write handler and written type stay as a default Member has them.
  Member m;
  m.name = std::move(name);
  m.get = std::move(get);
  return m;
}

// A property that can be written. The write handler finds the new value through the Call's value
// functions, and put_type is the type the table declares for it. Parameters matter just for an
// indexed property such as Adjustments.Item, where the read and the write take the same index.
Member prop(std::string name, Handler get, VARTYPE put_type, Handler put,
            std::vector<Param> params) {
  Member m;
  m.name = std::move(name);
  m.get = std::move(get);
  m.put_type = put_type;
  m.put = std::move(put);
  m.params = std::move(params);
  return m;
}

// A read that takes arguments, such as Item(Index). It differs from a method in that the method
// flag stays unset, and from a writable property in that no write handler is given.
Member indexed(std::string name, std::vector<Param> params, Handler get) {
  Member m;
  m.name = std::move(name);
  m.params = std::move(params);
  m.get = std::move(get);
  return m;
}

// The action is stored in the same field as a property's read, so the method flag is what tells
// the two apart.
Member method(std::string name, std::vector<Param> params, Handler run) {
  Member m;
  m.name = std::move(name);
  m.method = true;
  m.params = std::move(params);
  m.get = std::move(run);
  return m;
}

// The last field says whether a caller may leave the argument out; here it must be given, so
// handlers read it without asking first.
Param arg(std::string name, VARTYPE type) {
  return {std::move(name), type, false};
}
// A handler has to ask c.has(i) before it reads such an argument and choose its own default, as
// AddTable does for its position and size.
Param optional(std::string name, VARTYPE type) {
  return {std::move(name), type, true};
}

namespace {

// ---- shapes ----

std::vector<std::shared_ptr<Shape>>& container_of(Shape& shape) {
  // The result is a reference to the group's or slide's own list, so erasing from it or inserting
  // into it changes the model. A shape outside a group must still have a living slide, because the
  // weak link is followed without a test.
  if (auto parent = shape.parent_group.lock()) return parent->group_items;
  return shape.slide.lock()->shapes;
}

// Marks a shape with everything inside it, because objects handed out earlier may refer to a
// member or a table cell rather than to the shape itself. Passing false brings all of them back
// when a deletion is undone. An item deleted on its own before has already left group_items, so
// undoing the group's deletion does not revive it.
void mark_deleted(Shape& shape, bool deleted) {
  shape.deleted = deleted;
  for (auto& item : shape.group_items)
    mark_deleted(*item, deleted);
  if (shape.table) {
    for (auto& cell : shape.table->cells)
      cell->deleted = deleted;
  }
}

// Moves a shape (and a group's items) by an offset.
void move_by(Call& c, const std::shared_ptr<Shape>& shape, float dx, float dy) {
  // An axis without an offset writes nothing, so a purely horizontal move leaves top untouched.
  if (dx != 0) set_field(c, shape, shape->left, shape->left + dx);
  if (dy != 0) set_field(c, shape, shape->top, shape->top + dy);
  // Members hold their boxes in the same coordinates as the group's box, not relative to it, so
  // they must take the same offset to stay in place inside the group.
  for (auto& item : shape->group_items)
    move_by(c, item, dx, dy);
}

// Scales a group's items about the group's top-left corner.
void scale_items(Call& c, const Shape& group, float sx, float sy) {
  for (auto& item : group.group_items) {
    // The distance from the group's left edge is scaled, not the coordinate itself. With the group
    // at 100, an item at 150 and sx = 2, the item goes to 100 + 50 * 2 = 200, and a width of 40
    // becomes 80.
    set_field(c, item, item->left, group.left + (item->left - group.left) * sx);
    set_field(c, item, item->top, group.top + (item->top - group.top) * sy);
    set_field(c, item, item->width, item->width * sx);
    set_field(c, item, item->height, item->height * sy);
    scale_items(c, *item, sx, sy);
  }
}

// Changes a size with the top-left corner held still. The factors come from the old size, so they
// must be taken before the new one is written: a group 200 wide that is set to 300 scales its
// items by 1.5. A side of length 0 has no ratio and takes the factor 1, which also avoids a
// division by zero.
void resize(Call& c, const std::shared_ptr<Shape>& shape, float width, float height) {
  float sx = shape->width != 0 ? width / shape->width : 1;
  float sy = shape->height != 0 ? height / shape->height : 1;
  if (shape->is_group()) scale_items(c, *shape, sx, sy);
  set_field(c, shape, shape->width, width);
  set_field(c, shape, shape->height, height);
}

// Makes a read handler for a float member of Shape that answers the first shape's stored value.
// Left and Top do not use it, since they answer a position on the slide, which differs from the
// stored one inside a turned or flipped group.
Handler get_r4(float Shape::*field) {
  return [field](Call& c) { return c.answer_r4(first(c).*field); };
}

// The program's range for shape geometry: positions within +-169,056 points, sizes 0 to
// 169,056 points, rotations within +-3,600 degrees. NaN and infinities are outside it.
constexpr float max_position = 169056;
constexpr float max_size = 169056;
constexpr float max_rotation = 3600;

// Both comparisons must hold for a value to pass. NaN compares false with everything, so it is
// refused without a test of its own; the same form serves in valid_size.
bool valid_position(float v) {
  return v >= -max_position && v <= max_position;
}
bool valid_size(float v) {
  return v >= 0 && v <= max_size;
}

bool valid_box(const ShapeSpec& spec) {
  return valid_position(spec.left) && valid_position(spec.top) && valid_size(spec.width) &&
         valid_size(spec.height);
}

HRESULT out_of_range(Call& c) {
  return c.fail(E_INVALIDARG, "The specified value is out of range.");
}

// How a group places its members: its box's centre and the linear part of its turn and flips
// (flipped first, then turned clockwise about the centre, y running down), which map a point of
// its own frame (the members' boxes as the model holds them) onto its parent's.
struct GroupTurn {
  double cx = 0, cy = 0;
  // Rows give the new x and y: x' = m[0][0] * dx + m[0][1] * dy, and y' = m[1][0] * dx + m[1][1] *
  // dy, with dx and dy measured from the centre.
  double m[2][2] = {{1, 0}, {0, 1}};
  // The centre plays no part, because a linear part that changes nothing leaves a point where it
  // is whatever the centre. The comparison is exact and depends on turn_of rounding quarter turns.
  bool identity() const { return m[0][0] == 1 && m[0][1] == 0 && m[1][0] == 0 && m[1][1] == 1; }
};

GroupTurn turn_of(const Shape& group) {
  GroupTurn t;
  t.cx = group.left + group.width / 2.0;
  t.cy = group.top + group.height / 2.0;
  // A flip is a factor of -1 on one axis. It multiplies a whole column of the matrix below, which
  // is what makes it act before the turn.
  const double fx = group.flip_horizontal ? -1 : 1, fy = group.flip_vertical ? -1 : 1;
  const double r = group.rotation * 3.14159265358979323846 / 180;
  double cs = std::cos(r), sn = std::sin(r);
  // Quarter turns exactly, so that an unturned frame maps onto itself to the last bit.
  if (std::fmod(group.rotation, 90.0f) == 0) {
    // The cosine of 90 degrees computed from a rounded pi is a tiny number, not 0. Rounding leaves
    // exactly -1, 0 or 1, the values identity() can compare against.
    cs = std::round(cs);
    sn = std::round(sn);
  }
  // With a rotation of 90 and no flips, cs = 0 and sn = 1, so the matrix is {0, -1; 1, 0}. A point
  // 10 to the right of the centre (10, 0) lands at (0, 10), which is below it because y runs down:
  // a clockwise turn.
  t.m[0][0] = cs * fx;
  t.m[0][1] = -sn * fy;
  t.m[1][0] = sn * fx;
  t.m[1][1] = cs * fy;
  return t;
}

// The linear part of every turn around a shape, from its own frame onto the slide's.
std::array<double, 4> turn_onto_slide(const Shape& shape) {
  // For a shape that is in no group the loop does not run and the result is the identity. The
  // shape's own rotation is not part of the result, just those of the groups around it.
  std::array<double, 4> m = {1, 0, 0, 1};
  for (auto g = shape.parent_group.lock(); g; g = g->parent_group.lock()) {
    const GroupTurn t = turn_of(*g);
    // The walk goes from the innermost group outwards, so each further group's matrix is
    // multiplied on the left: the inner turn acts first. Swapping the factors would give wrong
    // results as soon as a flip meets a turn.
    m = {t.m[0][0] * m[0] + t.m[0][1] * m[2], t.m[0][0] * m[1] + t.m[0][1] * m[3],
         t.m[1][0] * m[0] + t.m[1][1] * m[2], t.m[1][0] * m[1] + t.m[1][1] * m[3]};
  }
  return m;
}

// Where a shape's box stands on the slide: its centre carried through every group around it,
// the box its own size about that centre (as the program answers a member's Left and Top).
std::pair<double, double> placed_corner(const Shape& shape) {
  // The centre is followed rather than the corner, because the box keeps its own size and upright
  // stand while its centre is carried around.
  double x = shape.left + shape.width / 2.0, y = shape.top + shape.height / 2.0;
  for (auto g = shape.parent_group.lock(); g; g = g->parent_group.lock()) {
    const GroupTurn t = turn_of(*g);
    // Skipping a group that does not turn keeps x and y free of the rounding that subtracting and
    // adding the centre could bring in.
    if (t.identity()) continue;
    const double dx = x - t.cx, dy = y - t.cy;
    // Take a group of 200 by 100 at (0, 0), turned by 90, and an item of 20 by 10 at (140, 45).
    // The item's centre is (150, 50), so dx = 50 and dy = 0 from the group's centre (100, 50). The
    // centre lands at (100, 100), and the corner answered is (90, 95).
    x = t.cx + t.m[0][0] * dx + t.m[0][1] * dy;
    y = t.cy + t.m[1][0] * dx + t.m[1][1] * dy;
  }
  return {x - shape.width / 2.0, y - shape.height / 2.0};
}

// A group's child frame units to an EMU of its box, each way (with a box larger than 0 each way):
// a frame of no size one way moves its members that way unscaled.
std::pair<double, double> child_frame_scale(const Shape& group) {
  // The caller must have checked that the group has a child frame, since the optional is read
  // without a test, and that its box is larger than 0 both ways, since the box is divided by.
  const auto& [ch_x, ch_y, ch_cx, ch_cy] = *group.child_frame;
  // There are 12,700 EMU to a point. A frame 2,540,000 units wide on a box of 100 points
  // (1,270,000 EMU) gives a scale of 2: two frame units to one EMU.
  return {ch_cx > 0 ? static_cast<double>(ch_cx) / (group.width * 12700.0) : 1.0,
          ch_cy > 0 ? static_cast<double>(ch_cy) / (group.height * 12700.0) : 1.0};
}

// A group's box is its items' bounding box in its own frame: after an item moved or changed
// size, every group around it takes the new bounds, as the program keeps them. A turned or
// flipped group then moves with its members by what keeps each of them where it stood on the
// slide: its centre moved, its turn about the new centre would carry them elsewhere.
void fit_parent_groups(Call& c, const std::shared_ptr<Shape>& shape) {
  // The walk goes outwards because an outer group's bounds are taken from the inner group's box,
  // which this same loop has just brought up to date.
  for (auto group = shape->parent_group.lock(); group; group = group->parent_group.lock()) {
    // The bounds start inside out, so the first member counted sets all four. If nothing is
    // counted they stay that way, and the test after the loops recognises it.
    float left = std::numeric_limits<float>::max(), top = left;
    float right = std::numeric_limits<float>::lowest(), bottom = right;
    for (const auto& item : group->group_items) {
      if (item->deleted) continue;
      left = std::min(left, item->left);
      top = std::min(top, item->top);
      right = std::max(right, item->left + item->width);
      bottom = std::max(bottom, item->top + item->height);
    }
    // The elements kept as written among the members (an equation) are within its bounds too,
    // where they stand in its child frame.
    if (group->child_frame && group->width > 0 && group->height > 0) {
      // This uses the group's box and frame as they were before this pass changes them, since that
      // pair is what the kept elements' positions are written against.
      const auto [kx, ky] = child_frame_scale(*group);
      const auto& [ch_x, ch_y, ch_cx, ch_cy] = *group->child_frame;
      for (const auto& k : group->kept) {
        const auto box = kept_element_box(k);
        if (!box || kx <= 0 || ky <= 0) continue;
        // Turns a frame coordinate into points of the group's own coordinates. With origin 0,
        // scale 2 and the group's left at 100, a frame value of 254,000 gives 254,000 / 2 / 12,700
        // = 10, so the element stands at 110.
        const auto at = [&](long long v, long long origin, double scale, float from) {
          return static_cast<float>(from + static_cast<double>(v - origin) / scale / 12700.0);
        };
        left = std::min(left, at((*box)[0], ch_x, kx, group->left));
        top = std::min(top, at((*box)[1], ch_y, ky, group->top));
        right = std::max(right, at((*box)[0] + (*box)[2], ch_x, kx, group->left));
        bottom = std::max(bottom, at((*box)[1] + (*box)[3], ch_y, ky, group->top));
      }
    }
    // A group in which nothing was counted keeps its box, and the walk ends there: as this box did
    // not change, the groups further out have nothing new to take.
    if (right < left || bottom < top) return;
    // Must be taken before the box is written, because the correction at the end compares the old
    // centre with the new one.
    const GroupTurn before = turn_of(*group);
    // A child frame of its own keeps its scale: it takes the new bounds as the box does, so that
    // what stands in it (a turned group) is not stretched.
    if (group->child_frame && group->width > 0 && group->height > 0) {
      // The scale and the frame's new corner are both measured against the old box, so this block
      // has to come before the writes to left, top, width and height. With a scale of 2, a left
      // edge moving from 100 to 90 moves the frame's x by -10 * 12,700 * 2 = -254,000 units.
      const auto [kx, ky] = child_frame_scale(*group);
      auto [ch_x, ch_y, ch_cx, ch_cy] = *group->child_frame;
      // (A frame of no size one way stays of none that way.)
      const std::array<long long, 4> frame{
          ch_x + std::llround((left - group->left) * 12700.0 * kx),
          ch_y + std::llround((top - group->top) * 12700.0 * ky),
          ch_cx > 0 ? std::llround((right - left) * 12700.0 * kx) : 0,
          ch_cy > 0 ? std::llround((bottom - top) * 12700.0 * ky) : 0};
      // A frame that had a size must not round down to none, since a size of 0 means "unscaled" to
      // child_frame_scale. In that case the old frame stays. A frame that comes out the same is
      // not written again.
      if ((frame[2] > 0 || ch_cx == 0) && (frame[3] > 0 || ch_cy == 0) &&
          frame != *group->child_frame)
        set_field(c, group, group->child_frame, std::optional<std::array<long long, 4>>(frame));
    }
    // Values that did not change are not written, so a move that leaves the bounds alone adds no
    // change for the group.
    if (group->left != left) set_field(c, group, group->left, left);
    if (group->top != top) set_field(c, group, group->top, top);
    if (group->width != right - left) set_field(c, group, group->width, right - left);
    if (group->height != bottom - top) set_field(c, group, group->height, bottom - top);
    // A group with no turn or flip shows its members where their stored boxes are, so a new centre
    // does not move them on the slide.
    if (before.identity()) continue;
    const GroupTurn after = turn_of(*group);
    const double mx = after.cx - before.cx, my = after.cy - before.cy;
    // When the centre moves by m, a member's place on the slide shifts by m - M * m, with M the
    // group's matrix; the group is moved by the opposite. With a turn of 90 and a centre that
    // moved by (10, 0), M * m is (0, 10), so the correction is (-10, 10).
    const double dx = before.m[0][0] * mx + before.m[0][1] * my - mx;
    const double dy = before.m[1][0] * mx + before.m[1][1] * my - my;
    // Moving the group together with its members adds the same offset to all their places on the
    // slide, and leaves the bounds just fitted correct. The next group out then sees the corrected
    // box.
    if (dx != 0 || dy != 0) move_by(c, group, static_cast<float>(dx), static_cast<float>(dy));
  }
}

// Shared by the writes of Left and Top; the field pointer tells which one is meant. The value is a
// position on the slide, not in a group's frame.
HRESULT put_position(Call& c, float Shape::*field) {
  const float v = c.value_r4();
  // The test comes before the loop, so a refused value leaves all the shapes as they were.
  if (!valid_position(v)) return out_of_range(c);
  for (auto& s : c.target.shapes) {
    const auto [x, y] = slide_corner(*s);
    // The axis that is not being written is given its present place on the slide. Both have to be
    // passed together, because inside a turned group a move along one slide axis can change the
    // other stored coordinate.
    place_on_slide(c, s, field == &Shape::left ? v : x, field == &Shape::top ? v : y);
  }
  return S_OK;
}

HRESULT put_width(Call& c) {
  float w = c.value_r4();
  if (!valid_size(w)) return out_of_range(c);
  for (auto& s : c.target.shapes) {
    // With the aspect ratio locked, a shape of 100 by 50 whose width is set to 200 gets the height
    // 50 * 200 / 100 = 100. A shape of width 0 has no ratio to keep, so its height stays.
    float h = s->lock_aspect_ratio && s->width != 0 ? s->height * w / s->width : s->height;
    resize(c, s, w, h);
    // Comes after the resize because it reads the shape's new box to find the bounds of the groups
    // around it.
    fit_parent_groups(c, s);
  }
  return S_OK;
}

// The mirror of put_width: with a locked ratio, a shape of 100 by 50 whose height is set to 25
// gets the width 50, and a shape of height 0 keeps its width.
HRESULT put_height(Call& c) {
  float h = c.value_r4();
  if (!valid_size(h)) return out_of_range(c);
  for (auto& s : c.target.shapes) {
    float w = s->lock_aspect_ratio && s->height != 0 ? s->width * h / s->height : s->width;
    resize(c, s, w, h);
    fit_parent_groups(c, s);
  }
  return S_OK;
}

// A part with copies of its own of the parts it links to, shared among themselves as in the
// original (a link back to a part already copied is kept as such).
std::shared_ptr<PackagePart> copy_part_tree(
    const PackagePart& part, std::map<const PackagePart*, std::shared_ptr<PackagePart>>& made) {
  // The map holds the copies made so far, keyed by the original part. Two links to one part
  // therefore end at one copy, not two.
  if (auto found = made.find(&part); found != made.end()) return found->second;
  auto copy = std::make_shared<PackagePart>(part);
  // The copy is entered in the map before its links are followed. Parts can link back to each
  // other, and without the entry such a circle would recurse without end.
  made.emplace(&part, copy);
  for (auto& link : copy->links)
    if (link.part) link.part = copy_part_tree(*link.part, made);
  return copy;
}

std::shared_ptr<Shape> copy_shape(Slide& slide, const Shape& original,
                                  const std::shared_ptr<Slide>& owner) {
  // The member-wise copy still shares what the original holds by pointer: its part, origin, group
  // items and table. The steps below replace those that must be the copy's own, and an edit made
  // before that would reach the original too.
  auto copy = std::make_shared<Shape>(original);
  // A copy of a chart is a chart of its own: its own chart part and embedded workbook, which a
  // saved deck writes apart from the original's.
  if (original.has_chart && original.part) {
    std::map<const PackagePart*, std::shared_ptr<PackagePart>> made;
    copy->part = copy_part_tree(*original.part, made);
  }
  // So is a copy of a frame kept as written (a diagram's data, layout, style and colours, an
  // object's embedding): its parts are its own.
  if (!original.kept_frame.empty() && original.origin) {
    std::map<const PackagePart*, std::shared_ptr<PackagePart>> made;
    // A new origin is made instead of editing the one at hand, because at this point the copy and
    // the original share it.
    auto origin = std::make_shared<ShapeOrigin>(*original.origin);
    for (auto& link : origin->xml.links)
      if (link.part) link.part = copy_part_tree(*link.part, made);
    copy->origin = std::move(origin);
  }
  // Ids are taken from the slide that will hold the copy, and each member takes one of its own in
  // the recursion below.
  copy->id = take_shape_id(slide);
  copy->deleted = false;
  copy->slide = owner;
  // The copy starts outside any group, even when the original is a member of one. For the copies
  // of a group's members, the link is set after the recursive call returns.
  copy->parent_group.reset();
  // The list still names the original's members here. It is emptied and filled with copies in the
  // same order, which the matching by position further down and in note_copied_ids depends on.
  copy->group_items.clear();
  for (const auto& item : original.group_items) {
    auto inner = copy_shape(slide, *item, owner);
    inner->parent_group = copy;
    copy->group_items.push_back(inner);
  }
  // The ids the copy's element holds in its own tree (an object's fallback picture) and those
  // of the kept elements among its members (an equation's branches) are the copy's own.
  std::map<std::int32_t, std::int32_t> ids;
  if (copy->origin && !copy->is_group()) {
    KeptXml own = renumbered_ids(copy->origin->xml, ids, slide, true);
    // If no id was renumbered, the copy goes on sharing the origin it has. Otherwise it gets a new
    // one, so that the original's XML keeps its ids.
    if (!ids.empty()) {
      auto origin = std::make_shared<ShapeOrigin>(*copy->origin);
      origin->xml = std::move(own);
      copy->origin = std::move(origin);
    }
  }
  for (auto& k : copy->kept)
    k = renumbered_ids(k, ids, slide, false);
  // Kept elements stand after the copies of the members they followed.
  for (auto& k : copy->kept) {
    // At this point k.after still names a member of the original, so the search runs over the
    // original's list. The position found is then used in the copy's list. An element that follows
    // no member is not found and keeps its link as it is.
    auto it = std::find(original.group_items.begin(), original.group_items.end(), k.after.lock());
    if (it != original.group_items.end())
      k.after = copy->group_items[static_cast<std::size_t>(it - original.group_items.begin())];
  }
  if (original.table) {
    copy->table = std::make_shared<Table>(*original.table);
    for (auto& cell : copy->table->cells) {
      // Copying the table copied just the pointers to its cells. Each cell becomes a shape of its
      // own, linked to the new frame and slide; otherwise typing in the copy's cell would change
      // the original's.
      cell = std::make_shared<Shape>(*cell);
      cell->cell_of = copy;
      cell->slide = owner;
      cell->deleted = false;
    }
  }
  return copy;
}

// Adds a shape on top of its slide as one change.
void add_on_top(Call& c, const std::shared_ptr<Slide>& slide, const std::shared_ptr<Shape>& shape) {
  // The end of the list is the top of the stacking order. The shape's slide link must already be
  // set by the caller, as this function does not set it.
  slide->shapes.push_back(shape);
  c.host.changed(slide->presentation.lock(), [slide, shape] {
    // Undoing removes the shape by identity, not by position, so it works wherever the shape
    // stands in the list by then. Marking it deleted lets objects that still refer to it find out
    // that it is gone.
    std::erase(slide->shapes, shape);
    mark_deleted(*shape, true);
  });
}

// Index of a collection: a 1-based number or a name.
std::shared_ptr<Shape> pick(const std::vector<std::shared_ptr<Shape>>& shapes,
                            const VARIANT& index) {
  // Names are compared exactly, and the first match in stacking order wins when several shapes
  // share one. No match gives null, which pick_into turns into an error.
  if (index.vt == VT_BSTR) {
    std::string name = oleauto::to_utf8(index.bstrVal);
    for (const auto& s : shapes) {
      if (s->name == name) return s;
    }
    return nullptr;
  }
  Variant n;
  // Numbers of other kinds are converted, so a double of 2.0 picks the second shape. A value that
  // cannot be converted is treated like an index out of range.
  if (FAILED(VariantChangeType(n.get(), &index, 0, VT_I4))) return nullptr;
  LONG i = n->lVal;
  if (i < 1 || i > static_cast<LONG>(shapes.size())) return nullptr;
  return shapes[static_cast<std::size_t>(i - 1)];
}

// Appends to `out`, so an array of indices can be gathered with repeated calls. On failure `out`
// is unchanged and the error is already set on the call. A shape named twice is added twice.
HRESULT pick_into(Call& c, const std::vector<std::shared_ptr<Shape>>& from, const VARIANT& index,
                  std::vector<std::shared_ptr<Shape>>& out) {
  auto s = pick(from, index);
  if (!s) {
    return c.invalid(fmt::format("The index into the specified collection is out of bounds ({}).",
                                 oleauto::describe_variant(index)));
  }
  out.push_back(s);
  return S_OK;
}

// The elements of an array argument, whatever their kind.
std::vector<Variant> array_items(const VARIANT& v) {
  std::vector<Variant> items;
  // The caller must have seen VT_ARRAY in the type, since the array pointer is read without a
  // test.
  SAFEARRAY* psa = v.parray;
  // A missing array, or one with more than one dimension, gives no items. Shapes.Range then ends
  // in answer_range, which refuses an empty list.
  if (psa == nullptr || SafeArrayGetDim(psa) != 1) return items;
  VARTYPE element = VT_EMPTY;
  SafeArrayGetVartype(psa, &element);
  // The bounds start out as an empty range, so the loop does not run if they cannot be read.
  LONG lo = 0, hi = -1;
  SafeArrayGetLBound(psa, 1, &lo);
  SafeArrayGetUBound(psa, 1, &hi);
  // The counter is wider than LONG, so an array whose upper bound is the largest LONG still ends
  // the loop instead of overflowing on the last step.
  for (std::int64_t n = lo; n <= hi; ++n) {
    LONG i = static_cast<LONG>(n);
    void* p = nullptr;
    SafeArrayPtrOfIndex(psa, &i, &p);
    VARIANT ref;
    VariantInit(&ref);
    // A by-reference variant that points into the array lets VariantCopyInd copy an element of
    // whatever type the array has, elements that are variants themselves included. The copy is
    // independent of the caller's array.
    ref.vt = static_cast<VARTYPE>(VT_BYREF | element);
    ref.byref = p;
    Variant item;
    VariantCopyInd(item.get(), &ref);
    items.push_back(std::move(item));
  }
  return items;
}

// Gives the window of the shape's presentation, whichever slide it has in view. A caller that
// needs the shape's slide to be shown has to compare the slides, as select_shapes does.
std::shared_ptr<Window> window_showing(Call& c, const Shape& shape) {
  auto p = presentation_of(shape);
  return p ? c.host.window_of(*p) : nullptr;
}

HRESULT select_shapes(Call& c, bool replace) {
  auto window = window_showing(c, first(c));
  auto slide = first(c).slide.lock();
  // Shapes can be selected just while the window shows the slide of the first one. The window's
  // slide has to be changed first, through GotoSlide or Slide.Select.
  if (!window || window->slide.lock() != slide) {
    return c.invalid("To select a shape, its view must be active.");
  }
  c.host.select(*window, c.target.shapes, replace, pp::SelectionShapes);
  // The event goes out after the selection is in place, so a sink that reads the selection sees
  // the new one. Its argument refers to the window, not to a list of shapes, and so answers for
  // whatever is selected when it is asked.
  if (c.host.options.raise_selection_events) {
    Target t;
    t.window = window;
    std::vector<Variant> args;
    args.push_back(Variant::dispatch(
        c.host
            .wrap(classes().selection, std::move(t),
                  fmt::format("Window({}).Selection", presentation_of(first(c))->ordinal))
            .get()));
    c.host.raise(2001, std::move(args));
  }
  return S_OK;
}

}  // namespace

// The walk through the groups is done in double and narrowed here once, at the end, so rounding
// does not build up from group to group.
std::pair<float, float> slide_corner(const Shape& shape) {
  const auto [x, y] = placed_corner(shape);
  return {static_cast<float>(x), static_cast<float>(y)};
}

// Moves a shape so that its corner stands at the given point of the slide. The wanted move is
// known in slide directions, while the stored box is in the group's own frame, so the move is
// taken back through the turns around the shape.
void place_on_slide(Call& c, const std::shared_ptr<Shape>& shape, float left, float top) {
  const auto [x, y] = placed_corner(*shape);
  const double wx = left - x, wy = top - y;
  // A shape that already stands there is not written, and the groups around it are not fitted
  // again.
  if (wx == 0 && wy == 0) return;
  const auto m = turn_onto_slide(*shape);
  // The matrix is a product of turns and flips, so its determinant is 1 or -1 up to rounding. The
  // case of 0 keeps the division defined.
  const double det = m[0] * m[3] - m[1] * m[2];
  // Solves M * l = w for the move in the shape's own frame. In a group turned by 90, M is {0, -1,
  // 1, 0} with determinant 1. A move of (10, 0) on the slide gives lx = 0 and ly = -10: upwards in
  // the group's frame, to the right on the slide.
  const double lx = det != 0 ? (m[3] * wx - m[1] * wy) / det : wx;
  const double ly = det != 0 ? (m[0] * wy - m[2] * wx) / det : wy;
  move_by(c, shape, static_cast<float>(lx), static_cast<float>(ly));
  fit_parent_groups(c, shape);
}

// Makes the copy available outside this file's local functions. The copy is not yet on the slide:
// the caller adds it and sees to undoing that.
std::shared_ptr<Shape> copy_shape_onto(Slide& slide, const Shape& original,
                                       const std::shared_ptr<Slide>& owner) {
  return copy_shape(slide, original, owner);
}

// Fills a map from the originals' ids to the copies' ids, members included. Originals and copies
// are matched by position, which holds as long as neither group has changed since copy_shape made
// the copy.
void note_copied_ids(const Shape& original, const Shape& copy, CopiedIds& ids) {
  ids[original.id] = copy.id;
  const std::size_t count = std::min(original.group_items.size(), copy.group_items.size());
  for (std::size_t i = 0; i < count; ++i)
    note_copied_ids(*original.group_items[i], *copy.group_items[i], ids);
}

// Replaces the new ids that copy_shape gave with the originals' own, matching members by position.
// If the original and the copy stood on one slide, two shapes there would share an id, and
// whatever names a shape by id could not tell them apart.
void keep_original_ids(const Shape& original, Shape& copy) {
  copy.id = original.id;
  const std::size_t count = std::min(original.group_items.size(), copy.group_items.size());
  for (std::size_t i = 0; i < count; ++i)
    keep_original_ids(*original.group_items[i], *copy.group_items[i]);
}

namespace {

void join_connectors_of(Shape& copy, const GlueRule& glue) {
  if (copy.origin) {
    // reglued gives nothing when there is no new XML to take. Otherwise the result goes into a new
    // origin, because a plain copy of a shape shares its origin with the original, whose
    // connectors must stay as they are.
    if (auto joined = reglued(copy.origin->xml, glue)) {
      auto origin = std::make_shared<ShapeOrigin>(*copy.origin);
      origin->xml = std::move(*joined);
      copy.origin = std::move(origin);
    }
  }
  for (const auto& item : copy.group_items)
    join_connectors_of(*item, glue);
}

}  // namespace

// Call this after all the copies of one operation are made: a connector may come earlier in the
// list than the shape it is glued to, and a shape missing from `ids` counts as not copied.
void join_copied_connectors(const std::vector<std::shared_ptr<Shape>>& copies, const CopiedIds& ids,
                            bool drop_others) {
  const GlueRule glue = [&](std::int32_t id) -> std::optional<std::int32_t> {
    // With ids = {4: 9}, glue to shape 4 becomes glue to shape 9. Glue to shape 7, which was not
    // copied, keeps naming 7, or gets no id when drop_others is set.
    if (auto copied = ids.find(id); copied != ids.end()) return copied->second;
    if (drop_others) return std::nullopt;
    return id;
  };
  for (const auto& copy : copies)
    join_connectors_of(*copy, glue);
}

// Also what `Cut` does after its copy (paste.cpp).
HRESULT delete_shapes(Call& c) {
  // What names the deleted shapes (their effects, build entries, connectors' glue) goes with
  // them, slide by slide.
  std::map<std::shared_ptr<Slide>, std::set<std::int32_t>> gone;
  for (auto& shape : c.target.shapes) {
    auto& container = container_of(*shape);
    auto it = std::find(container.begin(), container.end(), shape);
    // A shape that is no longer in its list is passed over. This happens when it was deleted
    // before, or when the range names it twice.
    if (it == container.end()) continue;
    // The position is taken before the erase, so that undoing puts the shape back at its old place
    // in the stacking order. Positions are those at the time of each step: deleting A and then B
    // from A, B, C records 0 both times, so B has to be put back before A.
    auto index = it - container.begin();
    container.erase(it);
    mark_deleted(*shape, true);
    auto* where = &container;
    c.host.changed(presentation_of(*shape), [where, index, shape] {
      where->insert(where->begin() + index, shape);
      mark_deleted(*shape, false);
    });
    // The shape keeps its slide link after it has left the list, so the ids to forget can still be
    // gathered for the right slide.
    if (auto slide = shape->slide.lock()) shape_tree_ids(*shape, gone[slide]);
  }
  // Runs once for each slide, after all its shapes are out, so a single pass deals with everything
  // that named any of them.
  for (const auto& [slide, ids] : gone)
    forget_shapes(c.host, slide, ids);
  return S_OK;
}

HRESULT duplicate_shapes(Call& c, bool cascade) {
  std::vector<std::shared_ptr<Shape>> copies;
  // Two maps serve two uses: this one covers all the copies for joining connectors, while by_slide
  // keeps the slides apart, because effects belong to one slide and ids are taken slide by slide.
  CopiedIds ids;
  float offset = c.host.options.duplicate_offset;
  std::map<std::shared_ptr<Slide>, CopiedIds> by_slide;
  for (auto& shape : c.target.shapes) {
    auto slide = shape->slide.lock();
    auto copy = copy_shape(*slide, *shape, slide);
    note_copied_ids(*shape, *copy, ids);
    note_copied_ids(*shape, *copy, by_slide[slide]);
    // Writes the fields directly instead of through set_field, because the copy is not on the
    // slide yet. Undoing add_on_top removes the whole copy, so its moves need no entries of their
    // own. Members move along because they hold coordinates of the same kind as the group's.
    std::function<void(Shape&)> shift = [&](Shape& s) {
      s.left += offset;
      s.top += offset;
      for (auto& item : s.group_items)
        shift(*item);
    };
    shift(*copy);
    if (cascade) cascade_copy(*slide, *copy, c.host.options.paste_offset);
    // The copy goes on the slide itself even when the original is a group's member: copy_shape
    // left it without a parent group.
    add_on_top(c, slide, copy);
    copies.push_back(copy);
  }
  // A connector duplicated without the shape it is glued to stays glued to the original shape, as
  // drop_others is false.
  join_copied_connectors(copies, ids, false);
  // The copies take their originals' effects, as the program duplicates them.
  for (const auto& [slide, copied] : by_slide) {
    std::set<std::int32_t> originals;
    for (const auto& [original, _] : copied)
      originals.insert(original);
    // Effects are looked up by the originals' ids and added with the map that leads to the copies.
    // This comes after the loop, so that an effect naming several duplicated shapes finds all of
    // them in the map.
    add_copied_effects(c.host, slide, effects_naming(*slide, originals), copied);
  }
  return answer_range(c, std::move(copies));
}

namespace {

// ---- tags ----

struct TagOwner {
  std::shared_ptr<Presentation> presentation;
  // Holds the owner, whichever type it is, so that the bare pointer below stays valid for as long
  // as this entry is in use.
  std::shared_ptr<void> keep;
  Tags* tags;
};

std::vector<TagOwner> tag_owners(Call& c) {
  std::vector<TagOwner> owners;
  auto& t = c.target;
  // The part number says whose tags are meant: 0 the presentation's, 1 the slide's, 2 the shapes'.
  // It is set by answer_tags and must agree with the fields filled in the Target.
  if (t.part == 0) owners.push_back({t.presentation, t.presentation, &t.presentation->tags});
  if (t.part == 1) owners.push_back({t.slide->presentation.lock(), t.slide, &t.slide->tags});
  if (t.part == 2) {
    for (auto& s : t.shapes)
      owners.push_back({presentation_of(*s), s, &s->tags});
  }
  return owners;
}

HRESULT tag_at(Call& c, bool name) {
  // Reads answer for the first owner, so on a range they give the first shape's tags, while Add
  // and Delete below reach all the shapes.
  const Tags& tags = *tag_owners(c).front().tags;
  // The index counts from 1, so 0 is refused, and with no tags at all every index is.
  LONG i = c.i4(0);
  if (i < 1 || i > static_cast<LONG>(tags.items.size())) {
    return c.invalid(fmt::format("Integer out of range. {} is not in the valid range of 1 to {}.",
                                 i, tags.items.size()));
  }
  const auto& item = tags.items[static_cast<std::size_t>(i - 1)];
  return c.answer_text(name ? item.first : item.second);
}

ClassDef tags_class() {
  ClassDef cls;
  cls.name = "Tags";
  cls.members = {
      prop("Count",
           [](Call& c) {
             return c.answer_i4(static_cast<LONG>(tag_owners(c).front().tags->items.size()));
           }),
      indexed("Item", {arg("Name", VT_BSTR)},
              [](Call& c) { return c.answer_text(tag_owners(c).front().tags->get(c.text(0))); }),
      method("Add", {arg("Name", VT_BSTR), arg("Value", VT_BSTR)},
             [](Call& c) {
               for (auto& owner : tag_owners(c)) {
                 // The change is made on a copy, which then replaces the owner's whole set in one
                 // assignment. Adding a tag to a range of three shapes therefore makes three
                 // assignments, one to an owner.
                 Tags next = *owner.tags;
                 next.set(c.text(0), c.text(1));
                 c.host.assign(owner.presentation, owner.keep, *owner.tags, std::move(next));
               }
               return S_OK;
             }),
      method("Delete", {arg("Name", VT_BSTR)},
             [](Call& c) {
               for (auto& owner : tag_owners(c)) {
                 Tags next = *owner.tags;
                 // An owner without such a tag is left alone. Deleting a name that nobody has
                 // succeeds without changing anything.
                 if (!next.remove(c.text(0))) continue;
                 c.host.assign(owner.presentation, owner.keep, *owner.tags, std::move(next));
               }
               return S_OK;
             }),
      method("Name", {arg("Index", VT_I4)}, [](Call& c) { return tag_at(c, true); }),
      method("Value", {arg("Index", VT_I4)}, [](Call& c) { return tag_at(c, false); }),
  };
  return cls;
}

HRESULT answer_tags(Call& c, int part) {
  // Keeps the rest of the Target and changes just the part number, so the Tags object finds its
  // presentation, slide or shapes where the parent object had them.
  Target t = c.target;
  t.part = part;
  return c.answer_object(classes().tags, std::move(t), c.path + ".Tags");
}

// ---- the shape members, shared by Shape and ShapeRange ----

// Members that answer for one shape: a ShapeRange of several refuses them instead of answering
// its first shape's. (`TextFrame2` of a range stands for every shape's frame; the older
// `TextFrame` does not.)
constexpr std::string_view single_shape_members[] = {
    "Name", "Id", "TextFrame", "Table", "Chart", "PlaceholderFormat", "GroupItems", "ParentGroup"};

std::vector<Member> shape_members() {
  // This list is built afresh for Shape and again for ShapeRange. Handlers therefore must not
  // assume a single shape: reads use first(c), and writes loop over c.target.shapes.
  std::vector<Member> members = {
      prop(
          "Left", [](Call& c) { return c.answer_r4(slide_corner(first(c)).first); }, VT_R4,
          [](Call& c) { return put_position(c, &Shape::left); }),
      prop(
          "Top", [](Call& c) { return c.answer_r4(slide_corner(first(c)).second); }, VT_R4,
          [](Call& c) { return put_position(c, &Shape::top); }),
      prop("Width", get_r4(&Shape::width), VT_R4, put_width),
      prop("Height", get_r4(&Shape::height), VT_R4, put_height),
      prop("Rotation", get_r4(&Shape::rotation), VT_R4,
           [](Call& c) {
             // Phrased as "not within the range" because NaN fails the comparison; testing for
             // "greater than" would let it through.
             if (!(std::fabs(c.value_r4()) <= max_rotation)) return out_of_range(c);
             // Stored rotations are brought into one turn: 450 becomes 90. fmod keeps the sign, so
             // -90 stays -90 and needs the addition on the next line to become 270.
             float r = std::fmod(c.value_r4(), 360.0f);
             if (r < 0) r += 360;
             for (auto& s : c.target.shapes)
               set_field(c, s, s->rotation, r);
             return S_OK;
           }),
      prop(
          "LockAspectRatio", [](Call& c) { return c.answer_i4(tri(first(c).lock_aspect_ratio)); },
          VT_I4,
          [](Call& c) {
            for (auto& s : c.target.shapes)
              set_field(c, s, s->lock_aspect_ratio, c.value_i4() != 0);
            return S_OK;
          }),
      prop(
          "Name", [](Call& c) { return c.answer_text(first(c).name); }, VT_BSTR,
          [](Call& c) {
            for (auto& s : c.target.shapes)
              set_field(c, s, s->name, c.value_text());
            return S_OK;
          }),
      prop("Id", [](Call& c) { return c.answer_i4(first(c).id); }),
      prop("Type", [](Call& c) { return c.answer_i4(first(c).type); }),
      prop(
          "AutoShapeType", [](Call& c) { return c.answer_i4(first(c).auto_shape_type); }, VT_I4,
          [](Call& c) {
            for (auto& s : c.target.shapes) {
              set_field(c, s, s->auto_shape_type, c.value_i4());
              // A freeform given a preset shape becomes that shape: its outline goes.
              if (s->type == 5 && c.value_i4() != mso::ShapeNotPrimitive) {
                set_field(c, s, s->custom_geometry, std::shared_ptr<const CustomGeometry>{});
                set_field(c, s, s->nodes, std::vector<std::pair<float, float>>{});
                set_field(c, s, s->type, std::int32_t{mso::AutoShape});
              }
            }
            return S_OK;
          }),
      prop("Adjustments",
           [](Call& c) {
             return c.answer_object(classes().adjustments, c.target, c.path + ".Adjustments");
           }),
      method("Duplicate", {},
             [](Call& c) { return duplicate_shapes(c, c.host.options.cascade_duplicates); }),
      method("Select", {optional("Replace", VT_I4)},
             [](Call& c) { return select_shapes(c, !c.has(0) || c.i4(0) != 0); }),
      method("Delete", {}, delete_shapes),
      prop("HasTextFrame", [](Call& c) { return c.answer_i4(tri(first(c).has_text_frame)); }),
      prop("HasChart", [](Call& c) { return c.answer_i4(tri(first(c).has_chart)); }),
      prop("HasTable", [](Call& c) { return c.answer_i4(tri(first(c).table != nullptr)); }),
      prop("HasSmartArt", [](Call& c) { return c.answer_i4(tri(first(c).has_smart_art)); }),
      prop("TextFrame2", [](Call& c) { return answer_text_frame(c, false); }),
      prop("TextFrame", [](Call& c) { return answer_text_frame(c, true); }),
      prop("Table",
           [](Call& c) {
             // Tested before the object is made, so that the table class gets a Target whose first
             // shape has a table.
             if (!first(c).table) return c.invalid("This shape does not have a table.");
             return c.answer_object(classes().table, c.target, c.path + ".Table");
           }),
      prop("Chart",
           [](Call& c) {
             if (!first(c).has_chart) return c.invalid("This shape does not have a chart.");
             return c.answer_object(classes().chart, c.target, c.path + ".Chart");
           }),
      prop("PlaceholderFormat",
           [](Call& c) {
             if (!first(c).is_placeholder()) {
               return c.invalid("This property only applies to placeholders.");
             }
             return c.answer_object(classes().placeholder_format, c.target,
                                    c.path + ".PlaceholderFormat");
           }),
      prop("Fill",
           [](Call& c) { return c.answer_object(classes().fill, c.target, c.path + ".Fill"); }),
      prop("Line",
           [](Call& c) { return c.answer_object(classes().line, c.target, c.path + ".Line"); }),
      prop("GroupItems",
           [](Call& c) {
             if (!first(c).is_group())
               return c.invalid("This member can only be accessed for a group.");
             return c.answer_object(classes().group_items, c.target, c.path + ".GroupItems");
           }),
      prop("Child",
           [](Call& c) { return c.answer_i4(tri(first(c).parent_group.lock() != nullptr)); }),
      prop("ParentGroup",
           [](Call& c) {
             auto parent = first(c).parent_group.lock();
             if (!parent) return c.invalid("This member can only be accessed for a group item.");
             return answer_shape(c, parent);
           }),
      prop("Tags", [](Call& c) { return answer_tags(c, 2); }),
  };
  // The member lists that other functions supply are joined in before the marking below, so a name
  // in single_shape_members would be found among them too.
  for (Member& m : arrange_members())
    members.push_back(std::move(m));
  for (Member& m : shape_text_members())
    members.push_back(std::move(m));
  for (Member& m : node_members())
    members.push_back(std::move(m));
  // Members are matched by name, so a member renamed in the table has to be renamed in
  // single_shape_members as well; a name there that matches nothing has no effect.
  for (Member& m : members)
    m.single_shape =
        std::ranges::find(single_shape_members, m.name) != std::end(single_shape_members);
  return members;
}

}  // namespace

HRESULT answer_range(Call& c, std::vector<std::shared_ptr<Shape>> shapes) {
  // A range holds at least one shape: the program has no empty ShapeRange.
  if (shapes.empty()) return c.invalid("The index into the specified collection is out of bounds.");
  // The path must be made before the list is moved into the Target, as the list is empty
  // afterwards.
  std::string path = shapes_path(shapes);
  Target t;
  t.shapes = std::move(shapes);
  return c.answer_object(classes().shape_range, std::move(t), std::move(path));
}

HRESULT answer_shape(Call& c, const std::shared_ptr<Shape>& shape) {
  Target t;
  t.shapes = {shape};
  return c.answer_object(classes().shape, std::move(t), shape_path(*shape));
}

// Looks from the nearest colours outwards: the slide's own, then the presentation's, then a
// built-in set for a shape whose slide or presentation is gone. The result is a reference to the
// one found, so it should not be kept beyond the life of that slide or presentation.
const ThemeColors& colors_of(const Shape& shape) {
  static const ThemeColors office = office_theme_colors();
  auto slide = shape.slide.lock();
  if (slide && slide->theme_colors) return *slide->theme_colors;
  auto p = slide ? slide->presentation.lock() : nullptr;
  return p ? p->theme_colors : office;
}

// Just a theme colour has to be looked up and so depends on the slide; any other kind already
// holds the value to show.
std::int32_t shown_rgb(const Shape& shape, const ColorFormat& color) {
  if (color.type != mso::ColorTypeScheme) return color.rgb;
  return theme_color_shown(colors_of(shape), color);
}

namespace {

ClassDef shape_class() {
  ClassDef cls;
  cls.name = "Shape";
  cls.members = shape_members();
  return cls;
}

ClassDef shape_range_class() {
  ClassDef cls;
  cls.name = "ShapeRange";
  cls.members = {
      prop("Count", [](Call& c) { return c.answer_i4(static_cast<LONG>(c.target.shapes.size())); }),
      indexed("Item", {arg("Index", VT_VARIANT)},
              [](Call& c) {
                std::vector<std::shared_ptr<Shape>> picked;
                HRESULT hr = pick_into(c, c.target.shapes, c.arg(0), picked);
                if (FAILED(hr)) return hr;
                // A range goes on holding shapes that were deleted after it was made, and Count
                // still includes them. The test is needed here, where one of them would be handed
                // out as a Shape.
                if (picked.front()->deleted)
                  return c.fail(E_OBJECT_DELETED, "Object does not exist.");
                return answer_shape(c, picked.front());
              }),
  };
  // A walk over a range's items costs the same a call at any size of the range.
  for (auto& m : cls.members)
    m.one_item = true;
  // Joined in after the loop above: these members can work on all the shapes of the range, so they
  // must not be marked as touching one item.
  for (auto& m : shape_members())
    cls.members.push_back(std::move(m));
  return cls;
}

ClassDef group_items_class() {
  ClassDef cls;
  cls.name = "GroupShapes";
  cls.members = {
      prop("Count",
           [](Call& c) { return c.answer_i4(static_cast<LONG>(first(c).group_items.size())); }),
      indexed("Item", {arg("Index", VT_VARIANT)},
              [](Call& c) {
                std::vector<std::shared_ptr<Shape>> picked;
                // Names and numbers are looked up among the group's direct items; a shape inside a
                // nested group is not found from here.
                HRESULT hr = pick_into(c, first(c).group_items, c.arg(0), picked);
                return FAILED(hr) ? hr : answer_shape(c, picked.front());
              }),
  };
  return cls;
}

ClassDef adjustments_class() {
  ClassDef cls;
  cls.name = "Adjustments";
  // Tests the index against the first shape, the one a read answers for. The first adjustment has
  // index 1.
  auto in_range = [](Call& c) {
    LONG i = c.i4(0);
    return i >= 1 && i <= static_cast<LONG>(first(c).adjustments.size());
  };
  cls.members = {
      prop("Count",
           [](Call& c) { return c.answer_i4(static_cast<LONG>(first(c).adjustments.size())); }),
      prop(
          "Item",
          [in_range](Call& c) {
            if (!in_range(c)) return c.invalid("The index is out of range.");
            return c.answer_r4(first(c).adjustments[static_cast<std::size_t>(c.i4(0) - 1)]);
          },
          VT_R4,
          [](Call& c) {
            for (auto& s : c.target.shapes) {
              LONG i = c.i4(0);
              // Tested for each shape in turn, because the shapes of a range can have different
              // numbers of adjustments.
              if (i < 1 || i > static_cast<LONG>(s->adjustments.size())) {
                return c.invalid("The index is out of range.");
              }
              set_field(c, s, s->adjustments[static_cast<std::size_t>(i - 1)], c.value_r4());
            }
            return S_OK;
          },
          {arg("Index", VT_I4)}),
  };
  return cls;
}

// ---- slides and presentations ----

HRESULT answer_slide(Call& c, const std::shared_ptr<Slide>& slide) {
  Target t;
  t.slide = slide;
  return c.answer_object(classes().slide, std::move(t), slide_path(*slide));
}

std::string window_path(const Presentation& p) {
  // A window is named after its presentation's ordinal. select_shapes builds the same form, so
  // both give the same path for one window.
  return fmt::format("Window({})", p.ordinal);
}

ClassDef shapes_class() {
  ClassDef cls;
  cls.name = "Shapes";
  auto add = [](Call& c, ShapeSpec spec) {
    // The box is tested before the shape is made, so a refused call leaves the slide unchanged.
    if (!valid_box(spec)) return out_of_range(c);
    auto& slide = c.target.slide;
    auto shape = c.host.new_shape(*slide, spec);
    // The slide link is set before the shape is added and answered, because the answer's path and
    // later calls on the shape lead through its slide.
    shape->slide = slide;
    add_on_top(c, slide, shape);
    return answer_shape(c, shape);
  };
  cls.members = {
      prop("Count",
           [](Call& c) { return c.answer_i4(static_cast<LONG>(c.target.slide->shapes.size())); }),
      indexed("Item", {arg("Index", VT_VARIANT)},
              [](Call& c) {
                std::vector<std::shared_ptr<Shape>> picked;
                HRESULT hr = pick_into(c, c.target.slide->shapes, c.arg(0), picked);
                return FAILED(hr) ? hr : answer_shape(c, picked.front());
              }),
      method("Range", {optional("Index", VT_VARIANT)},
             [](Call& c) {
               const auto& all = c.target.slide->shapes;
               // Without an index the range covers the whole slide. On a slide without shapes that
               // is an error, since answer_range refuses an empty list.
               if (!c.has(0)) return answer_range(c, all);
               std::vector<std::shared_ptr<Shape>> picked;
               if (c.arg(0).vt & VT_ARRAY) {
                 for (auto& item : array_items(c.arg(0))) {
                   // One index that finds nothing fails the whole call; the shapes picked up to
                   // then are dropped with the local list.
                   HRESULT hr = pick_into(c, all, *item, picked);
                   if (FAILED(hr)) return hr;
                 }
               } else {
                 HRESULT hr = pick_into(c, all, c.arg(0), picked);
                 if (FAILED(hr)) return hr;
               }
               return answer_range(c, std::move(picked));
             }),
      method("AddShape",
             {arg("Type", VT_I4), arg("Left", VT_R4), arg("Top", VT_R4), arg("Width", VT_R4),
              arg("Height", VT_R4)},
             [add](Call& c) {
               ShapeSpec spec;
               spec.auto_shape_type = c.i4(0);
               spec.left = c.r4(1);
               spec.top = c.r4(2);
               spec.width = c.r4(3);
               spec.height = c.r4(4);
               return add(c, spec);
             }),
      method("AddTable",
             {arg("NumRows", VT_I4), arg("NumColumns", VT_I4), optional("Left", VT_R4),
              optional("Top", VT_R4), optional("Width", VT_R4), optional("Height", VT_R4)},
             [](Call& c) {
               LONG rows = c.i4(0), columns = c.i4(1);
               // A table has from 1 to 75 rows and as many columns at most. This is tested before
               // the default size is worked out from the counts.
               if (rows < 1 || columns < 1 || rows > 75 || columns > 75) {
                 return c.invalid("The value is out of range.");
               }
               ShapeSpec spec;
               spec.type = mso::Table;
               spec.rows = rows;
               spec.columns = columns;
               if (c.has(2)) spec.left = c.r4(2);
               if (c.has(3)) spec.top = c.r4(3);
               // Sizes left out follow the counts, 100 points to a column and 30 to a row, so a
               // table of 2 rows and 3 columns is 300 by 60. The box is tested after this,
               // defaults included.
               spec.width = c.has(4) ? c.r4(4) : 100.0f * static_cast<float>(columns);
               spec.height = c.has(5) ? c.r4(5) : 30.0f * static_cast<float>(rows);
               if (!valid_box(spec)) return out_of_range(c);
               auto& slide = c.target.slide;
               auto shape = c.host.new_shape(*slide, spec);
               shape->slide = slide;
               // Cells are shapes with a slide link of their own, which the shared `add` helper
               // does not set; that is why a table is added here separately.
               for (auto& cell : shape->table->cells)
                 cell->slide = slide;
               add_on_top(c, slide, shape);
               return answer_shape(c, shape);
             }),
      method("AddTextbox",
             {arg("Orientation", VT_I4), arg("Left", VT_R4), arg("Top", VT_R4), arg("Width", VT_R4),
              arg("Height", VT_R4)},
             [add](Call& c) {
               ShapeSpec spec;
               spec.type = mso::TextBox;
               spec.left = c.r4(1);
               spec.top = c.r4(2);
               spec.width = c.r4(3);
               spec.height = c.r4(4);
               return add(c, spec);
             }),
  };
  for (Member& m : line_members())
    cls.members.push_back(std::move(m));
  cls.members.push_back(method("Paste", {}, paste_shapes));
  for (Member& m : freeform_members())
    cls.members.push_back(std::move(m));
  return cls;
}

// The colours of a scheme: a slide's own, else the master's.
ThemeColors& scheme_of(Call& c) {
  // Returns a reference into the model, used for reading and for writing alike. A slide without
  // colours of its own leads to the presentation's, so a write there shows on the other slides
  // that have none either.
  if (c.target.slide && c.target.slide->theme_colors) return *c.target.slide->theme_colors;
  return c.target.presentation->theme_colors;
}

ClassDef theme_color_class() {
  ClassDef cls;
  cls.name = "ThemeColor";
  cls.members = {
      prop(
          "RGB",
          [](Call& c) {
            // The index was limited to 1 to 12 by Colors when this object was made, so it can be
            // used here without a further test.
            return c.answer_i4(scheme_of(c)[static_cast<std::size_t>(c.target.index - 1)]);
          },
          VT_I4,
          [](Call& c) {
            auto& p = c.target.presentation;
            std::shared_ptr<void> keep = p;
            // Must name the object that really holds the colour, by the same choice as scheme_of,
            // so that the owner handed over and the colour being written belong together.
            if (c.target.slide && c.target.slide->theme_colors) keep = c.target.slide;
            // Keeps the low three bytes, which hold the colour: 0x7F123456 is stored as 0x123456.
            c.host.assign(p, keep, scheme_of(c)[static_cast<std::size_t>(c.target.index - 1)],
                          static_cast<std::int32_t>(c.value_i4() & 0xFFFFFF));
            return S_OK;
          }),
  };
  return cls;
}

ClassDef color_scheme_class() {
  ClassDef cls;
  cls.name = "ThemeColorScheme";
  cls.members = {
      prop("Count", [](Call& c) { return c.answer_i4(12); }),
      method("Colors", {arg("Index", VT_I4)},
             [](Call& c) {
               LONG i = c.i4(0);
               // This test is what allows ThemeColor to use its index unchecked. The limit has to
               // agree with the Count above.
               if (i < 1 || i > 12) return c.invalid("The index is out of range.");
               Target t;
               t.presentation = c.target.presentation;
               t.slide = c.target.slide;
               t.index = i;
               return c.answer_object(classes().theme_color, std::move(t),
                                      fmt::format("{}.Colors({})", c.path, i));
             }),
  };
  return cls;
}

// Without a slide the scheme object answers for the presentation's colours, which is how the
// master's theme uses it. With one, scheme_of looks at the slide's own colours first.
HRESULT answer_scheme(Call& c, std::shared_ptr<Presentation> p, std::string path,
                      std::shared_ptr<Slide> slide = nullptr) {
  Target t;
  t.presentation = std::move(p);
  t.slide = std::move(slide);
  return c.answer_object(classes().color_scheme, std::move(t), std::move(path));
}

HRESULT answer_presentation(Call& c, const std::shared_ptr<Presentation>& p);

ClassDef slide_class() {
  ClassDef cls;
  cls.name = "Slide";
  cls.members = {
      prop("SlideID", [](Call& c) { return c.answer_i4(c.target.slide->slide_id); }),
      prop("Parent",
           [](Call& c) { return answer_presentation(c, c.target.slide->presentation.lock()); }),
      prop("SlideIndex",
           [](Call& c) {
             auto p = c.target.slide->presentation.lock();
             return c.answer_i4(p->index_of(*c.target.slide));
           }),
      prop("Shapes",
           [](Call& c) {
             Target t;
             t.slide = c.target.slide;
             return c.answer_object(classes().shapes, std::move(t), c.path + ".Shapes");
           }),
      prop("Tags", [](Call& c) { return answer_tags(c, 1); }),
      prop("ThemeColorScheme",
           [](Call& c) {
             return answer_scheme(c, c.target.slide->presentation.lock(),
                                  c.path + ".ThemeColorScheme", c.target.slide);
           }),
      // The slide leaves the deck in one undo entry; a window showing it shows its neighbour.
      method("Delete", {},
             [](Call& c) {
               auto slide = c.target.slide;
               auto p = slide->presentation.lock();
               auto found = std::find(p->slides.begin(), p->slides.end(), slide);
               // A slide that is no longer in the deck, such as one deleted before, is a success
               // without effect, and no undo entry is made.
               if (found == p->slides.end()) return S_OK;
               const auto index = found - p->slides.begin();
               p->slides.erase(found);
               slide->deleted = true;
               auto window = c.host.window_of(*p);
               const bool shown = window && window->slide.lock() == slide;
               if (shown && !p->slides.empty()) {
                 // After the erase, the same position holds the slide that followed. Deleting the
                 // last of three (position 2) leaves two, so min(2, 1) = 1 shows the one before
                 // it.
                 window->slide = p->slides[std::min<std::size_t>(static_cast<std::size_t>(index),
                                                                 p->slides.size() - 1)];
               }
               // The function holds the slide, which keeps it alive while it is out of the deck.
               // The window is turned back to it just when it was showing the slide before.
               c.host.changed(p, [p, index, slide, window, shown] {
                 p->slides.insert(p->slides.begin() + index, slide);
                 slide->deleted = false;
                 if (shown) window->slide = slide;
               });
               return S_OK;
             }),
      method("Select", {},
             [](Call& c) {
               auto p = c.target.slide->presentation.lock();
               auto window = c.host.window_of(*p);
               window->slide = c.target.slide;
               // Selecting a slide replaces a selection of shapes, so the old shapes must not stay
               // listed under the new type.
               window->selected.clear();
               window->selection_type = pp::SelectionSlides;
               return S_OK;
             }),
  };
  for (Member& m : slide_layout_members())
    cls.members.push_back(std::move(m));
  for (Member& m : slide_animation_members())
    cls.members.push_back(std::move(m));
  for (Member& m : slide_picture_members())
    cls.members.push_back(std::move(m));
  return cls;
}

// Sets the slide link on shapes at all depths and on table cells. Each of them holds its own link,
// and colours, deletion and selection reach the slide through it.
void adopt_shapes(const std::vector<std::shared_ptr<Shape>>& shapes,
                  const std::shared_ptr<Slide>& slide) {
  for (const auto& s : shapes) {
    s->slide = slide;
    if (s->table) {
      for (auto& cell : s->table->cells)
        cell->slide = slide;
    }
    adopt_shapes(s->group_items, slide);
  }
}

// The layout of this deck an inserted slide takes, as the program matches it: in a copy of this
// deck (same part, name and type) that same layout, so that a slide built on the second of two
// masters' layouts of one name stays on it; else the one of the same name as the slide's layout
// in its own deck, else the first of the same type; "" when none matches (the deck's fallback
// layout when saved).
std::string matching_layout(const std::vector<pptx::LayoutName>& target,
                            const std::vector<pptx::LayoutName>& origin, const std::string& part) {
  auto own = std::find_if(origin.begin(), origin.end(),
                          [&](const pptx::LayoutName& l) { return l.part == part; });
  // The slide's layout is not known in its own deck, so there is no name or type to match by.
  if (own == origin.end()) return {};
  // Three separate passes, from the strictest match to the loosest. In a single loop, a weak match
  // early in the list would win over an exact one further down.
  for (const auto& l : target) {
    if (l.part == own->part && l.name == own->name && l.type == own->type) return l.part;
  }
  for (const auto& l : target) {
    if (!own->name.empty() && l.name == own->name) return l.part;
  }
  for (const auto& l : target) {
    // "cust" marks a layout of no standard type. Two such layouts have nothing in common by that
    // alone, so they are not matched by type.
    if (own->type != "cust" && l.type == own->type) return l.part;
  }
  return {};
}

// A shape and what it holds scaled about the slide's top-left corner.
void scale_onto(Shape& s, float sx, float sy) {
  // Writes directly, as the slide is not yet part of the deck and undoing removes it whole. From a
  // 720 by 540 deck into a 960 by 540 one, sx is 1.333 and sy is 1, so a left of 72 becomes 96.
  s.left *= sx;
  s.top *= sy;
  s.width *= sx;
  s.height *= sy;
  // Nodes given in a box follow the box; others stand where they say.
  if (!s.nodes_frame) {
    for (auto& [x, y] : s.nodes) {
      x *= sx;
      y *= sy;
    }
  }
  for (auto& item : s.group_items)
    scale_onto(*item, sx, sy);
  if (s.table) {
    for (auto& cell : s.table->cells)
      scale_onto(*cell, sx, sy);
  }
}

// Slides.InsertFromFile: the file's slides SlideStart..SlideEnd go after slide Index (0: first)
// with new slide ids, as the program puts them in: each takes this deck's layout matching its
// own (its placeholders stay placeholders of it), else brings its own layout along; its notes
// come with it; its content is scaled from its deck's slide size to this one's, what it
// inherits (placeholder boxes, text sizes) left inherited. One undo entry removes them again.
HRESULT insert_from_file(Call& c) {
  auto p = c.target.presentation;
  LONG index = c.i4(1);
  // The index names the slide to insert after, so 0 and the number of slides are both valid,
  // unlike the 1-based indices elsewhere.
  if (index < 0 || index > static_cast<LONG>(p->slides.size())) {
    return c.invalid(fmt::format("Integer out of range. {} is not in the valid range of 0 to {}.",
                                 index, p->slides.size()));
  }
  // The file is read before anything in the presentation changes, so an unreadable one leaves the
  // deck as it was.
  auto deck = pptx::read_file(c.text(0));
  if (!deck) return c.fail(E_FAIL, deck.error().message);
  // When a folder is set, a numbered copy of the inserted file is put there. Errors on the way are
  // collected in `ignored`, so a copy that cannot be made does not stop the insertion.
  if (!c.host.inserted_files.empty()) {
    std::error_code ignored;
    std::filesystem::create_directories(c.host.inserted_files, ignored);
    std::filesystem::permissions(c.host.inserted_files, std::filesystem::perms::owner_all, ignored);
    const auto copy =
        c.host.inserted_files / fmt::format("inserted-{}.pptx", ++c.host.inserted_count);
    std::filesystem::copy_file(c.text(0), copy, std::filesystem::copy_options::overwrite_existing,
                               ignored);
    std::filesystem::permissions(
        copy, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ignored);
  }
  auto& from = (*deck)->slides;
  LONG count = static_cast<LONG>(from.size());
  LONG start = c.has(2) ? c.i4(2) : 1;
  LONG end = c.has(3) ? c.i4(3) : -1;
  // -1 stands for the last slide, and so does leaving the argument out. In a file of 5 slides, a
  // start of 4 alone takes slides 4 and 5.
  if (end == -1) end = count;
  // An empty file is refused here as well, because with a count of 0 any start is out of range.
  // The message names the start if that is at fault, else the end.
  if (start < 1 || start > count || end < start || end > count) {
    return c.invalid(fmt::format("Integer out of range. {} is not in the valid range of 1 to {}.",
                                 start < 1 || start > count ? start : end, count));
  }
  std::vector<std::shared_ptr<Slide>> added;
  // Found once, before the deck's list changes, so all the inserted slides join the same section.
  const auto section = p->section_at(static_cast<std::size_t>(index));
  const auto target_layouts = pptx::layout_names(*p);
  const auto origin_layouts = pptx::layout_names(**deck);
  // The factor from the file's slide size to this deck's. A size of 0 in the file cannot be
  // divided by and counts as no scaling.
  const float sx = (*deck)->slide_width > 0 ? p->slide_width / (*deck)->slide_width : 1;
  const float sy = (*deck)->slide_height > 0 ? p->slide_height / (*deck)->slide_height : 1;
  // Layouts brought along, by their part name in the file. Two inserted slides on the same
  // unmatched layout share one carried part instead of bringing it twice.
  std::map<std::string, std::shared_ptr<const PackagePart>> brought;
  const std::string notes_type = std::string(pptx::names::rel_base) + "notesSlide";
  for (LONG i = start; i <= end; ++i) {
    auto slide = from[static_cast<std::size_t>(i - 1)];
    // Undoing does not turn this counter back, so an id once given to an inserted slide is not
    // given again from here.
    slide->slide_id = p->next_slide_id++;
    slide->presentation = p;
    slide->section = section;
    // Kept aside because the next line overwrites the slide's layout, while the original name is
    // still needed to carry the layout over.
    const std::string own_layout = slide->layout;
    slide->layout = matching_layout(target_layouts, origin_layouts, own_layout);
    // No layout here matches although the slide names one, so its own comes along. A slide that
    // names none takes neither a carried layout nor this way in.
    if (slide->layout.empty() && !own_layout.empty()) {
      auto& layout = brought[own_layout];
      if (!layout) layout = pptx::carried_part(**deck, own_layout);
      slide->layout_part = layout;
    } else if (auto backdrop = p->backdrops.find(slide->layout); backdrop != p->backdrops.end()) {
      // It shows this deck's layout and master behind it now.
      slide->backdrop = backdrop->second;
    }
    std::vector<PackagePart::Link> notes;
    for (auto& link : slide->links) {
      // Links other than the notes are dropped, because their targets name parts of the file's own
      // package. The notes part is carried over in the link itself.
      if (link.external || link.type != notes_type) continue;
      link.part = pptx::carried_part(**deck, link.target);
      if (link.part) notes.push_back(link);
    }
    slide->links = std::move(notes);
    slide->part.clear();
    // Slides of equal size keep their shapes and origins untouched. Otherwise each top-level shape
    // gets a new origin too, as the one it was read with describes its place at the old size.
    if (sx != 1 || sy != 1) {
      for (auto& shape : slide->shapes) {
        scale_onto(*shape, sx, sy);
        shape->origin = pptx::placed_origin(*p, *shape, slide->attributes);
      }
    }
    adopt_shapes(slide->shapes, slide);
    added.push_back(slide);
  }
  // All the slides go in together and in file order: with index 2, they come after the second
  // slide.
  p->slides.insert(p->slides.begin() + index, added.begin(), added.end());
  // Undoing finds the slides by identity, so it does not depend on the positions they were put in
  // at.
  c.host.changed(p, [p, added] {
    for (const auto& s : added)
      std::erase(p->slides, s);
  });
  return c.answer_i4(static_cast<LONG>(added.size()));
}

ClassDef slides_class() {
  ClassDef cls;
  cls.name = "Slides";
  cls.members = {
      prop("Count",
           [](Call& c) {
             return c.answer_i4(static_cast<LONG>(c.target.presentation->slides.size()));
           }),
      indexed("Item", {arg("Index", VT_I4)},
              [](Call& c) {
                auto& slides = c.target.presentation->slides;
                LONG i = c.i4(0);
                if (i < 1 || i > static_cast<LONG>(slides.size())) {
                  return c.invalid(
                      fmt::format("Integer out of range. {} is not in the valid range of 1 to {}.",
                                  i, slides.size()));
                }
                return answer_slide(c, slides[static_cast<std::size_t>(i - 1)]);
              }),
      method("InsertFromFile",
             {arg("FileName", VT_BSTR), arg("Index", VT_I4), optional("SlideStart", VT_I4),
              optional("SlideEnd", VT_I4)},
             [](Call& c) { return insert_from_file(c); }),
      method("FindBySlideID", {arg("SlideID", VT_I4)},
             [](Call& c) {
               auto slide = c.target.presentation->find_slide(c.i4(0));
               if (!slide) return c.invalid(fmt::format("Item {} not found.", c.i4(0)));
               return answer_slide(c, slide);
             }),
  };
  return cls;
}

ClassDef page_setup_class() {
  ClassDef cls;
  cls.name = "PageSetup";
  cls.members = {
      prop(
          "SlideWidth", [](Call& c) { return c.answer_r4(c.target.presentation->slide_width); },
          VT_R4,
          [](Call& c) {
            auto& p = c.target.presentation;
            // Changes the number alone: the shapes on the slides are not scaled to the new size,
            // unlike those of slides inserted from a file.
            c.host.assign(p, p, p->slide_width, c.value_r4());
            return S_OK;
          }),
      prop(
          "SlideHeight", [](Call& c) { return c.answer_r4(c.target.presentation->slide_height); },
          VT_R4,
          [](Call& c) {
            auto& p = c.target.presentation;
            c.host.assign(p, p, p->slide_height, c.value_r4());
            return S_OK;
          }),
  };
  return cls;
}

ClassDef master_class() {
  ClassDef cls;
  cls.name = "Master";
  cls.members = {
      prop("Theme",
           [](Call& c) { return c.answer_object(classes().theme, c.target, c.path + ".Theme"); }),
  };
  for (Member& m : master_members())
    cls.members.push_back(std::move(m));
  for (Member& m : master_guide_members())
    cls.members.push_back(std::move(m));
  return cls;
}

ClassDef theme_class() {
  ClassDef cls;
  cls.name = "OfficeTheme";
  cls.members = {
      prop("ThemeColorScheme",
           [](Call& c) {
             // No slide is passed, so the scheme reads and writes the presentation's colours even
             // if some slides have their own.
             return answer_scheme(c, c.target.presentation, c.path + ".ThemeColorScheme");
           }),
  };
  for (Member& m : theme_font_members())
    cls.members.push_back(std::move(m));
  return cls;
}

constexpr std::string_view save_failed = "An error occurred while PowerPoint was saving the file.";

bool known_format(Call& c) {
  // Leaving the format out is accepted. Any format other than the two named below is refused
  // before a file is written.
  if (!c.has(1)) return true;
  LONG format = c.i4(1);
  return format == pp::SaveAsOpenXMLPresentation || format == pp::SaveAsDefault;
}

// Writes the presentation to `file`; `rename`: the presentation takes the file's name (SaveAs),
// `copy`: Saved stays as it is (SaveCopyAs).
HRESULT save_to(Call& c, const std::string& file, bool rename, bool copy = false) {
  auto& p = c.target.presentation;
  // An empty name and names with a backslash are refused. So is an embedded NUL, which would cut
  // the path short where it is passed to the system as a C string.
  if (file.empty() || file.find('\\') != std::string::npos ||
      file.find('\0') != std::string::npos) {
    return c.fail(E_FAIL, save_failed);
  }
  std::error_code ec;
  // A relative name is resolved against the current directory, so the full name stored by SaveAs
  // starts with '/', which is what Save asks for later. A path ending in a slash has no file name
  // and is refused.
  std::filesystem::path path = std::filesystem::absolute(file, ec);
  if (ec || !path.has_filename()) return c.fail(E_FAIL, save_failed);
  path = path.lexically_normal();
  // The name and the Saved flag change after this line, so a failed save leaves the presentation
  // with its old name and still marked as it was.
  if (auto saved = pptx::save_file(*p, path); !saved) return c.fail(E_FAIL, save_failed);
  if (rename) {
    p->full_name = path.string();
    p->name = path.filename().string();
    retitle_screen_of(c.host, *p);
  }
  if (!copy) p->saved = true;
  return S_OK;
}

ClassDef presentation_class() {
  ClassDef cls;
  cls.name = "Presentation";
  cls.members = {
      prop("FullName", [](Call& c) { return c.answer_text(c.target.presentation->full_name); }),
      prop("Name", [](Call& c) { return c.answer_text(c.target.presentation->name); }),
      prop(
          "Path",
          [](Call& c) { return c.answer_text(pptx::folder_of(c.target.presentation->full_name)); }),
      method("Save", {},
             [](Call& c) {
               auto& p = c.target.presentation;
               // Only a deck that has a file of its own here is saved in place.
               if (p->full_name.empty() || p->full_name.front() != '/') {
                 return c.fail(E_FAIL, save_failed);
               }
               return save_to(c, p->full_name, false);
             }),
      method("SaveAs", {arg("FileName", VT_BSTR), optional("FileFormat", VT_I4)},
             [](Call& c) {
               if (!known_format(c))
                 return c.fail(E_INVALIDARG, "The specified value is out of range.");
               return save_to(c, c.text(0), true);
             }),
      method("SaveCopyAs", {arg("FileName", VT_BSTR), optional("FileFormat", VT_I4)},
             [](Call& c) {
               if (!known_format(c))
                 return c.fail(E_INVALIDARG, "The specified value is out of range.");
               return save_to(c, c.text(0), false, true);
             }),
      prop(
          "Saved", [](Call& c) { return c.answer_i4(tri(c.target.presentation->saved)); }, VT_I4,
          [](Call& c) {
            // Sets the flag alone; nothing is written to disk.
            c.target.presentation->saved = c.value_i4() != 0;
            return S_OK;
          }),
      prop("Tags", [](Call& c) { return answer_tags(c, 0); }),
      prop("PageSetup",
           [](Call& c) {
             return c.answer_object(classes().page_setup, c.target, c.path + ".PageSetup");
           }),
      prop("Slides",
           [](Call& c) { return c.answer_object(classes().slides, c.target, c.path + ".Slides"); }),
      prop("SlideMaster",
           [](Call& c) {
             return c.answer_object(classes().master, c.target, c.path + ".SlideMaster");
           }),
      method("Close", {},
             [](Call& c) {
               // A counted pointer of its own, because the presentation is taken out of the host's
               // list below and is still needed afterwards for the second event.
               auto p = c.target.presentation;
               auto& host = c.host;
               {
                 // This event is raised while the presentation is still open and listed, so a sink
                 // can still read it and find its window. The one at the end goes out after it has
                 // left the lists.
                 std::vector<Variant> args;
                 args.push_back(Variant::dispatch(
                     host.wrap(classes().presentation, c.target, presentation_path(*p)).get()));
                 host.raise(2004, std::move(args));
               }
               p->closed = true;
               close_screen_of(host, *p);
               std::erase(host.presentations, p);
               std::erase_if(host.windows,
                             [&](const auto& w) { return w->presentation.lock() == p; });
               // If the closed presentation was the active one, the last in the list takes over,
               // or none when the list is empty. This has to come after the erase, or the closed
               // one could be chosen again.
               if (host.active.lock() == p) {
                 host.active = host.presentations.empty() ? std::weak_ptr<Presentation>{}
                                                          : host.presentations.back();
               }
               std::vector<Variant> args;
               args.push_back(Variant::dispatch(
                   host.wrap(classes().presentation, c.target, presentation_path(*p)).get()));
               host.raise(2031, std::move(args));
               return S_OK;
             }),
  };
  for (Member& m : presentation_guide_members())
    cls.members.push_back(std::move(m));
  return cls;
}

HRESULT answer_presentation(Call& c, const std::shared_ptr<Presentation>& p) {
  Target t;
  t.presentation = p;
  return c.answer_object(classes().presentation, std::move(t), presentation_path(*p));
}

ClassDef presentations_class() {
  ClassDef cls;
  cls.name = "Presentations";
  cls.members = {
      prop("Count",
           [](Call& c) { return c.answer_i4(static_cast<LONG>(c.host.presentations.size())); }),
      indexed("Item", {arg("Index", VT_VARIANT)},
              [](Call& c) {
                auto& all = c.host.presentations;
                if (c.arg(0).vt == VT_BSTR) {
                  std::string name = oleauto::to_utf8(c.arg(0).bstrVal);
                  for (auto& p : all) {
                    // Presentations are compared with equal_names, whereas shapes are looked up by
                    // exact name.
                    if (equal_names(p->name, name)) return answer_presentation(c, p);
                  }
                  return c.invalid(fmt::format("Item {} not found.", name));
                }
                Variant n;
                // The conversion has to come first: the number is read just when it has succeeded.
                if (FAILED(VariantChangeType(n.get(), &c.arg(0), 0, VT_I4)) || n->lVal < 1 ||
                    n->lVal > static_cast<LONG>(all.size())) {
                  return c.invalid("The index into the specified collection is out of bounds.");
                }
                return answer_presentation(c, all[static_cast<std::size_t>(n->lVal - 1)]);
              }),
      method("Open",
             {arg("FileName", VT_BSTR), optional("ReadOnly", VT_I4), optional("Untitled", VT_I4),
              optional("WithWindow", VT_I4)},
             [](Call& c) {
               auto deck = pptx::read_file(c.text(0));
               if (!deck) return c.fail(E_FAIL, deck.error().message);
               Presentation& p = c.host.adopt(std::move(*deck));
               // adopt gives back a plain reference, while a Target needs the counted pointer, so
               // the host's list is searched for the entry that owns this presentation.
               for (auto& held : c.host.presentations) {
                 if (held.get() == &p) return answer_presentation(c, held);
               }
               return E_UNEXPECTED;
             }),
  };
  return cls;
}

// ---- windows ----

std::vector<std::shared_ptr<Shape>> live_selection(const Window& w) {
  std::vector<std::shared_ptr<Shape>> out;
  for (auto& s : w.selected) {
    // Both tests are needed. A deleted shape can still be alive, because the function that would
    // undo its deletion holds it.
    if (auto shape = s.lock(); shape && !shape->deleted) out.push_back(shape);
  }
  return out;
}

ClassDef selection_class() {
  ClassDef cls;
  cls.name = "Selection";
  cls.members = {
      prop("Type",
           [](Call& c) {
             auto& w = *c.target.window;
             bool shapes =
                 w.selection_type == pp::SelectionShapes || w.selection_type == pp::SelectionText;
             // Deleting the selected shapes leaves the window's stored type as it was. The answer
             // is therefore corrected here instead, and if the deletion is undone, the same shapes
             // count as selected again.
             if (shapes && live_selection(w).empty()) return c.answer_i4(pp::SelectionNone);
             return c.answer_i4(w.selection_type);
           }),
      prop("ShapeRange",
           [](Call& c) {
             auto& w = *c.target.window;
             auto shapes = live_selection(w);
             if ((w.selection_type != pp::SelectionShapes &&
                  w.selection_type != pp::SelectionText) ||
                 shapes.empty()) {
               return c.invalid("Nothing appropriate is currently selected.");
             }
             return answer_range(c, std::move(shapes));
           }),
      prop("TextRange2",
           [](Call& c) {
             auto& w = *c.target.window;
             auto shapes = live_selection(w);
             // Needs a text selection, unlike ShapeRange, which answers for selected shapes and
             // selected text alike. With several shapes, the first living one is used.
             if (w.selection_type != pp::SelectionText || shapes.empty()) {
               return c.invalid("Nothing appropriate is currently selected.");
             }
             return answer_selected_text(c, shapes.front(), w);
           }),
      // Empties the selection and tells the sinks, as a selection through `Select` does.
      method("Unselect", {},
             [](Call& c) {
               auto& w = *c.target.window;
               w.selected.clear();
               // The selected span of text has to go with the shapes, or a later text selection
               // could start from an old span.
               w.text = TextSpan{};
               w.selection_type = pp::SelectionNone;
               if (c.host.options.raise_selection_events) {
                 std::vector<Variant> args;
                 args.push_back(
                     Variant::dispatch(c.host.wrap(classes().selection, c.target, c.path).get()));
                 c.host.raise(2001, std::move(args));
               }
               return S_OK;
             }),
  };
  return cls;
}

ClassDef view_class() {
  ClassDef cls;
  cls.name = "View";
  cls.members = {
      prop("Slide",
           [](Call& c) {
             auto slide = c.target.window->slide.lock();
             // A deleted slide may still be alive for the sake of undo, so a living pointer alone
             // does not mean that it is in the deck.
             if (!slide || slide->deleted) return c.invalid("No slide is currently in view.");
             return answer_slide(c, slide);
           }),
      method("GotoSlide", {arg("Index", VT_I4)},
             [](Call& c) {
               auto p = c.target.window->presentation.lock();
               LONG i = c.i4(0);
               if (i < 1 || i > static_cast<LONG>(p->slides.size())) {
                 return c.invalid(
                     fmt::format("Integer out of range. {} is not in the valid range of 1 to {}.",
                                 i, p->slides.size()));
               }
               c.target.window->slide = p->slides[static_cast<std::size_t>(i - 1)];
               // The selection belongs to the slide that was in view, and shapes can be selected
               // just on the slide shown, so it is emptied on the way.
               c.target.window->selected.clear();
               c.target.window->selection_type = pp::SelectionNone;
               return S_OK;
             }),
  };
  return cls;
}

ClassDef window_class() {
  ClassDef cls;
  cls.name = "DocumentWindow";
  auto to_pixels = [](Call& c, bool vertical) {
    return points_to_screen_pixels(c.host, *c.target.window, c.r4(0), vertical);
  };
  cls.members = {
      prop("Selection",
           [](Call& c) {
             Target t;
             t.window = c.target.window;
             return c.answer_object(classes().selection, std::move(t), c.path + ".Selection");
           }),
      prop("View",
           [](Call& c) {
             Target t;
             t.window = c.target.window;
             return c.answer_object(classes().view, std::move(t), c.path + ".View");
           }),
      prop("ViewType", [](Call& c) { return c.answer_i4(view_type_of(*c.target.window)); }),
      prop("Caption",
           [](Call& c) { return c.answer_text(c.target.window->presentation.lock()->name); }),
      prop("Presentation",
           [](Call& c) { return answer_presentation(c, c.target.window->presentation.lock()); }),
      method("PointsToScreenPixelsX", {arg("Points", VT_R4)},
             [to_pixels](Call& c) { return c.answer_r4(to_pixels(c, false)); }),
      method("PointsToScreenPixelsY", {arg("Points", VT_R4)},
             [to_pixels](Call& c) { return c.answer_r4(to_pixels(c, true)); }),
  };
  return cls;
}

// ---- the application ----

std::shared_ptr<ComAddInEntry> pick_addin(Call& c, const VARIANT& index) {
  auto& all = c.host.addins;
  if (index.vt == VT_BSTR) {
    std::string name = oleauto::to_utf8(index.bstrVal);
    for (auto& e : all) {
      // Add-ins go by their ProgID as the text index, compared with equal_names; anything else is
      // taken as a number from 1.
      if (equal_names(e->prog_id, name)) return e;
    }
    return nullptr;
  }
  Variant n;
  if (FAILED(VariantChangeType(n.get(), &index, 0, VT_I4))) return nullptr;
  if (n->lVal < 1 || n->lVal > static_cast<LONG>(all.size())) return nullptr;
  return all[static_cast<std::size_t>(n->lVal - 1)];
}

ClassDef com_addins_class() {
  ClassDef cls;
  cls.name = "COMAddIns";
  cls.members = {
      prop("Count", [](Call& c) { return c.answer_i4(static_cast<LONG>(c.host.addins.size())); }),
      indexed("Item", {arg("Index", VT_VARIANT)},
              [](Call& c) {
                auto entry = pick_addin(c, c.arg(0));
                if (!entry)
                  return c.invalid("The index into the specified collection is out of bounds.");
                Target t;
                t.addin = entry;
                return c.answer_object(classes().com_addin, std::move(t),
                                       fmt::format("COMAddIn({})", entry->prog_id));
              }),
  };
  return cls;
}

ClassDef com_addin_class() {
  ClassDef cls;
  cls.name = "COMAddIn";
  cls.members = {
      prop(
          "Object",
          [](Call& c) {
            // Written just when the caller has given a place for the result.
            if (c.result) *c.result = Variant::dispatch(c.target.addin->object.get()).detach();
            return S_OK;
          },
          VT_DISPATCH,
          [](Call& c) {
            c.target.addin->object = ComPtr<IDispatch>(c.value->get()->pdispVal);
            return S_OK;
          }),
      prop("ProgId", [](Call& c) { return c.answer_text(c.target.addin->prog_id); }),
      prop("Description", [](Call& c) { return c.answer_text(c.target.addin->description); }),
      prop("Guid",
           [](Call& c) { return c.answer_text(oleauto::format_guid(c.target.addin->guid)); }),
      prop(
          "Connect",
          [](Call& c) {
            if (c.result) *c.result = Variant::boolean(c.target.addin->connect).detach();
            return S_OK;
          },
          VT_BOOL,
          [](Call& c) {
            // A COM boolean is true as -1, so the value is compared with 0 instead of 1. Writing
            // the property just stores the flag.
            c.target.addin->connect = c.value->get()->boolVal != 0;
            return S_OK;
          }),
  };
  return cls;
}

ClassDef application_class() {
  ClassDef cls;
  cls.name = "Application";
  cls.members = {
      prop("Name", [](Call& c) { return c.answer_text("hostsim"); }),
      prop("Version", [](Call& c) { return c.answer_text("16.0"); }),
      prop("ActiveWindow",
           [](Call& c) {
             auto p = c.host.active_presentation();
             // Having no active presentation and having one without a window end in the same
             // error.
             auto w = p ? c.host.window_of(*p) : nullptr;
             if (!w) return c.invalid("There is no currently active document window.");
             Target t;
             t.window = w;
             return c.answer_object(classes().window, std::move(t), window_path(*p));
           }),
      prop("ActivePresentation",
           [](Call& c) {
             auto p = c.host.active_presentation();
             if (!p) return c.invalid("There is no currently active presentation.");
             return answer_presentation(c, p);
           }),
      prop("Presentations",
           [](Call& c) { return c.answer_object(classes().presentations, {}, "Presentations"); }),
      prop("COMAddIns",
           [](Call& c) { return c.answer_object(classes().com_addins, {}, "COMAddIns"); }),
      method("StartNewUndoEntry", {},
             [](Call& c) {
               c.host.new_undo_entry = true;
               return S_OK;
             }),
  };
  for (auto& m : command_bars_members())
    cls.members.push_back(std::move(m));
  return cls;
}

// Runs inside the first call of classes(). The functions called here may therefore name classes()
// just within handlers, which run later: calling it while the tables are being built would enter
// its initialisation a second time. The true and false arguments choose between the legacy and the
// newer form of one class.
Classes build() {
  Classes all;
  all.application = application_class();
  all.window = window_class();
  all.view = view_class();
  all.selection = selection_class();
  all.presentations = presentations_class();
  all.presentation = presentation_class();
  all.page_setup = page_setup_class();
  all.master = master_class();
  all.theme = theme_class();
  all.color_scheme = color_scheme_class();
  all.theme_color = theme_color_class();
  all.slides = slides_class();
  all.slide = slide_class();
  all.shapes = shapes_class();
  all.shape = shape_class();
  all.shape_range = shape_range_class();
  all.group_items = group_items_class();
  all.adjustments = adjustments_class();
  all.text_frame = text_frame_class(false);
  all.text_range = text_range_class(false);
  all.legacy_text_frame = text_frame_class(true);
  all.legacy_text_range = text_range_class(true);
  all.paragraph_format = paragraph_format_class();
  all.bullet_format = bullet_format_class();
  all.font = font_class(false);
  all.legacy_font = font_class(true);
  all.table = table_class();
  all.rows = table_count_class("Rows");
  all.columns = table_count_class("Columns");
  all.cell = cell_class();
  all.borders = borders_class();
  all.placeholder_format = placeholder_format_class();
  all.chart = chart_class();
  all.axis = axis_class();
  all.fill = fill_class();
  all.line = line_class();
  all.color_format = color_format_class();
  all.tags = tags_class();
  all.com_addins = com_addins_class();
  all.com_addin = com_addin_class();
  return all;
}

}  // namespace

const Classes& classes() {
  // Built once and never destroyed: wrappers and cached type information may outlive everything.
  static Classes* all = [] {
    // The tables are moved into their final place before their addresses are taken below, because
    // finish_class has to work on the objects that will be handed out.
    auto* built = new Classes(build());
    std::uint32_t serial = 1;
    // A class's place in this list decides its serial number: the application gets 1, the window
    // 2, and so on. Adding a class in the middle would shift the numbers of those after it, while
    // adding it at the end leaves them as they are. A class left out would not go through
    // finish_class.
    ClassDef* const every[] = {&built->application,
                               &built->window,
                               &built->view,
                               &built->selection,
                               &built->presentations,
                               &built->presentation,
                               &built->page_setup,
                               &built->master,
                               &built->theme,
                               &built->color_scheme,
                               &built->theme_color,
                               &built->slides,
                               &built->slide,
                               &built->shapes,
                               &built->shape,
                               &built->shape_range,
                               &built->group_items,
                               &built->adjustments,
                               &built->text_frame,
                               &built->text_range,
                               &built->fill,
                               &built->line,
                               &built->color_format,
                               &built->tags,
                               &built->com_addins,
                               &built->com_addin,
                               &built->legacy_text_frame,
                               &built->legacy_text_range,
                               &built->paragraph_format,
                               &built->bullet_format,
                               &built->font,
                               &built->legacy_font,
                               &built->table,
                               &built->rows,
                               &built->columns,
                               &built->cell,
                               &built->borders,
                               &built->placeholder_format,
                               &built->chart,
                               &built->axis};
    for (ClassDef* cls : every) {
      finish_class(*cls, serial++);
    }
    return built;
  }();
  return *all;
}

}  // namespace hostsim::detail
