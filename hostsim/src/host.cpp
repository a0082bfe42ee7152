// The Host: documents and windows, builder calls, undo entries, application events.
#include <algorithm>
#include <cctype>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "impl.h"
#include "screen.h"

namespace hostsim {

using oleauto::ComPtr;
using oleauto::Variant;

namespace detail {

std::string presentation_path(const Presentation& p) {
  return fmt::format("Presentation({})", p.ordinal);
}

// The first presentation is left out of the path: slide 256 reads "Slide(256)" in presentation 1
// and "Presentation(2).Slide(256)" in presentation 2. A slide whose presentation is gone gets the
// short form too.
std::string slide_path(const Slide& s) {
  auto p = s.presentation.lock();
  if (p && p->ordinal != 1) return fmt::format("{}.Slide({})", presentation_path(*p), s.slide_id);
  return fmt::format("Slide({})", s.slide_id);
}

// A table cell is named through the shape that holds its table, by recursion: cell (2,3) of shape
// 4 on slide 256 gives "Slide(256).Shape(4).Table.Cell(2,3).Shape". A shape with no live slide
// starts with "?".
std::string shape_path(const Shape& s) {
  if (auto table = s.cell_of.lock()) {
    return fmt::format("{}.Table.Cell({},{}).Shape", shape_path(*table), s.cell_row, s.cell_column);
  }
  auto slide = s.slide.lock();
  return fmt::format("{}.Shape({})", slide ? slide_path(*slide) : std::string("?"), s.id);
}

std::string shapes_path(const std::vector<std::shared_ptr<Shape>>& shapes) {
  // A long range names its first shapes and its last: every call on it and on what it answers
  // is journalled under this path, which must not grow with the range.
  constexpr std::size_t named = 16;
  std::string ids;
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    // With 20 shapes, indexes 0 to 7 are written, then at index 8 the loop jumps to 19, so nine
    // ids appear around the dots. Sixteen shapes or fewer are listed in full.
    if (shapes.size() > named && i == named / 2) {
      ids += ",...";
      i = shapes.size() - 1;
    }
    ids += (ids.empty() ? "" : ",") + std::to_string(shapes[i]->id);
  }
  // The first shape's slide stands for the whole range. An empty range gives "?.ShapeRange()".
  auto slide = shapes.empty() ? nullptr : shapes.front()->slide.lock();
  return fmt::format("{}.ShapeRange({})", slide ? slide_path(*slide) : std::string("?"), ids);
}

// Both links are weak, so this is null once the slide or its presentation is gone, and for a shape
// not yet put on a slide.
std::shared_ptr<Presentation> presentation_of(const Shape& shape) {
  auto slide = shape.slide.lock();
  return slide ? slide->presentation.lock() : nullptr;
}

}  // namespace detail

namespace {

// The shape type decides first. Types without a name of their own fall through to the second
// switch, which names them by their geometry.
std::string kind_name(const ShapeSpec& spec) {
  switch (spec.type) {
    case mso::TextBox:
      return "TextBox";
    case mso::Group:
      return "Group";
    case mso::Chart:
      return "Chart";
    case mso::Picture:
      return "Picture";
    case mso::Table:
      return "Table";
    case mso::Line:
      return "Straight Connector";
    case mso::Placeholder:
      return "Placeholder";
    default:
      break;
  }
  switch (spec.auto_shape_type) {
    case mso::ShapeRectangle:
      return "Rectangle";
    case mso::ShapeRoundedRectangle:
      return "Rectangle: Rounded Corners";
    case mso::ShapeOval:
      return "Oval";
    case mso::ShapeIsoscelesTriangle:
      return "Isosceles Triangle";
    case mso::ShapePentagon:
      return "Arrow: Pentagon";
    case mso::ShapeChevron:
      return "Arrow: Chevron";
    default:
      return "Shape";
  }
}

std::vector<float> default_adjustments(std::int32_t auto_shape_type) {
  switch (auto_shape_type) {
    case mso::ShapeRoundedRectangle:
      return {0.16667f};
    case mso::ShapeIsoscelesTriangle:
    case mso::ShapePentagon:
    case mso::ShapeChevron:
      return {0.5f};
    default:
      return {};
  }
}

// Group members and table cells each keep their own link to the slide. They must be set along with
// the outer shape, or shapes_path and presentation_of would find no slide for them. Groups may be
// nested, hence the recursion.
void set_slide(Shape& shape, const std::shared_ptr<Slide>& slide) {
  shape.slide = slide;
  for (auto& item : shape.group_items)
    set_slide(*item, slide);
  if (shape.table) {
    for (auto& cell : shape.table->cells)
      cell->slide = slide;
  }
}

}  // namespace

