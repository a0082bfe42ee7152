// The arranging members of shapes and shape ranges: grouping and ungrouping, the z-order, the
// lock, the clipboard commands and the align and distribute commands. Each change is one
// revertible change of the current undo entry.
#include <algorithm>
#include <cmath>
#include <limits>

#include "members.h"
#include "paste.h"

namespace hostsim::detail {

// Reorders shapes inside the list that holds them, a slide's own list or a group's item list, and
// moves their boxes on the slide. The commands work on c.target.shapes: those that change a list
// check their targets first and then call keep_order before touching it, so that the undo step
// holds the untouched order. Align and distribute read corners through slide_corner and write them
// through place_on_slide, so their arithmetic stays in slide coordinates even for shapes inside
// groups. arrange_members binds all of it to member names.
HRESULT delete_shapes(Call& c);

namespace {

using ShapeList = std::vector<std::shared_ptr<Shape>>;

// Gives the list itself, not a copy, so callers edit it in place and can compare two containers by
// address. A shape without a live parent group must belong to a live slide.
ShapeList& container(Shape& shape) {
  if (auto parent = shape.parent_group.lock()) return parent->group_items;
  return shape.slide.lock()->shapes;
}

// Records the container's order (and the parents of its shapes) so that undo restores them.
void keep_order(Call& c, const std::shared_ptr<Shape>& any, ShapeList& list) {
  struct Saved {
    std::shared_ptr<Shape> shape;
    std::weak_ptr<Shape> parent;
  };
  std::vector<Saved> saved;
  for (auto& s : list)
    saved.push_back({s, s->parent_group});
  // The undo step refers to the list by reference, so it holds the slide to keep the slide's own
  // list alive for as long as the step exists.
  auto keep = any->slide.lock();
  c.host.changed(presentation_of(*any), [keep, &list, saved] {
    list.clear();
    for (auto& s : saved) {
      s.shape->parent_group = s.parent;
      list.push_back(s.shape);
    }
  });
}

bool in_target(const Call& c, const Shape* s) {
  for (auto& t : c.target.shapes) {
    if (t.get() == s) return true;
  }
  return false;
}

// msoBringToFront 0, msoSendToBack 1, msoBringForward 2, msoSendBackward 3.
HRESULT z_order(Call& c) {
  const LONG command = c.i4(0);
  if (command < 0 || command > 3) return c.invalid("The value is out of range.");
  auto& list = container(first(c));
  for (auto& s : c.target.shapes) {
    // Comparing list addresses covers both conditions at once: another slide or another group
    // means another list.
    if (&container(*s) != &list)
      return c.invalid("The shapes must be on the same slide and in the same group.");
  }
  // Recorded only after the checks, so a refused call leaves no undo step behind.
  keep_order(c, c.target.shapes.front(), list);
  auto moving = [&](const std::shared_ptr<Shape>& s) { return in_target(c, s.get()); };
  if (command == 0 || command == 1) {
    ShapeList picked, rest;
    // Splitting in list order, not in target order, keeps the picked shapes' order among
    // themselves. With A B C D and the targets C and A, bringing to front gives B D A C.
    for (auto& s : list)
      (moving(s) ? picked : rest).push_back(s);
    list.clear();
    if (command == 0) {
      list.insert(list.end(), rest.begin(), rest.end());
      list.insert(list.end(), picked.begin(), picked.end());
    } else {
      list.insert(list.end(), picked.begin(), picked.end());
      list.insert(list.end(), rest.begin(), rest.end());
    }
  } else if (command == 2) {
    // Each picked shape passes the one shape above it, topmost first.
    for (std::size_t i = list.size(); i-- > 0;) {
      // A picked shape never passes another picked one, so a picked block moves as a whole and
      // stays put at the top. With B and C picked in A B C D, C passes D, then B passes D: A D B
      // C.
      if (moving(list[i]) && i + 1 < list.size() && !moving(list[i + 1]))
        std::swap(list[i], list[i + 1]);
    }
  } else {
    // The mirror of the loop above, walked from the back so that the lowest picked shape makes
    // room for the next.
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (moving(list[i]) && i > 0 && !moving(list[i - 1])) std::swap(list[i], list[i - 1]);
    }
  }
  return S_OK;
}

// The position in the slide's whole z-order (1 at the back), groups before their items.
LONG z_position(const Shape& shape) {
  auto slide = shape.slide.lock();
  LONG n = 0, found = 0;
  // A std::function because the walk calls itself for nested groups. For A, a group G of B and C,
  // then D, the positions are A 1, G 2, B 3, C 4, D 5. A shape not reached, or without a slide,
  // answers 0.
  std::function<void(const ShapeList&)> walk = [&](const ShapeList& list) {
    for (auto& s : list) {
      ++n;
      if (s.get() == &shape) found = n;
      walk(s->group_items);
    }
  };
  if (slide) walk(slide->shapes);
  return found;
}

HRESULT group_range(Call& c) {
  auto slide = first(c).slide.lock();
  if (c.target.shapes.size() < 2) return c.invalid("This command needs at least two shapes.");
  for (auto& s : c.target.shapes) {
    if (s->parent_group.lock() || s->slide.lock() != slide)
      return c.invalid("Only top-level shapes of one slide can be grouped.");
  }
  auto& list = slide->shapes;
  // Must come before the parents change below: it records the shapes as top-level, so undo also
  // takes them out of the group.
  keep_order(c, c.target.shapes.front(), list);
  ShapeSpec spec;
  spec.type = mso::Group;
  auto group = c.host.new_shape(*slide, spec);
  group->slide = slide;
  // The extremes are seeds that the first picked shape replaces.
  float left = std::numeric_limits<float>::max(), top = left;
  float right = std::numeric_limits<float>::lowest(), bottom = right;
  std::size_t at = 0;
  ShapeList rest;
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto& s = list[i];
    if (!in_target(c, s.get())) {
      rest.push_back(s);
      continue;
    }
    // Ends as the count of unpicked shapes below the topmost picked one, so the group takes that
    // shape's place. Picking A and C in A B C D leaves B and D with a position of 1: B, group, D.
    at = rest.size();
    left = std::min(left, s->left);
    top = std::min(top, s->top);
    right = std::max(right, s->left + s->width);
    bottom = std::max(bottom, s->top + s->height);
    group->group_items.push_back(s);
    s->parent_group = group;
  }
  group->left = left;
  group->top = top;
  group->width = right - left;
  group->height = bottom - top;
  rest.insert(rest.begin() + static_cast<std::ptrdiff_t>(at), group);
  list = std::move(rest);
  // The order and the parents are already covered by keep_order; this step only marks the group
  // itself as gone on undo.
  c.host.changed(presentation_of(*group), [group] { group->deleted = true; });
  return answer_shape(c, group);
}

