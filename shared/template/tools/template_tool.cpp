// template_tool: what the add-in reads of a deck's template, printed for a deck file.
//
//   template_tool DECK index          the template index as its cache file holds it (JSON)
//   template_tool DECK brief          the template brief agents are told once per deck
//   template_tool DECK layout NAME    the get_layout answer for the layout of that name
//   template_tool DECK check          the template check's findings, one line each
//
// The index is loaded as the add-in loads it, through the templates folder's cache files when
// LOCALAPPDATA is set. Each command is one subcommand of its own, so that others can join them.
#include <fmt/format.h>
#include <CLI/CLI.hpp>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "bridge/known_folders.h"
#include "check/template_check.h"
#include "template/brief.h"
#include "template/check_deck.h"
#include "template/index_loader.h"

namespace {

using corvella::templates::SharedTemplateIndex;

int print_index(const SharedTemplateIndex& index) {
  fmt::print("{}\n", corvella::templates::encode_template_index(*index));
  return 0;
}

int print_brief(const SharedTemplateIndex& index) {
  fmt::print("{}", corvella::templates::template_brief(*index));
  return 0;
}

int print_layout(const SharedTemplateIndex& index, const std::string& name) {
  const std::optional<json::Value> brief = corvella::templates::slide_brief(*index, name);
  if (!brief) {
    fmt::print(stderr, "template_tool: the template has no layout named \"{}\"\n", name);
    return 1;
  }
  fmt::print("{}\n", json::write(*brief));
  return 0;
}

// The check reads the slides as well as the template, so it loads the deck its own way.
int print_check(corvella::templates::TemplateIndexCache& cache, const std::string& deck) {
  auto read = corvella::templates::read_deck_for_check(deck, cache);
  if (!read) {
    fmt::print(stderr, "template_tool: {}\n", read.error().text());
    return 1;
  }
  const auto findings =
      corvella::windows::check_shape_positions(*read->index, read->slides, false, 0);
  fmt::print("{} findings on {} slides\n", findings.size(), read->slides.size());
  for (const corvella::windows::CheckFinding& finding : findings) {
    fmt::print("slide {} (s{}:{}) {} \"{}\": {}{}\n", finding.slide_number, finding.slide_id,
               finding.shape_id, corvella::windows::check_kind_label(finding.kind),
               finding.shape_name, finding.message,
               corvella::windows::has_fix(finding.fix) ? " (fixable)" : "");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"template_tool: prints what the add-in reads of a deck's template"};
  std::string deck;
  cli.add_option("deck", deck, "the deck file (.pptx)")->required();
  cli.require_subcommand(1);

  // The command that runs once the index is loaded.
  std::function<int(const SharedTemplateIndex&)> command;
  cli.add_subcommand("index", "print the template index as JSON")->callback([&] {
    command = print_index;
  });
  cli.add_subcommand("brief", "print the template brief agents are told")->callback([&] {
    command = print_brief;
  });
  std::string layout_name;
  CLI::App* layout = cli.add_subcommand("layout", "print the get_layout answer of a layout");
  layout->add_option("name", layout_name, "the layout's name")->required();
  layout->callback([&] {
    command = [&](const SharedTemplateIndex& index) { return print_layout(index, layout_name); };
  });
  bool check = false;
  cli.add_subcommand("check", "print the template check's findings")->callback([&] {
    check = true;
  });
  CLI11_PARSE(cli, argc, argv);

  corvella::templates::TemplateIndexCache cache{.folder = corvella::windows::templates_folder()};
  if (check) return print_check(cache, deck);
  auto index = corvella::templates::load_deck_template_index(cache, deck);
  if (!index) {
    fmt::print(stderr, "template_tool: {}\n", index.error().text());
    return 1;
  }
  return command(*index);
}