// ---- Impl helpers ----

std::shared_ptr<detail::Window> Host::Impl::window_of(const Presentation& p) {
  for (auto& w : windows) {
    if (w->presentation.lock().get() == &p) return w;
  }
  return nullptr;
}

// When the active presentation is closed or gone, the one added last stands in for it, without
// being stored in `active`. Null when no presentation is open.
std::shared_ptr<Presentation> Host::Impl::active_presentation() {
  auto p = active.lock();
  if (p && !p->closed) return p;
  return presentations.empty() ? nullptr : presentations.back();
}

std::shared_ptr<detail::Window> Host::Impl::active_window() {
  auto p = active_presentation();
  return p ? window_of(*p) : nullptr;
}

// Changes gather in one undo entry until something sets new_undo_entry; the next change then opens
// another. The revert must restore the state from just before this change, since undo_last_entry
// runs the reverts one after another. A null presentation still gets its revert recorded, but
// nothing is marked unsaved.
void Host::Impl::changed(const std::shared_ptr<Presentation>& presentation,
                         std::function<void()> revert) {
  if (new_undo_entry || undo.empty()) {
    undo.emplace_back();
    new_undo_entry = false;
  }
  undo.back().reverts.push_back(std::move(revert));
  if (presentation) {
    presentation->saved = false;
    undo.back().touched.push_back(presentation);
  }
}

// Builds the record only. The caller must link it to its slide with set_slide and insert it into a
// shape list, as add_shape and group do; until then neither the shape nor its table cells know
// their slide.
std::shared_ptr<Shape> Host::Impl::new_shape(Slide& slide, const ShapeSpec& spec) {
  auto shape = std::make_shared<Shape>();
  shape->id = detail::take_shape_id(slide);
  shape->type = spec.type;
  shape->auto_shape_type = spec.type == mso::AutoShape || spec.type == mso::TextBox
                               ? spec.auto_shape_type
                               : mso::ShapeNotPrimitive;
  // Default names count from one less than the id: a rectangle with id 4 becomes "Rectangle 3".
  shape->name =
      spec.name.empty() ? fmt::format("{} {}", kind_name(spec), shape->id - 1) : spec.name;
  shape->left = spec.left;
  shape->top = spec.top;
  shape->width = spec.width;
  shape->height = spec.height;
  shape->rotation = spec.rotation;
  shape->lock_aspect_ratio = spec.lock_aspect_ratio;
  shape->has_chart = spec.has_chart || spec.type == mso::Chart;
  shape->adjustments = default_adjustments(shape->auto_shape_type);
  shape->placeholder_type = spec.placeholder_type;
  // A placeholder reports Placeholder as its type and keeps what it holds in contained_type: a
  // picture spec ends with type Placeholder and contained type Picture. A bare placeholder spec
  // counts as holding an AutoShape. The default name set above is replaced, but a name given in
  // the spec stays.
  if (shape->is_placeholder()) {
    shape->type = mso::Placeholder;
    shape->contained_type = spec.type == mso::Placeholder ? mso::AutoShape : spec.type;
    if (spec.name.empty()) shape->name = fmt::format("Placeholder {}", shape->id - 1);
  }
  // This tests spec.type because shape->type may by now have been overwritten with Placeholder. A
  // placeholder holding a chart, picture or table gets no text frame.
  shape->has_text_frame = spec.type == mso::AutoShape || spec.type == mso::TextBox ||
                          spec.type == mso::Placeholder ||
                          (shape->is_placeholder() && spec.type != mso::Chart &&
                           spec.type != mso::Picture && spec.type != mso::Table);
  shape->text_frame.text = spec.text;
  normalise_text(shape->text_frame);
  if (spec.type == mso::Table) {
    shape->table = std::make_shared<Table>();
    // A row or column count of zero or less becomes 1, so a table has at least one cell and the
    // divisions below never divide by zero.
    shape->table->rows = std::max(spec.rows, 1);
    shape->table->columns = std::max(spec.columns, 1);
    // Cells are stored row by row, so cell (r,c) sits at index (r-1)*columns + (c-1): in a table
    // of 3 columns, cell (2,3) is at index 5. The table's size is shared out evenly: at width 300
    // each of 3 cells is 100 wide and the second starts 100 right of the table's left edge.
    for (std::int32_t r = 1; r <= shape->table->rows; ++r) {
      for (std::int32_t c = 1; c <= shape->table->columns; ++c) {
        auto cell = std::make_shared<Shape>();
        cell->name = fmt::format("Cell {},{}", r, c);
        // The cell's link back to the table shape is weak. The shape owns the table and the table
        // owns its cells, so a strong link would form a cycle that is never freed.
        cell->cell_of = shape;
        cell->cell_row = r;
        cell->cell_column = c;
        cell->left = spec.left + spec.width * static_cast<float>(c - 1) /
                                     static_cast<float>(shape->table->columns);
        cell->top = spec.top + spec.height * static_cast<float>(r - 1) /
                                   static_cast<float>(shape->table->rows);
        cell->width = spec.width / static_cast<float>(shape->table->columns);
        cell->height = spec.height / static_cast<float>(shape->table->rows);
        for (auto& border : cell->borders)
          border.visible = false;
        normalise_text(cell->text_frame);
        shape->table->cells.push_back(cell);
      }
    }
  }
  if (spec.type == mso::TextBox) {
    shape->fill.visible = false;
    shape->line.visible = false;
    shape->text_frame.auto_size = mso::AutoSizeShapeToFitText;
  }
  return shape;
}

