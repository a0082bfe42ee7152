// The simulated presentation program: its documents, its automation object model answered
// through IDispatch, and the test controls around it (journal, fault rules, re-entrancy hooks,
// undo entries, application events).
//
//   hostsim::Host host;
//   auto& pres = host.new_presentation("Deck.pptx");
//   auto& slide = host.add_slide(pres);
//   hostsim::ShapeSpec spec;  spec.left = 10;  spec.width = 100;
//   auto& box = host.add_shape(slide, spec);
//   oleauto::ComPtr<IDispatch> app = host.application();   // hand this to the add-in
//   ... the add-in calls app->GetIDsOfNames / Invoke ...
//   EXPECT_TRUE(host.journal().writes_in_order({{"Slide(256).Shape(2)", "Left", "12.5"}}));
//
// The object model (member names as the real program spells them):
//   Application: ActiveWindow, ActivePresentation, Presentations, StartNewUndoEntry(), COMAddIns,
//     Name, Version; IConnectionPointContainer for EApplication events.
//   DocumentWindow: Selection, View, ViewType, Caption, Presentation, PointsToScreenPixelsX(pts),
//     PointsToScreenPixelsY(pts).
//   View: Slide, GotoSlide(Index).   Selection: Type (0-3), ShapeRange, TextRange2.
//   Presentations: Count, Item(Index), Open(FileName, ReadOnly, Untitled, WithWindow) (a .pptx;
//     a file it cannot read fails with E_FAIL and "PowerPoint can't read <path>.").
//   Presentation: FullName, Name, Path, Saved (get/put; any change clears it, saving sets it),
//     Tags, PageSetup (SlideWidth, SlideHeight), Slides, SlideMaster (Theme.ThemeColorScheme),
//     Save(), SaveAs(FileName, FileFormat), SaveCopyAs(FileName, FileFormat) (FileFormat 24, the
//     Open XML presentation, or 11 / missing for the default, the same), Close().
//   Slides: Count, Item(Index), FindBySlideID(SlideID), InsertFromFile(FileName, Index,
//     SlideStart, SlideEnd) (the file's slides SlideStart..SlideEnd after slide Index; answers
//     how many were inserted).
//   Slide: SlideID, SlideIndex, Parent, Shapes, Tags, ThemeColorScheme (the slide's own
//     colours when it has them, else the master's), Select(), Design (Name), Export(FileName,
//     FilterName, ScaleWidth, ScaleHeight) ("PNG" only, 1 to 8192 pixels a side; the drawing of
//     hostsim/slide_picture.h).
//   ThemeColorScheme: Colors(Index) -> ThemeColor: RGB.
//   Shapes: Count, Item(Index: number or name), Range(Index: number, name or array),
//     AddShape(Type, Left, Top, Width, Height), AddTextbox(Orientation, Left, Top, Width, Height),
//     AddTable(NumRows, NumColumns, Left, Top, Width, Height).
//   ShapeRange (one shape or more): Count, Item(Index), and every Shape member: reads answer the
//     first shape's value, writes and methods apply to every shape in the range; Name, Id,
//     TextFrame, Table, Chart, PlaceholderFormat, GroupItems and ParentGroup answer for a range
//     of one shape only.
//   Shape: Left, Top, Width, Height, Rotation (VT_R4), LockAspectRatio (-1/0; while -1 a Width
//     write rescales Height and a Height write rescales Width), Name, Id, Type, AutoShapeType,
//     Adjustments (Count, Item(i) get/put), Duplicate() -> ShapeRange, Select(Replace),
//     Delete(), HasTextFrame, HasChart, HasTable, HasSmartArt, TextFrame2 and TextFrame
//     (MarginLeft/Right/Top/Bottom, AutoSize, WordWrap, HasText, TextRange), Fill and Line
//     (Visible, ForeColor, BackColor (fill), Transparency (fill), Solid() (fill), Weight (line)),
//     ColorFormat (RGB, ObjectThemeColor, Brightness, TintAndShade, Type: writing RGB makes it
//     an RGB colour, writing ObjectThemeColor a theme colour with brightness 0),
//     GroupItems (Count, Item), Child, ParentGroup, Tags, PlaceholderFormat (Type,
//     ContainedType), Table, Chart.
//   TextRange2 / TextRange (a span of the text): Text (get/put), Length, Start, Count,
//     Item(Index), Paragraphs(Start, Length), Runs(Start, Length), Characters(Start, Length),
//     ParagraphFormat, Font, IndentLevel, InsertAfter(NewText), InsertBefore(NewText), Delete().
//     ParagraphFormat2: IndentLevel (1-9), FirstLineIndent, LeftIndent, Alignment, Bullet ->
//     BulletFormat2: Visible, Type (0 none, 1 plain, 2 numbered), Style, Character,
//     StartValue, Number. Font2 / Font: Name, Size, Bold, Italic, Color and Fill (the text's
//     colour).
//   Table: Rows.Count, Columns.Count, Cell(Row, Column) -> Cell: Shape (fill and text of the
//     cell), Borders(pp::BorderTop..BorderRight) -> LineFormat.
//   Chart: HasAxis(Type, AxisGroup) (VT_BOOL), Axes(Type, AxisGroup) -> Axis:
//     TickLabelPosition.
//   Tags: Count, Item(Name) ("" when missing), Add(Name, Value) (names upper-cased),
//     Delete(Name), Name(Index), Value(Index).
//   COMAddIns: Count, Item(Index: number or ProgID). COMAddIn: Object (get/put), ProgId,
//     Description, Guid, Connect.
//
// Automation rules, as the real program's automation applies them: member names are looked up
// case-insensitively, one ITypeInfo per class (so a DISPID cached for one shape serves every
// shape); arguments arrive last-first; a write needs DISPATCH_PROPERTYPUT and exactly one named
// argument DISPID_PROPERTYPUT; a wrong count answers DISP_E_BADPARAMCOUNT; arguments are
// coerced as VariantChangeType does (DISP_E_TYPEMISMATCH with the argument's index); every
// read of an object answers a fresh wrapper. A member that fails answers DISP_E_EXCEPTION with
// its HRESULT, source and description in the caller's EXCEPINFO and the description in the
// thread's error information: calls on a deleted or closed object with
// hostsim::E_OBJECT_DELETED, geometry outside the program's range (see hostsim/README.md) with
// E_INVALIDARG. Every change sets the presentation's Saved to 0 and is recorded in the current
// undo entry. Calls are accepted on the thread that made the Host only; other threads get
// RPC_E_WRONG_THREAD and are not journalled.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hostsim/journal.h"
#include "hostsim/model.h"
#include "oleauto/oleauto.h"

