// python_run: one run of Python code on a deck, as the add-in runs an agent's code: a job folder
// with its own workspace, the slide code runner in the sandbox, result.json read back.
//
//   python_run DECK --layout "Title and Content" --code draw.py   a new slide on that layout
//   python_run DECK --slide 2 --code edit.py                      an edit of slide 2
//   python_run DECK --read --code count.py                        a read of the deck
//   python_run --no-deck --code sum.py                            no deck at all
//
// Prints result.json and the job folder ("job folder: PATH"), which it leaves for the caller:
// a changed or new slide is its "slide.pptx". The process's temporary folder goes when the
// program ends, so the job folder is moved out of it first, to "python_run-XXXXXX" (0700) in the
// system's temporary folder. The interpreter is CORVELLA_PYTHON when set, else
// the Python the build made beside the add-in. A failure is printed to standard error (exit 1).
#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <CLI/CLI.hpp>

#include "agent/tools/sandbox/python_run.h"
#include "agent/tools/sandbox/sandbox_python.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  CLI::App cli{"python_run: runs Python code on a copy of a deck in the sandbox"};
  std::string deck;
  std::string layout;
  int slide = 0;
  bool read = false;
  bool no_deck = false;
  std::string code_file;
  cli.add_option("deck", deck, "the deck (.pptx) the code works on a copy of");
  auto* layout_option = cli.add_option("--layout", layout, "a new slide on this layout");
  auto* slide_option = cli.add_option("--slide", slide, "an edit of this slide (from 1)");
  auto* read_option = cli.add_flag("--read", read, "a read of the deck");
  auto* no_deck_option = cli.add_flag("--no-deck", no_deck, "a run without a deck");
  layout_option->excludes(slide_option, read_option, no_deck_option);
  slide_option->excludes(read_option, no_deck_option);
  read_option->excludes(no_deck_option);
  cli.add_option("--code", code_file, "the file holding the Python code")
      ->required()
      ->check(CLI::ExistingFile);
  CLI11_PARSE(cli, argc, argv);

  std::ifstream code_in(code_file, std::ios::binary);
  std::stringstream code;
  code << code_in.rdbuf();

  std::optional<fs::path> deck_file;
  std::optional<corvella::sandbox::RunTarget> target;
  if (!no_deck) {
    if (deck.empty()) {
      std::fprintf(stderr, "python_run: give the deck, or --no-deck\n");
      return 2;
    }
    deck_file = fs::absolute(deck);
    if (!layout.empty()) {
      auto part = corvella::sandbox::deck_layout_part(*deck_file, layout);
      if (!part) {
        std::fprintf(stderr, "python_run: the deck has no layout named %s\n", layout.c_str());
        return 2;
      }
      target = corvella::sandbox::RunTarget{"layout", *part};
    } else if (slide_option->count() > 0) {
      target = corvella::sandbox::RunTarget{"slide", slide};
    } else if (read) {
      target = corvella::sandbox::RunTarget{"read", 1};
    }
  }
#ifdef CORVELLA_BUILD_PYTHON
  corvella::sandbox::set_default_python(CORVELLA_BUILD_PYTHON);
#endif
  auto run = corvella::sandbox::run_python_code(
      deck_file, target, code.str(), corvella::sandbox::OwnWorkspace{}, std::nullopt, std::nullopt);
  if (!run) {
    std::fprintf(stderr, "python_run: %s\n", run.error().c_str());
    return 1;
  }
  // An empty folder of a fresh name, which the job folder then takes the place of.
  const char* tmpdir = std::getenv("TMPDIR");
  std::string kept =
      (fs::path(tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp") / "python_run-XXXXXX")
          .string();
  if (::mkdtemp(kept.data()) == nullptr || ::rename(run->job_folder.c_str(), kept.c_str()) != 0) {
    std::fprintf(stderr, "python_run: keeping the job folder: %s\n", std::strerror(errno));
    return 1;
  }
  std::printf("%s\n", json::write(run->result, {.pretty = true}).c_str());
  std::printf("job folder: %s\n", kept.c_str());
  return 0;
}