// Any new selection drops the old text span, so a caller that wants one must set it after this
// call, as the select_text overload with a span does.
void Host::Impl::select(detail::Window& window, std::vector<std::shared_ptr<Shape>> shapes,
                        bool replace, std::int32_t type) {
  if (replace) window.selected.clear();
  window.text = detail::TextSpan{};
  // Each shape once, however many are selected.
  std::unordered_set<const Shape*> present;
  for (const auto& w : window.selected) {
    if (auto s = w.lock()) present.insert(s.get());
  }
  // insert() reports false for a shape already present, whether it was selected before or is
  // repeated in the list. Adding B, C, C to a selection of A, B gives A, B, C in that order.
  for (auto& s : shapes) {
    if (present.insert(s.get()).second) window.selected.push_back(s);
  }
  // The type asked for holds only if something is selected; an empty result is SelectionNone
  // whatever the caller passed.
  window.selection_type = window.selected.empty() ? pp::SelectionNone : type;
}

// With no active window the event is still raised, carrying a null object in place of the
// selection.
int Host::Impl::raise_selection_change() {
  auto window = active_window();
  ComPtr<IDispatch> selection;
  if (window) {
    detail::Target t;
    t.window = window;
    selection = wrap(detail::classes().selection, std::move(t), "Window(1).Selection");
  }
  std::vector<Variant> args;
  args.push_back(Variant::dispatch(selection.get()));
  return raise(2001, std::move(args));
}

