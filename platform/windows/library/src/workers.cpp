/*
 * Runs the library window's two background jobs, which build a component's slide and read the
 * template's own look, and decodes the JSON those Python runs hand back. Each worker owns its
 * request, does the fallible work inside a lambda that returns either a value or an error text,
 * sends that through a one-shot channel and then posts a message to the window. The send has to
 * come before the post, because the message carries no data and only tells the window to look in
 * the channel. A JobFolder takes over the run's folder as soon as a run succeeds, so later
 * failures remove it too.
 */
#include "library/workers.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "library/looks.h"
#include "sandbox/sandbox.h"

namespace corvella::windows {
namespace {

namespace fs = std::filesystem;

// Uses the steady clock, so a change of the system time can't distort the figure; the cast
// truncates, so 1999 microseconds count as 1 ms.
std::int64_t whole_ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// Keeps the worker's deck copy exactly as long as the run needs it.
void drop_deck(DeckCopy& deck) {
  // The move ends the copy's life when this function returns, not when the whole request goes at
  // the end of the worker.
  DeckCopy gone = std::move(deck);
}

std::optional<core::Rgb> described_rgb(const json::Value& text) {
  if (!text.is_string()) return std::nullopt;
  const std::string& rgb = text.get_ref<const std::string&>();
  // Takes just the seven-character form, such as "#4472C4"; "#FFF" or a bare "4472C4" counts as no
  // colour.
  if (rgb.size() != 7 || rgb[0] != '#') return std::nullopt;
  return core::parse_hex_color(rgb);
}

std::vector<DescribedRole> described_roles(const json::Value& roles) {
  std::vector<DescribedRole> found;
  if (!roles.is_object()) return found;
  // Walks the known words, not the object's members, so the result is in LookRole order and
  // unknown members are ignored. The index is cast to LookRole below, so the word table must stay
  // in the enum's order.
  for (std::size_t at = 0; at < templates::look_role_words.size(); ++at) {
    auto member = roles.find(templates::look_role_words[at]);
    if (member == roles.end() || !member->is_object()) continue;
    auto name = member->find("name");
    auto rgb = member->find("rgb");
    // A role lacking a usable name or colour is skipped by itself; the others are still returned.
    if (name == member->end() || !name->is_string() || rgb == member->end()) continue;
    std::optional<core::Rgb> colour = described_rgb(*rgb);
    if (!colour) continue;
    found.push_back({static_cast<templates::LookRole>(at), name->get<std::string>(), *colour});
  }
  return found;
}

// A "shadow" or "look" member: missing or null is none, else its word.
template <class T>
std::expected<std::optional<T>, std::string> described_word(
    const json::Value& described, std::string_view key,
    std::expected<T, json::Error> (*word)(std::string_view)) {
  auto member = described.find(key);
  // An empty optional inside a successful result means "not set", which callers must keep apart
  // from the error result.
  if (member == described.end() || member->is_null()) return std::optional<T>();
  if (!member->is_string())
    return std::unexpected(fmt::format("the template's {}: {}", key,
                                       json::errors::invalid_type(*member, "a string").text()));
  auto value = word(member->get_ref<const std::string&>());
  if (!value)
    return std::unexpected(fmt::format("the template's {}: {}", key, value.error().text()));
  return std::optional<T>(*value);
}

}  // namespace

JobFolder& JobFolder::operator=(JobFolder&& other) noexcept {
  // Without this check a self-move would hand the folder to the local below and delete it.
  if (this != &other) {
    // The folder held so far is removed when this local goes at the end of the block; the source
    // is left with an empty path, so just one object removes each folder.
    JobFolder gone(std::move(*this));
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

JobFolder::~JobFolder() {
  if (path_.empty()) return;
  // The run's code may have left folders of any mode in it.
  (void)sandbox::remove_tree(path_);
}

std::string component_build_code(const ComponentLayout& layout, std::string code) {
  // The title code goes in front, so the title is there before the component's own code runs.
  if (!layout.add_title) return code;
  return std::string(add_title_code) + code;
}

StylesOutcome decode_template_look(std::string_view printed) {
  const auto first = printed.find_first_not_of(" \t\r\n\f\v");
  const auto last = printed.find_last_not_of(" \t\r\n\f\v");
  // Output of nothing but white space becomes an empty view; substr with npos as its start would
  // throw.
  const std::string_view trimmed = first == std::string_view::npos
                                       ? std::string_view()
                                       : printed.substr(first, last - first + 1);
  json::Result<json::Value> described = json::parse(trimmed);
  if (!described)
    return std::unexpected(
        fmt::format("reading the template's look: {}", described.error().text()));
  // Valid JSON that is not an object, such as a list, is read as an object without members and
  // gives an empty look, not an error. It is static so that the reference below can outlive the
  // expression.
  static const json::Value no_members = json::Value::object();
  const json::Value& object = described->is_object() ? *described : no_members;
  TemplateLook look;
  // A radius of the wrong type is passed over, whereas a wrong "shadow" or "look" fails the whole
  // read.
  if (auto radius = object.find("radius"); radius != object.end() && radius->is_number())
    look.radius = radius->get<float>();
  auto shadow =
      described_word<templates::ShadowLevel>(object, "shadow", templates::shadow_level_word);
  if (!shadow) return std::unexpected(shadow.error());
  look.shadow = *shadow;
  auto kind = described_word<templates::LookKind>(object, "look", templates::look_kind_word);
  if (!kind) return std::unexpected(kind.error());
  look.look = *kind;
  if (auto roles = object.find("roles"); roles != object.end())
    look.roles = described_roles(*roles);
  return look;
}

std::vector<std::string> run_notes(const json::Value& result) {
  std::vector<std::string> notes;
  if (!result.is_object()) return notes;
  auto list = result.find("notes");
  if (list == result.end() || !list->is_array()) return notes;
  for (const json::Value& note : *list)
    if (note.is_string()) notes.push_back(note.get<std::string>());
  return notes;
}

void library_worker(LibraryBuild build) {
  const auto start = std::chrono::steady_clock::now();
  // Every early return inside the lambda still leads to the drop, send and post below, so the
  // window hears of failures as well.
  InsertOutcome outcome = [&]() -> InsertOutcome {
    auto tries = component_layout_tries(*build.index, component_floor(build.index->slide_size));
    if (!tries) return std::unexpected(std::move(tries.error()));
    templates::Styles settings = check_picker_colors(build.index->masters, std::move(build.saved));
    // One run: the runner draws the component on each layout in turn until it fits there, and
    // judges it on the last even where that is the only one.
    sandbox::RunTarget target{"layout", tries->front().layout->part, std::nullopt};
    std::string code = std::move(build.code);
    target.layouts = layout_tries_json(*tries);
    auto run = sandbox::run_python_code(build.deck.path, std::move(target), std::move(code),
                                        sandbox::OwnWorkspace{}, std::move(settings), std::nullopt);
    if (!run) return std::unexpected(std::move(run.error()));
    // The job folder gets its owner here, before the steps that can still fail. The 0 is build_ms,
    // filled in once the outcome is known.
    BuiltSlide built{*run, JobFolder(run->job_folder), run_notes(run->result), 0, {}};
    built.layout = built_on(*tries, run->result)->layout->name;
    if (auto fit = run->result.find("fits"); fit != run->result.end() && fit->is_boolean())
      built.fits = fit->get<bool>();
    if (auto list = run->result.find("unreadable"); list != run->result.end() && list->is_array())
      for (const json::Value& reason : *list)
        if (reason.is_string()) built.unreadable.push_back(reason.get<std::string>());
    // What the code left at the slide's name goes to the program only as a checked copy.
    auto slide = sandbox::read_back_slide(built.folder.path());
    if (!slide) return std::unexpected(std::move(slide.error()));
    built.slide = std::move(*slide);
    return built;
  }();
  // Dropped before the send, so whoever receives the outcome finds the deck copy already gone.
  drop_deck(build.deck);
  if (outcome) outcome->build_ms = whole_ms_since(start);
  build.outcome.send(std::move(outcome));
  PostMessageW(build.window, library_insert_done, 0, 0);
}

void styles_worker(StylesRead read) {
  StylesOutcome outcome = [&]() -> StylesOutcome {
    auto run = sandbox::run_python_code(read.deck.path, sandbox::RunTarget{"read", read.read_index},
                                        std::string(describe_style_code), sandbox::OwnWorkspace{},
                                        templates::Styles{}, std::nullopt);
    if (!run) return std::unexpected(std::move(run.error()));
    // Removes the run's folder on return, whether or not the printed text can be decoded.
    JobFolder folder(run->job_folder);
    return decode_template_look(run->printed);
  }();
  read.outcome.send(std::move(outcome));
  PostMessageW(read.window, library_styles_done, 0, 0);
}

}  // namespace corvella::windows
