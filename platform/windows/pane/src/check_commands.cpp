/*
 * Carries out the pane's template check actions against the running presentation: checking a slide
 * or the deck, showing a finding, and fixing one or all of them. A command enters through
 * CheckCommands::run, which passes other kinds on, and run_check_action then logs it and picks the
 * step by the action's type. A check replaces both the listed findings and the pane's rows, built
 * in the same order, and the later steps rely on this because they name a finding by its index
 * alone. Conditions the user can mend appear as notices, while failed automation calls end up in
 * the log.
 */
#include "pane/check_commands.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <variant>
#include <vector>

#include "base/addin_log.h"
#include "base/notices.h"
#include "bridge/application.h"
#include "bridge/shapes.h"
#include "pane_ui/pane_globals.hpp"

namespace corvella::windows {
namespace {

using namespace pane_ui::check_action;

// Office's true value is -1, as in VARIANT_BOOL, and not the 1 that a C++ bool would convert to.
constexpr std::int32_t automation_true = -1;

DispatchResult<void> failed(DispatchError error) {
  return std::unexpected(std::move(error));
}

// The slide's number in the deck now; 0 when the slide can't be found or read, so that a row is
// never labelled with a number it doesn't have.
std::int32_t slide_number(IDispatch* slides, std::uint32_t slide_id) {
  // A slide's ID stays with it when slides are moved, while SlideIndex is its current position, so
  // the number has to be looked up through the ID.
  const Variant id[] = {Variant::i4(static_cast<std::int32_t>(slide_id))};
  auto found = dispatch_call(slides, "FindBySlideID", invoke_method, id);
  if (!found) return 0;
  auto slide = object_from_variant(std::move(*found));
  if (!slide) return 0;
  return dispatch_get_i32(slide->get(), "SlideIndex").value_or(0);
}

// Keeps the order of the findings, so that row 3 and listed finding 3 are the same one. If the
// Slides collection can't be had, the rows are still made, with number 0.
std::vector<pane_ui::CheckRecord> check_rows(IDispatch* presentation,
                                             std::span<const CheckFinding> findings) {
  auto slides = dispatch_get_object(presentation, "Slides");
  std::map<std::uint32_t, std::int32_t> numbers;
  std::vector<pane_ui::CheckRecord> rows;
  rows.reserve(findings.size());
  for (const CheckFinding& finding : findings) {
    // Each slide is looked up once: five findings on two slides cost two lookups. A result of 0 is
    // remembered as well, so an unreadable slide isn't asked for again.
    auto known = numbers.find(finding.slide_id);
    if (known == numbers.end()) {
      const std::int32_t number = slides ? slide_number(slides->get(), finding.slide_id) : 0;
      known = numbers.emplace(finding.slide_id, number).first;
    }
    // The label is passed with its length, so it needs no terminating null.
    rows.push_back(pane_ui::CheckRecord{
        .kind_label = QString::fromUtf8(check_kind_label(finding.kind).data(),
                                        qsizetype(check_kind_label(finding.kind).size())),
        .first_text = QString::fromStdString(finding.shape_name),
        .second_text = QString::fromStdString(finding.message),
        .number = known->second,
        .fixable = has_fix(finding.fix)});
  }
  return rows;
}

// Having no presentation, no current slide or an unreadable deck is answered with a notice and
// counts as success; only other call errors are returned to be logged.
DispatchResult<void> run_check(pane_ui::PaneState& state, IDispatch* application, bool whole_deck) {
  auto presentation = dispatch_get_object(application, "ActivePresentation");
  if (!presentation) {
    show_notice("Open a presentation to check.");
    return {};
  }
  // Stays 0 for a whole deck, where the flag passed next to it says that no single slide is meant.
  std::int32_t slide_id = 0;
  if (!whole_deck) {
    std::optional<std::int32_t> shown = active_slide_id(application);
    if (!shown) {
      show_notice("Go to a slide to check it, or check the whole deck.");
      return {};
    }
    slide_id = *shown;
  }
  auto checked =
      check_slide_template(presentation->get(), !whole_deck, static_cast<std::uint32_t>(slide_id));
  if (!checked) {
    if (checked.error().unreadable) {
      show_notice("This presentation couldn't be read for the check.");
      return {};
    }
    return failed(std::move(checked.error().call));
  }
  // The summary and the rows both read the findings, so they must be built before
  // replace_check_state takes the vector by move.
  const std::string summary = check_summary(whole_deck, checked->findings, checked->slides_checked);
  std::vector<pane_ui::CheckRecord> rows = check_rows(presentation->get(), checked->findings);
  replace_check_state(std::move(checked->findings));
  if (pane_ui::PaneStateHold hold(state); hold) {
    pane_ui::set_template_check_findings(state, QString::fromStdString(summary), rows);
  }
  return {};
}

// An index that is no longer listed, or a finding whose place comes back empty, ends quietly
// without an error.
DispatchResult<void> show_finding(IDispatch* application, std::size_t index) {
  const std::optional<CheckFinding> finding = listed_finding(index);
  if (!finding) return {};
  auto place = goto_listed_slide(application, *finding);
  if (!place) return failed(std::move(place.error()));
  if (!*place) return {};
  auto window = dispatch_get_object(application, "ActiveWindow");
  if (!window) return failed(std::move(window.error()));
  auto view = dispatch_get_object(window->get(), "View");
  if (!view) return failed(std::move(view.error()));
  // GotoSlide takes a position, so it is read from the slide now; the number in the pane's row
  // dates from the check and may have changed since.
  auto number = dispatch_get_i32((*place)->slide.get(), "SlideIndex");
  if (!number) return failed(std::move(number.error()));
  const Variant go_to[] = {Variant::i4(*number)};
  if (auto shown = dispatch_call(view->get(), "GotoSlide", invoke_method, go_to); !shown)
    return failed(std::move(shown.error()));
  // msoTrue: the shape replaces the selection.
  const Variant replace[] = {Variant::i4(automation_true)};
  // The slide has to be in view first, because PowerPoint refuses to select a shape on a slide
  // that isn't shown.
  if (auto selected = dispatch_call((*place)->shape.get(), "Select", invoke_method, replace);
      !selected) {
    return failed(std::move(selected.error()));
  }
  return {};
}

// One undo step for what follows; a host that can't start one still gets the fix.
void start_undo_entry(IDispatch* application) {
  (void)dispatch_call(application, "StartNewUndoEntry", invoke_method);
}

// If the state can't be held, the row just stays unmarked; the change in the presentation stands.
void mark_row_fixed(pane_ui::PaneState& state, std::size_t index) {
  if (pane_ui::PaneStateHold hold(state); hold) pane_ui::mark_finding_fixed(state, index);
}

// A result of false means that nothing was changed: the row keeps its look and no error is
// returned.
DispatchResult<void> fix_finding(pane_ui::PaneState& state, IDispatch* application,
                                 std::size_t index) {
  start_undo_entry(application);
  auto changed = fix_listed_finding(application, index);
  if (!changed) return failed(std::move(changed.error()));
  if (*changed) mark_row_fixed(state, index);
  return {};
}

void fix_all(pane_ui::PaneState& state, IDispatch* application) {
  // Started once ahead of the loop and not per finding, so that the whole batch can be undone
  // together.
  start_undo_entry(application);
  std::vector<std::size_t> open;
  for (std::size_t index = 0; index < listed_finding_count(); ++index) {
    // The index is below the count, so the finding can be read without a test. With finding 0
    // already fixed, 1 without a fix and 2 open, just 2 is collected.
    if (has_fix(listed_finding(index)->fix) && !listed_finding_fixed(index)) open.push_back(index);
  }
  std::vector<std::size_t> fixed;
  for (const std::size_t index : open) {
    auto changed = fix_listed_finding(application, index);
    if (!changed) {
      write_addin_log(
          fmt::format("check: fixing finding {} failed: {}", index, changed.error().log_form()));
      // One failure doesn't stop the batch. It is logged here with its index, which is why the
      // function has no error to return.
      continue;
    }
    if (*changed) fixed.push_back(index);
  }
  for (const std::size_t index : fixed)
    mark_row_fixed(state, index);
}

// std::visit needs an overload for every alternative of CheckAction, so a new action without a
// step here fails to compile.
DispatchResult<void> carry_out(pane_ui::PaneState& state, IDispatch* application,
                               const pane_ui::CheckAction& action) {
  struct Step {
    pane_ui::PaneState& state;
    IDispatch* application;
    DispatchResult<void> operator()(const Run& run) const {
      return run_check(state, application, run.whole_deck);
    }
    DispatchResult<void> operator()(const Show& show) const {
      return show_finding(application, show.index);
    }
    DispatchResult<void> operator()(const Fix& fix) const {
      return fix_finding(state, application, fix.index);
    }
    DispatchResult<void> operator()(const FixAll&) const {
      fix_all(state, application);
      return {};
    }
  };
  return std::visit(Step{state, application}, action);
}

}  // namespace

void CheckCommands::run(pane_ui::PaneState& state, HWND window, pane_ui::PaneCommand command) {
  // The pointer looks into command itself, so the command is moved on only after this test has
  // failed.
  if (auto* check = std::get_if<pane_ui::command::RunCheckAction>(&command)) {
    run_check_action(state, check->action);
    return;
  }
  others_.run(state, window, std::move(command));
}

// Without an application the action is dropped before anything is logged. A failure goes no
// further than the log, so the caller isn't told.
void run_check_action(pane_ui::PaneState& state, const pane_ui::CheckAction& action) {
  auto application = current_application();
  if (!application) return;
  const std::string text = check_action_text(action);
  write_addin_log(fmt::format("pane check {}", text));
  if (auto done = carry_out(state, application->get(), action); !done) {
    write_addin_log(fmt::format("pane check {} failed: {}", text, done.error().log_form()));
  }
}

std::string check_action_text(const pane_ui::CheckAction& action) {
  struct Text {
    std::string operator()(const Run& run) const {
      // Doubled braces print as single ones, giving Run { whole_deck: true }.
      return fmt::format("Run {{ whole_deck: {} }}", run.whole_deck);
    }
    std::string operator()(const Show& show) const {
      return fmt::format("Show {{ index: {} }}", show.index);
    }
    std::string operator()(const Fix& fix) const {
      return fmt::format("Fix {{ index: {} }}", fix.index);
    }
    std::string operator()(const FixAll&) const { return "FixAll"; }
  };
  return std::visit(Text{}, action);
}

// A single finding gives the same text for a slide and a deck. Five findings spread over two
// slides of a twelve-slide deck give "5 findings on 2 of 12 slides."
std::string check_summary(bool whole_deck, std::span<const CheckFinding> findings,
                          std::int32_t slides_checked) {
  if (findings.empty()) {
    return whole_deck ? fmt::format("Nothing to fix on {} slides.", slides_checked)
                      : std::string("Nothing to fix on this slide.");
  }
  if (findings.size() == 1) return "1 finding.";
  if (!whole_deck) return fmt::format("{} findings on this slide.", findings.size());
  // A set, so that several findings on one slide count that slide once.
  std::set<std::uint32_t> slides;
  for (const CheckFinding& finding : findings)
    slides.insert(finding.slide_id);
  return fmt::format("{} findings on {} of {} slides.", findings.size(), slides.size(),
                     slides_checked);
}

}  // namespace corvella::windows