namespace hostsim {

// The program's answer for an object that no longer exists (deleted shape, closed
// presentation), with error information "<Class> (unknown member) : Object does not exist.".
inline constexpr HRESULT E_OBJECT_DELETED = static_cast<HRESULT>(0x80048240u);
// The program's answer for a request that does not fit the state (selecting on another slide,
// reading the ShapeRange of an empty selection, an index out of range), with error information.
inline constexpr HRESULT E_INVALID_REQUEST = static_cast<HRESULT>(0x80048010u);

// ---- fault rules ----

enum class FaultKind : std::uint8_t {
  fail,                    // an exception with `code`, `description` and error information
  fail_without_info,       // an exception with `code` alone; the thread's slot is left empty
  fail_empty_description,  // answer `code` with error information whose description is ""
  fail_restricted,         // answer `code` with error information that answers
                           // IRestrictedErrorInfo (`description`, `restricted_description`)
  non_object_result,       // run the member, then answer S_OK with VT_I4 0 as the result
  null_object_result,      // run the member, then answer S_OK with a null VT_DISPATCH
  type_info_fails,         // GetTypeInfo answers `code` (with error information)
};

enum class Occurrence : std::uint8_t {
  always,   // every matching call
  once,     // the first matching call only
  nth,      // the nth matching call only (1-based)
  from_nth  // the nth matching call and every later one
};

struct FaultRule {
  std::string path = "*";    // glob over the object path
  std::string class_name;    // "" for any class
  std::string member = "*";  // case-insensitive; "*" for any (ignored by type_info_fails)
  Access access = Access::any;
  Occurrence occurrence = Occurrence::always;
  int nth = 1;
  FaultKind kind = FaultKind::fail;
  HRESULT code = E_FAIL;
  std::string description = "The simulated call failed.";
  std::string restricted_description;
};

// Runs caller code inside a simulated call (before or after the member's own work), as the real
// program does when it raises events or pumps messages during a call.
struct ReentryHook {
  enum class When : std::uint8_t { before, after };
  std::string path = "*";
  std::string class_name;
  std::string member = "*";
  Access access = Access::any;
  When when = When::before;
  bool once = false;
  std::function<void()> run;
};

// ---- builder arguments ----

struct ShapeSpec {
  std::int32_t type = mso::AutoShape;
  std::int32_t auto_shape_type = mso::ShapeRectangle;
  float left = 0, top = 0, width = 100, height = 50;
  float rotation = 0;
  std::string name;  // "" gives the program's name ("Rectangle 1", "TextBox 2", ...)
  std::string text;
  bool lock_aspect_ratio = false;
  bool has_chart = false;
  // A placeholder of this PpPlaceholderType (Type then answers mso::Placeholder).
  std::int32_t placeholder_type = 0;
  // For mso::Table: the grid; every cell starts empty, with a visible fill and no borders.
  std::int32_t rows = 0;
  std::int32_t columns = 0;
};

struct HostOptions {
  // Where each presentation's frame window is put on the screen (the slide pane fills it until
  // a test moves it) and the zoom its window starts with, for PointsToScreenPixelsX/Y:
  // pixels = pane origin + points * zoom * the pane's DPI / 72 (see hostsim/frame_windows.h).
  int window_left_px = 0;
  int window_top_px = 0;
  float zoom = 1;
  // Offset of a duplicate from its original, in points.
  float duplicate_offset = 0;
  // Offset of a paste from a shape it would cover (its original, or an earlier paste of it):
  // the program moves each paste down and right until it stands free, in points.
  float paste_offset = 12;
  // ShapeRange.Duplicate cascades its copies by the paste offset as a paste does (the program's
  // own Ctrl+D always does).
  bool cascade_duplicates = false;
  // Raise WindowSelectionChange to advised sinks when the selection changes through Select.
  bool raise_selection_events = true;
};

// An entry of the COMAddIns collection.
struct ComAddInEntry {
  std::string prog_id;
  std::string description;
  GUID guid{};
  bool connect = false;
  oleauto::ComPtr<IDispatch> object;  // what COMAddIn.Object holds
};

class Host {
 public:
  explicit Host(HostOptions options = {});
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // ---- documents (builder calls: no journal, no undo, Saved unchanged) ----

