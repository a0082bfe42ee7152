// The run behind an insert_icon call, as the slide-code worker thread carries it out: the
// runner's `add_icons()` on a copy of the deck, drawing the entries of `place_icons`
// (agent/tools/icon_insertion.h) on one slide, with no workspace and no styles.
//
//   auto run = run_icon_job(copy, 2, place_icons(*check_icon_call(call)));
//   if (run) ... run->job_folder / "slide.pptx" ...   // the slide to put in place of slide 2
//
// Blocks its thread for the whole run; failures are the python tool's texts.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "agent/tools/sandbox/python_run.h"
#include "json/json.h"

namespace corvella::sandbox {

// The code an icon job runs in place of an agent's code.
inline constexpr std::string_view icon_job_code = "add_icons()";

std::expected<RunOutput, std::string> run_icon_job(std::filesystem::path deck,
                                                   std::int32_t slide_number, json::Value icons);

}  // namespace corvella::sandbox