int Host::Impl::raise(DISPID dispid, std::vector<Variant> args) {
  // Arguments go last-first, as automation requires.
  std::vector<VARIANT> reversed;
  // These are plain copies of the VARIANT structures, which own nothing. Strings and objects in
  // them still belong to `args`, so `args` must outlive the Invoke calls and the copies must not
  // be cleared.
  for (auto it = args.rbegin(); it != args.rend(); ++it)
    reversed.push_back(**it);
  DISPPARAMS params{};
  params.rgvarg = reversed.empty() ? nullptr : reversed.data();
  params.cArgs = static_cast<UINT>(reversed.size());
  // A sink may unadvise (itself or others) while it runs: call a snapshot.
  std::vector<ComPtr<IDispatch>> sinks;
  // Each copy holds its own reference, so a sink that unadvises during the loop stays alive until
  // the loop is done with it.
  for (auto& s : this->sinks)
    sinks.push_back(s.sink);
  for (auto& sink : sinks) {
    Variant result;
    // The result code is not looked at: a sink that fails does not keep the next ones from being
    // called. The returned count is of sinks called, not of sinks that succeeded.
    sink->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result.get(),
                 nullptr, nullptr);
  }
  return static_cast<int>(sinks.size());
}

// ---- Host ----

Host::Host(HostOptions options) : impl_(std::make_shared<Impl>(std::move(options))) {
  detail::classes();  // every class's type information exists before the first call
}

Host::~Host() {
  // The flag goes down before anything is released, because a release can run add-in code, and a
  // call made from there must already find the host gone.
  impl_->alive = false;
  // Sinks are the add-in's objects: let them go while the add-in is still loaded.
  auto sinks = std::move(impl_->sinks);
  // The sinks are released from a local list, so code that runs on their release finds the host's
  // own list already emptied instead of one in the middle of being cleared.
  sinks.clear();
  impl_->hooks.clear();
  for (auto& entry : impl_->addins)
    entry->object.reset();
  detail::close_all_screens(*impl_);
}

// The presentation starts without slides, and its window shows none until add_slide gives it the
// first. The reference returned is valid as long as something, such as the host's list, owns the
// presentation.
Presentation& Host::new_presentation(std::string name) {
  auto p = std::make_shared<Presentation>();
  p->ordinal = impl_->next_ordinal++;
  p->name = name;
  p->full_name = name;
  impl_->presentations.push_back(p);
  auto window = std::make_shared<detail::Window>();
  window->presentation = p;
  window->screen = detail::open_screen(*impl_, *p);
  impl_->windows.push_back(window);
  impl_->active = p;
  return *p;
}

Presentation& Host::adopt_presentation(std::shared_ptr<Presentation> p) {
  return impl_->adopt(std::move(p));
}

Presentation& Host::Impl::adopt(std::shared_ptr<Presentation> p) {
  p->ordinal = next_ordinal++;
  p->closed = false;
  // The links from slide to presentation and from shape to slide are weak and are set afresh here
  // for the whole tree, down to group members and table cells. Paths and undo bookkeeping depend
  // on them.
  for (auto& slide : p->slides) {
    slide->presentation = p;
    for (auto& shape : slide->shapes)
      set_slide(*shape, slide);
  }
  presentations.push_back(p);
  auto window = std::make_shared<detail::Window>();
  window->presentation = p;
  if (!p->slides.empty()) window->slide = p->slides.front();
  window->screen = detail::open_screen(*this, *p);
  windows.push_back(window);
  active = p;
  return *p;
}

Slide& Host::add_slide(Presentation& presentation) {
  auto slide = std::make_shared<Slide>();
  slide->slide_id = presentation.next_slide_id++;
  // The section is asked for the slide's index to be, which is the slide count before it is
  // appended; doing this after push_back would ask for one position too far.
  slide->section = presentation.section_at(presentation.slides.size());
  // The caller passes a plain reference, so the owning pointer is looked up by address. For a
  // presentation not in the host's list the slide's link stays empty.
  for (auto& p : impl_->presentations) {
    if (p.get() == &presentation) slide->presentation = p;
  }
  presentation.slides.push_back(slide);
  auto window = impl_->window_of(presentation);
  // Only a window that shows no slide moves to the new one; adding further slides leaves the view
  // where it is.
  if (window && !window->slide.lock()) window->slide = slide;
  return *slide;
}

