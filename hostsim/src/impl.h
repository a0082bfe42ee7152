// The simulated program's inside: the state behind Host, the automation classes as tables of
// members, and the call context a member's handler works with.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "hostsim/host.h"
#include "oleauto/oleauto.h"
#include "shape_refs.h"

namespace hostsim {

namespace detail {

struct ClassDef;

// What a text range covers of its shape's text: the whole text however it changes, or a span
// of UTF-16 units (0-based start), clamped to the text when used. `unit` is what its `Count` and
// `Item` count: the range itself, or its paragraphs, runs or characters.
enum class TextUnit : std::uint8_t { range, paragraphs, runs, characters };

struct TextSpan {
  bool whole = true;
  std::size_t start = 0;
  std::size_t length = 0;
  TextUnit unit = TextUnit::range;
};

// The window showing one presentation: its current slide and selection. A text selection keeps
// its span in the first selected shape's text.
struct Window {
  std::weak_ptr<Presentation> presentation;
  std::weak_ptr<Slide> slide;
  std::int32_t selection_type = pp::SelectionNone;
  std::vector<std::weak_ptr<Shape>> selected;
  TextSpan text;
  std::shared_ptr<struct Screen> screen;  // its windows on the desktop (screen.h)
};

// What an automation object stands for. Each class uses the fields it needs.
struct Target {
  std::shared_ptr<Presentation> presentation;
  std::shared_ptr<Slide> slide;
  std::vector<std::shared_ptr<Shape>> shapes;  // one for Shape, any number for ShapeRange
  std::shared_ptr<Window> window;
  std::shared_ptr<ComAddInEntry> addin;
  int part = 0;   // ColorFormat, FillFormat, LineFormat: see members.h; Tags: 0 presentation,
                  // 1 slide, 2 shapes
  int index = 0;  // ThemeColor: 1..12; Axis: its XlAxisType
  TextSpan text;  // text frames, ranges and their formats
};

struct Call;
using Handler = std::function<HRESULT(Call&)>;

struct Param {
  std::string name;
  VARTYPE type = VT_VARIANT;  // arguments are coerced to this (VT_VARIANT: taken as they come)
  bool optional = false;
};

struct Member {
  std::string name;
  bool method = false;
  std::vector<Param> params;    // for properties: the index arguments (Item(i) = v)
  VARTYPE put_type = VT_EMPTY;  // VT_EMPTY: read-only
  Handler get;                  // the read, or the method
  Handler put;
  DISPID dispid = 0;
  // Answers for one shape only: a ShapeRange of several refuses it (Name, Id, the text frame).
  bool single_shape = false;
  // Addresses one shape of a range (Item) or none (Count): the call layer checks the range's
  // slide and presentation, not every shape of it, and the member the shape it picks.
  bool one_item = false;
};

struct ClassDef {
  std::string name;
  GUID iid{};
  std::vector<Member> members;
  oleauto::ComPtr<ITypeInfo> type_info;

  const Member* find(DISPID dispid) const;
  const Member* find(std::u16string_view name) const;
};

// The automation classes, built once per process.
struct Classes {
  ClassDef application, window, view, selection, presentations, presentation, page_setup, master,
      theme, color_scheme, theme_color, slides, slide, shapes, shape, shape_range, group_items,
      adjustments, text_frame, text_range, fill, line, color_format, tags, com_addins, com_addin,
      legacy_text_frame, legacy_text_range, paragraph_format, bullet_format, font, legacy_font,
      table, rows, columns, cell, borders, placeholder_format, chart, axis;
};
const Classes& classes();

}  // namespace detail

struct Host::Impl : std::enable_shared_from_this<Host::Impl> {
  explicit Impl(HostOptions options) : options(std::move(options)) {}

  HostOptions options;
  std::thread::id thread = std::this_thread::get_id();
  // Read by calls from any thread (which are then refused), written when the Host goes.
  std::atomic<bool> alive = true;

  std::vector<std::shared_ptr<Presentation>> presentations;
  std::vector<std::shared_ptr<detail::Window>> windows;  // one per presentation
  std::weak_ptr<Presentation> active;
  std::int32_t next_ordinal = 1;

  std::vector<std::shared_ptr<ComAddInEntry>> addins;

  struct Sink {
    DWORD cookie;
    oleauto::ComPtr<IDispatch> sink;
  };
  std::vector<Sink> sinks;
  DWORD next_cookie = 1;