HRESULT ungroup(Call& c) {
  ShapeList items;
  for (auto& g : c.target.shapes) {
    // All targets are checked before the first is taken apart, so a refusal changes nothing.
    if (!g->is_group()) return c.invalid("This member can only be accessed for a group.");
  }
  for (auto& g : c.target.shapes) {
    // Looked up anew for each group, because ungrouping an outer group earlier in this loop moves
    // an inner one to another list.
    auto& list = container(*g);
    keep_order(c, g, list);
    auto it = std::find(list.begin(), list.end(), g);
    // A group named twice in the target is no longer in the list the second time and is passed
    // over.
    if (it == list.end()) continue;
    auto parent = g->parent_group;
    // Kept as an index because the erase invalidates the iterator. The items then go in where the
    // group stood: A, G of B and C, D becomes A B C D.
    auto at = it - list.begin();
    list.erase(it);
    for (auto& item : g->group_items) {
      item->parent_group = parent;
      items.push_back(item);
    }
    list.insert(list.begin() + at, g->group_items.begin(), g->group_items.end());
    auto kept = g->group_items;
    g->group_items.clear();
    g->deleted = true;
    // The step holds the group and a copy of its items, since the group's own list is emptied here
    // and keep_order records only the shapes of the outer list.
    c.host.changed(presentation_of(*g), [g, kept] {
      g->group_items = kept;
      g->deleted = false;
      for (auto& item : kept)
        item->parent_group = g;
    });
  }
  return answer_range(c, std::move(items));
}

// Four edges, not a corner and a size.
struct Box {
  float left, top, right, bottom;
};

Box bounds(const ShapeList& shapes) {
  Box b{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
        std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest()};
  for (auto& s : shapes) {
    const auto [left, top] = slide_corner(*s);
    b.left = std::min(b.left, left);
    b.top = std::min(b.top, top);
    b.right = std::max(b.right, left + s->width);
    b.bottom = std::max(b.bottom, top + s->height);
  }
  return b;
}

Box slide_box(const Shape& shape) {
  auto p = presentation_of(shape);
  return {0, 0, p ? p->slide_width : 960.0f, p ? p->slide_height : 540.0f};
}

// Where the shape's box goes on the slide (inside turned groups too).
void move_to(Call& c, const std::shared_ptr<Shape>& s, float left, float top) {
  place_on_slide(c, s, left, top);
}