  // A new presentation with a window showing its first slide; it becomes the active one.
  Presentation& new_presentation(std::string name = "Presentation1");
  // A presentation read from a file (hostsim/pptx.h) with a window showing its first slide; it
  // becomes the active one.
  Presentation& adopt_presentation(std::shared_ptr<Presentation> presentation);
  Slide& add_slide(Presentation& presentation);
  Shape& add_shape(Slide& slide, const ShapeSpec& spec = {});
  // A group of existing top-level shapes of one slide, placed where the topmost of them was.
  Shape& group(Slide& slide, const std::vector<Shape*>& members, std::string name = {});
  Presentation* active_presentation();
  const std::vector<std::shared_ptr<Presentation>>& presentations() const;
  void activate(Presentation& presentation);

  // ---- the window (builder calls) ----

  void go_to_slide(Presentation& presentation, int index);
  // The active window's slide (null when there is none).
  Slide* current_slide();
  // Shapes selected on the active window's slide (ppSelectionShapes), in selection order.
  void select_shapes(const std::vector<Shape*>& shapes);
  // Text selected inside a shape (ppSelectionText): all of it, or `length` characters from the
  // 1-based position `start` (length 0: the cursor stands before character `start`).
  void select_text(Shape& shape);
  void select_text(Shape& shape, std::int32_t start, std::int32_t length);
  void select_slides();
  void clear_selection();
  std::int32_t selection_type() const;
  std::vector<Shape*> selected_shapes() const;

  // ---- automation ----

  // A fresh wrapper for the Application object (one reference, owned by the caller).
  oleauto::ComPtr<IDispatch> application();
  // A fresh wrapper for an object of the model (for tests that start below the application).
  oleauto::ComPtr<IDispatch> dispatch_for(Shape& shape);
  oleauto::ComPtr<IDispatch> dispatch_for(Slide& slide);
  oleauto::ComPtr<IDispatch> dispatch_for(Presentation& presentation);

  // The COMAddIns collection's entries; the add-in loader adds the add-in's.
  ComAddInEntry& add_com_addin(std::string prog_id, std::string description = {});
  std::vector<std::shared_ptr<ComAddInEntry>>& com_addins();
  // The automation object wrapping one entry (what OnConnection gets as AddInInst).
  oleauto::ComPtr<IDispatch> com_addin_object(ComAddInEntry& entry);

  // ---- application events ----

  // Calls Invoke(dispid) on every advised EApplication sink with the arguments (first argument
  // first; they are passed last-first as automation requires). Answers how many sinks were
  // called.
  int raise_event(DISPID dispid, std::vector<oleauto::Variant> args = {});
  // WindowSelectionChange with the active window's Selection.
  int raise_window_selection_change();
  std::size_t advised_sink_count() const;

  // ---- undo ----

  // Non-empty undo entries recorded so far (StartNewUndoEntry opens a new one; changes made
  // before any StartNewUndoEntry open one of their own).
  std::size_t undo_entry_count() const;
  // How many changes the last entry holds.
  std::size_t last_undo_entry_size() const;
  // Reverts the last entry; false when there is none.
  bool undo_last_entry();

  // ---- journal, faults, hooks ----

  Journal& journal();
  // Adds a rule; rules are tried in the order added, the first that fires wins.
  void add_fault(FaultRule rule);
  void clear_faults();
  void add_reentry_hook(ReentryHook hook);
  void clear_reentry_hooks();
  // Keeps a copy of each file Slides.InsertFromFile reads, as "inserted-<n>.pptx" in the folder
  // (made 0700 when missing; empty: none kept), so that a test can see what was inserted.
  void keep_inserted_files(std::filesystem::path folder);

  const HostOptions& options() const;

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  // Shared with the automation wrappers, which may outlive the Host (they then answer
  // RPC_E_DISCONNECTED).
  std::shared_ptr<Impl> impl_;
};

}  // namespace hostsim