  struct UndoEntry {
    std::vector<std::function<void()>> reverts;
    std::vector<std::weak_ptr<Presentation>> touched;
  };
  std::vector<UndoEntry> undo;
  bool new_undo_entry = true;

  Journal journal;

  // What the last Copy or Cut of shapes put on the clipboard, as copies of their own, and the
  // text its shapes format carries: a Paste while the clipboard still holds that text pastes
  // them again.
  std::vector<std::shared_ptr<Shape>> copied_shapes;
  std::string copied_token;
  // The slide they were copied from: pasted elsewhere, their connectors let go of the shapes
  // not copied with them.
  std::weak_ptr<Slide> copied_from;
  // The effects and build entries naming them on that slide, which their pastes take.
  detail::CopiedEffects copied_effects;
  std::uint64_t copies_made = 0;

  // Where copies of the files Slides.InsertFromFile reads go (empty: nowhere), and their count.
  std::filesystem::path inserted_files;
  int inserted_count = 0;
  struct RuleState {
    FaultRule rule;
    int matched = 0;
  };
  std::vector<RuleState> faults;
  struct HookState {
    ReentryHook hook;
    bool spent = false;
  };
  std::vector<HookState> hooks;

  // ---- model helpers ----
  std::shared_ptr<detail::Window> window_of(const Presentation& p);
  std::shared_ptr<detail::Window> active_window();
  std::shared_ptr<Presentation> active_presentation();

  // Reverts the last undo entry (`Host::undo_last_entry`); false when there is none.
  bool undo_last_entry();
  // Records one change in the current undo entry and marks the presentation unsaved.
  void changed(const std::shared_ptr<Presentation>& presentation, std::function<void()> revert);
  template <class T>
  void assign(const std::shared_ptr<Presentation>& presentation, std::shared_ptr<void> keep,
              T& field, T value) {
    T old = field;
    field = std::move(value);
    changed(presentation, [keep = std::move(keep), &field, old = std::move(old)] { field = old; });
  }

  std::shared_ptr<Shape> new_shape(Slide& slide, const ShapeSpec& spec);
  // Takes a presentation read from a file, with its window; it becomes the active one.
  Presentation& adopt(std::shared_ptr<Presentation> presentation);
  void select(detail::Window& window, std::vector<std::shared_ptr<Shape>> shapes, bool replace,
              std::int32_t type);

  // ---- automation ----
  oleauto::ComPtr<IDispatch> wrap(const detail::ClassDef& cls, detail::Target target,
                                  std::string path);
  int raise(DISPID dispid, std::vector<oleauto::Variant> args);
  // WindowSelectionChange with the active window's Selection.
  int raise_selection_change();
};

namespace detail {

std::string presentation_path(const Presentation& p);
std::string slide_path(const Slide& s);
std::string shape_path(const Shape& s);
std::string shapes_path(const std::vector<std::shared_ptr<Shape>>& shapes);
std::shared_ptr<Presentation> presentation_of(const Shape& shape);
bool equal_names(std::string_view a, std::string_view b);

// The context of one member call: its coerced arguments, its result, its failure text.
struct Call {
  Host::Impl& host;
  const ClassDef& cls;
  const Member& member;
  Target& target;
  const std::string& path;
  std::vector<oleauto::Variant>& args;  // member order; a missing optional one is VT_ERROR
  oleauto::Variant* value;              // the written value of a put
  VARIANT* result;                      // may be null
  std::string description;              // the error information's text on failure

  // Fails with error information "<Class>.<Member> : <text>".
  HRESULT fail(HRESULT hr, std::string_view text);
  HRESULT invalid(std::string_view text) { return fail(E_INVALID_REQUEST, text); }

  bool has(std::size_t i) const;
  LONG i4(std::size_t i) const;
  float r4(std::size_t i) const;
  std::string text(std::size_t i) const;
  const VARIANT& arg(std::size_t i) const { return *args[i].get(); }
  LONG value_i4() const { return value->get()->lVal; }
  float value_r4() const { return value->get()->fltVal; }
  std::string value_text() const { return oleauto::to_utf8(value->get()->bstrVal); }

  HRESULT answer_i4(LONG v);
  HRESULT answer_r4(float v);
  HRESULT answer_text(std::string_view v);
  HRESULT answer_object(const ClassDef& c, Target t, std::string child_path);
  HRESULT answer(oleauto::ComPtr<IDispatch> object);
};

}  // namespace detail

}  // namespace hostsim