Shape& Host::add_shape(Slide& slide, const ShapeSpec& spec) {
  auto shape = impl_->new_shape(slide, spec);
  auto p = slide.presentation.lock();
  // The owning pointer of the slide is found through its presentation. If the slide has no live
  // presentation, the shape is added all the same but has no slide link, and its path starts with
  // "?".
  for (auto& s : p ? p->slides : std::vector<std::shared_ptr<Slide>>{}) {
    if (s.get() == &slide) set_slide(*shape, s);
  }
  slide.shapes.push_back(shape);
  return *shape;
}

Shape& Host::group(Slide& slide, const std::vector<Shape*>& members, std::string name) {
  ShapeSpec spec;
  spec.type = mso::Group;
  spec.name = std::move(name);
  auto group = impl_->new_shape(slide, spec);
  // Start values beyond any expected coordinate, so that the first member found sets all four
  // edges.
  float left = 1e30f, top = 1e30f, right = -1e30f, bottom = -1e30f;
  std::size_t insert_at = 0;
  // The highest index among the members is taken while they are still in the slide's list; it
  // decides where the group goes once they are removed.
  for (Shape* m : members) {
    auto it = std::find_if(slide.shapes.begin(), slide.shapes.end(),
                           [&](const auto& s) { return s.get() == m; });
    // Only shapes directly on the slide can be grouped. One from another slide, or already inside
    // a group, is not in this list and is skipped.
    if (it == slide.shapes.end()) continue;
    insert_at = std::max(insert_at, static_cast<std::size_t>(it - slide.shapes.begin()));
  }
  for (Shape* m : members) {
    auto it = std::find_if(slide.shapes.begin(), slide.shapes.end(),
                           [&](const auto& s) { return s.get() == m; });
    if (it == slide.shapes.end()) continue;
    left = std::min(left, m->left);
    top = std::min(top, m->top);
    right = std::max(right, m->left + m->width);
    bottom = std::max(bottom, m->top + m->height);
    group->group_items.push_back(*it);
  }
  // Members keep their z-order inside the group.
  std::sort(
      group->group_items.begin(), group->group_items.end(), [&](const auto& a, const auto& b) {
        // Positions are read from the slide's list, so the sort has to run before the loop that
        // erases the members from it.
        auto pos = [&](const std::shared_ptr<Shape>& s) {
          return std::find(slide.shapes.begin(), slide.shapes.end(), s) - slide.shapes.begin();
        };
        return pos(a) < pos(b);
      });
  // The group takes the place of its topmost member.
  for (auto& item : group->group_items) {
    slide.shapes.erase(std::find(slide.shapes.begin(), slide.shapes.end(), item));
    item->parent_group = group;
  }
  // Taking k members out shifts the topmost one's place down by k-1. Grouping B and D in A, B, C,
  // D, E: the highest index is 3, 3+1-2 is 2, and the result is A, C, group, E. An empty group
  // goes on top.
  insert_at =
      group->group_items.empty() ? slide.shapes.size() : insert_at + 1 - group->group_items.size();
  // The group's frame is the box around its members: one from 10 to 40 and one from 30 to 90 give
  // left 10 and width 80. Without members the start values must not be written.
  if (!group->group_items.empty()) {
    group->left = left;
    group->top = top;
    group->width = right - left;
    group->height = bottom - top;
  }
  auto p = slide.presentation.lock();
  for (auto& s : p ? p->slides : std::vector<std::shared_ptr<Slide>>{}) {
    if (s.get() == &slide) set_slide(*group, s);
  }
  insert_at = std::min(insert_at, slide.shapes.size());
  slide.shapes.insert(slide.shapes.begin() + static_cast<std::ptrdiff_t>(insert_at), group);
  return *group;
}

Presentation* Host::active_presentation() {
  return impl_->active_presentation().get();
}

const std::vector<std::shared_ptr<Presentation>>& Host::presentations() const {
  return impl_->presentations;
}

void Host::activate(Presentation& presentation) {
  for (auto& p : impl_->presentations) {
    if (p.get() == &presentation) impl_->active = p;
  }
  detail::raise_screen_of(*impl_, presentation);
}

