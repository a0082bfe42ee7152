/*
 * Runs a fixed piece of Python for one slide of a deck through `run_python_code`, with the
 * caller's icons as job data and no workspace.
 */
#include "agent/tools/sandbox/icon_run.h"

namespace corvella::sandbox {

std::expected<RunOutput, std::string> run_icon_job(std::filesystem::path deck,
                                                   std::int32_t slide_number, json::Value icons) {
  return run_python_code(std::move(deck), RunTarget{"slide", slide_number},
                         std::string(icon_job_code), NoWorkspace{}, std::nullopt, std::move(icons));
}

}  // namespace corvella::sandbox