// msoAlignLefts 0 .. msoAlignBottoms 5; relative to the slide or to the range's bounds.
HRESULT align(Call& c) {
  const LONG command = c.i4(0);
  if (command < 0 || command > 5) return c.invalid("The value is out of range.");
  // Fixed before the first move, so shapes already moved don't shift the reference for the rest.
  const Box b = c.i4(1) != 0 ? slide_box(first(c)) : bounds(c.target.shapes);
  for (auto& s : c.target.shapes) {
    // Each command replaces one coordinate; the other is written back as read.
    auto [left, top] = slide_corner(*s);
    switch (command) {
      case 0:
        left = b.left;
        break;
      case 1:
        // With edges 100 and 500 and a shape 100 wide, the left becomes 300 - 50 = 250.
        left = (b.left + b.right) / 2 - s->width / 2;
        break;
      case 2:
        left = b.right - s->width;
        break;
      case 3:
        top = b.top;
        break;
      case 4:
        top = (b.top + b.bottom) / 2 - s->height / 2;
        break;
      default:
        top = b.bottom - s->height;
        break;
    }
    move_to(c, s, left, top);
  }
  return S_OK;
}

// msoDistributeHorizontally 0, msoDistributeVertically 1: equal gaps between the shapes, the
// outer two staying (or the slide's edges when relative to the slide).
HRESULT distribute(Call& c) {
  const LONG command = c.i4(0);
  if (command != 0 && command != 1) return c.invalid("The value is out of range.");
  const bool across = command == 0;
  // A copy, so sorting leaves the target's own order alone.
  ShapeList order = c.target.shapes;
  auto start = [&](const Shape& s) {
    return across ? slide_corner(s).first : slide_corner(s).second;
  };
  auto size = [&](const Shape& s) { return across ? s.width : s.height; };
  std::stable_sort(order.begin(), order.end(),
                   [&](const auto& a, const auto& b) { return start(*a) < start(*b); });
  float lo = start(*order.front());
  float hi = start(*order.back()) + size(*order.back());
  if (c.i4(1) != 0) {
    const Box b = slide_box(first(c));
    lo = across ? b.left : b.top;
    hi = across ? b.right : b.bottom;
  } else if (order.size() < 3) {
    // Between two outer shapes that stay there is nothing to spread.
    return S_OK;
  }
  float total = 0;
  for (auto& s : order)
    total += size(*s);
  // Widths 100, 50 and 50 between 0 and 400 leave 200, so the gap is 100 and the starts are 0, 200
  // and 350. Shapes too large for the span give a negative gap and overlap evenly.
  const float gap = order.size() > 1 ? (hi - lo - total) / static_cast<float>(order.size() - 1) : 0;
  // A single shape gets here only relative to the slide and is centred: 200 wide on 960 starts at
  // 380.
  float at = order.size() > 1 ? lo : lo + (hi - lo - total) / 2;
  for (auto& s : order) {
    const auto [left, top] = slide_corner(*s);
    move_to(c, s, across ? at : left, across ? top : at);
    at += size(*s) + gap;
  }
  return S_OK;
}

}  // namespace

// The property getters answer for the first target shape alone, while the setters write to each
// target through set_field and take any non-zero value as true.
std::vector<Member> arrange_members() {
  return {
      method("ZOrder", {arg("ZOrderCmd", VT_I4)}, z_order),
      prop("ZOrderPosition", [](Call& c) { return c.answer_i4(z_position(first(c))); }),
      prop(
          "Locked", [](Call& c) { return c.answer_i4(tri(first(c).locked)); }, VT_I4,
          [](Call& c) {
            for (auto& s : c.target.shapes)
              set_field(c, s, s->locked, c.value_i4() != 0);
            return S_OK;
          }),
      prop(
          "Visible", [](Call& c) { return c.answer_i4(tri(first(c).visible)); }, VT_I4,
          [](Call& c) {
            for (auto& s : c.target.shapes)
              set_field(c, s, s->visible, c.value_i4() != 0);
            return S_OK;
          }),
      method("Group", {}, group_range),
      method("Ungroup", {}, ungroup),
      method("Copy", {}, copy_shapes),
      method("Cut", {}, cut_shapes),
      method("Align", {arg("AlignCmd", VT_I4), arg("RelativeTo", VT_I4)}, align),
      method("Distribute", {arg("DistributeCmd", VT_I4), arg("RelativeTo", VT_I4)}, distribute),
  };
}

}  // namespace hostsim::detail