// The index counts from 1, and one out of range changes nothing. The selection is cleared because
// its shapes belong to the slide being left.
void Host::go_to_slide(Presentation& presentation, int index) {
  auto window = impl_->window_of(presentation);
  if (!window || index < 1 || index > static_cast<int>(presentation.slides.size())) return;
  window->slide = presentation.slides[static_cast<std::size_t>(index - 1)];
  window->selected.clear();
  window->selection_type = pp::SelectionNone;
}

Slide* Host::current_slide() {
  auto window = impl_->active_window();
  return window ? window->slide.lock().get() : nullptr;
}

// Selects on the active window's current slide, in the order given. Shapes not found there are
// left out, and if none is found the selection ends up empty. With no current slide the old
// selection stays. No event goes out from here: raise_window_selection_change does that
// separately.
void Host::select_shapes(const std::vector<Shape*>& shapes) {
  auto window = impl_->active_window();
  auto slide = window ? window->slide.lock() : nullptr;
  if (!slide) return;
  // The slide's shapes (and groups' members) by record, found once for all of them.
  std::unordered_map<const Shape*, std::shared_ptr<Shape>> on_slide;
  // The lambda calls itself to reach shapes in nested groups, so it needs a named std::function.
  // It does not go into tables, so cells cannot be chosen this way.
  std::function<void(const std::vector<std::shared_ptr<Shape>>&)> visit =
      [&](const std::vector<std::shared_ptr<Shape>>& list) {
        for (const auto& s : list) {
          on_slide.emplace(s.get(), s);
          visit(s->group_items);
        }
      };
  visit(slide->shapes);
  std::vector<std::shared_ptr<Shape>> chosen;
  for (Shape* s : shapes) {
    if (auto found = on_slide.find(s); found != on_slide.end()) chosen.push_back(found->second);
  }
  impl_->select(*window, chosen, true, pp::SelectionShapes);
}

// The selection becomes text only if the shape was found on the current slide; otherwise it stays
// SelectionNone. The span covers the whole text, as select has just reset it.
void Host::select_text(Shape& shape) {
  select_shapes({&shape});
  auto window = impl_->active_window();
  if (window && !window->selected.empty()) window->selection_type = pp::SelectionText;
}

void Host::select_text(Shape& shape, std::int32_t start, std::int32_t length) {
  select_text(shape);
  auto window = impl_->active_window();
  if (!window || window->selected.empty()) return;
  // Turns a start counted from 1 into one counted from 0: start 3, length 5 is stored as 2 and 5.
  // A start below 1 becomes the beginning, and a negative length an empty span. The end is not
  // checked against the text here, only when the span is used.
  window->text =
      detail::TextSpan{false, static_cast<std::size_t>(std::max(start, 1) - 1),
                       static_cast<std::size_t>(std::max(length, 0)), detail::TextUnit::range};
}

void Host::select_slides() {
  auto window = impl_->active_window();
  if (!window) return;
  window->selected.clear();
  window->selection_type = window->slide.lock() ? pp::SelectionSlides : pp::SelectionNone;
}

void Host::clear_selection() {
  auto window = impl_->active_window();
  if (!window) return;
  window->selected.clear();
  window->selection_type = pp::SelectionNone;
}

std::int32_t Host::selection_type() const {
  auto window = impl_->active_window();
  return window ? window->selection_type : pp::SelectionNone;
}

// A deleted shape can still be alive while something else holds its record, so a successful lock
// is not enough and the flag is tested as well.
std::vector<Shape*> Host::selected_shapes() const {
  std::vector<Shape*> out;
  auto window = impl_->active_window();
  if (!window) return out;
  for (auto& w : window->selected) {
    if (auto s = w.lock(); s && !s->deleted) out.push_back(s.get());
  }
  return out;
}

ComPtr<IDispatch> Host::application() {
  return impl_->wrap(detail::classes().application, {}, "Application");
}

// The target needs an owning pointer, which is found by id on the shape's slide. The answer is an
// empty pointer when the slide is gone or no longer has that id.
ComPtr<IDispatch> Host::dispatch_for(Shape& shape) {
  auto slide = shape.slide.lock();
  auto found = slide ? slide->find(shape.id) : nullptr;
  if (!found) return {};
  detail::Target t;
  t.shapes = {found};
  return impl_->wrap(detail::classes().shape, std::move(t), detail::shape_path(shape));
}

ComPtr<IDispatch> Host::dispatch_for(Slide& slide) {
  auto p = slide.presentation.lock();
  if (!p) return {};
  detail::Target t;
  for (auto& s : p->slides) {
    if (s.get() == &slide) t.slide = s;
  }
  if (!t.slide) return {};
  return impl_->wrap(detail::classes().slide, std::move(t), detail::slide_path(slide));
}

ComPtr<IDispatch> Host::dispatch_for(Presentation& presentation) {
  detail::Target t;
  for (auto& p : impl_->presentations) {
    if (p.get() == &presentation) t.presentation = p;
  }
  if (!t.presentation) return {};
  return impl_->wrap(detail::classes().presentation, std::move(t),
                     detail::presentation_path(presentation));
}

ComAddInEntry& Host::add_com_addin(std::string prog_id, std::string description) {
  auto entry = std::make_shared<ComAddInEntry>();
  entry->prog_id = std::move(prog_id);
  entry->description = std::move(description);
  impl_->addins.push_back(entry);
  return *entry;
}

std::vector<std::shared_ptr<ComAddInEntry>>& Host::com_addins() {
  return impl_->addins;
}

ComPtr<IDispatch> Host::com_addin_object(ComAddInEntry& entry) {
  detail::Target t;
  for (auto& e : impl_->addins) {
    if (e.get() == &entry) t.addin = e;
  }
  if (!t.addin) return {};
  return impl_->wrap(detail::classes().com_addin, std::move(t),
                     fmt::format("COMAddIn({})", entry.prog_id));
}

int Host::raise_event(DISPID dispid, std::vector<Variant> args) {
  return impl_->raise(dispid, std::move(args));
}

int Host::raise_window_selection_change() {
  return impl_->raise_selection_change();
}

std::size_t Host::advised_sink_count() const {
  return impl_->sinks.size();
}

// Entries without any revert are not counted, so this can be less than the length of the undo
// list.
std::size_t Host::undo_entry_count() const {
  return static_cast<std::size_t>(std::count_if(impl_->undo.begin(), impl_->undo.end(),
                                                [](const auto& e) { return !e.reverts.empty(); }));
}

std::size_t Host::last_undo_entry_size() const {
  return impl_->undo.empty() ? 0 : impl_->undo.back().reverts.size();
}

bool Host::undo_last_entry() {
  return impl_->undo_last_entry();
}

bool Host::Impl::undo_last_entry() {
  if (undo.empty()) return false;
  // The entry is taken off the list before its reverts run, so they work on a list that no longer
  // contains it.
  auto entry = std::move(undo.back());
  undo.pop_back();
  // Reverts run newest first. If a field went from 1 to 2 and then to 3, they restore 2 and then
  // 1; in the other order the field would end at 2.
  for (auto it = entry.reverts.rbegin(); it != entry.reverts.rend(); ++it)
    (*it)();
  // Undoing is itself a change, so each presentation that still exists is marked unsaved again,
  // even if it was saved after the change.
  for (auto& p : entry.touched) {
    if (auto presentation = p.lock()) presentation->saved = false;
  }
  // Without this the next change would join the older entry now at the end of the list, and one
  // undo would revert both.
  new_undo_entry = true;
  return true;
}

Journal& Host::journal() {
  return impl_->journal;
}

void Host::add_fault(FaultRule rule) {
  // Each rule starts with a match count of its own at 0; clear_faults drops the counts together
  // with the rules.
  impl_->faults.push_back({std::move(rule), 0});
}
void Host::clear_faults() {
  impl_->faults.clear();
}
void Host::add_reentry_hook(ReentryHook hook) {
  impl_->hooks.push_back({std::move(hook), false});
}
void Host::clear_reentry_hooks() {
  impl_->hooks.clear();
}

void Host::keep_inserted_files(std::filesystem::path folder) {
  impl_->inserted_files = std::move(folder);
}
const HostOptions& Host::options() const {
  return impl_->options;
}

}  // namespace hostsim
