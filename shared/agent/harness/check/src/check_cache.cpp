#include "agent/harness/check_cache.h"

#include "agent/harness/check_await.h"

#include "agent/jobs/job.h"

namespace corvella::agent::harness {

bool check_is_fresh(CheckInstant taken_at, CheckInstant now) {
  if (now < taken_at) return true;
  return now - taken_at < check_fresh_for;
}

namespace detail {

namespace {

bool start_named_thread(const char* name, std::function<void()> body) {
  return jobs::spawn_job(name, std::move(body)).has_value();
}

}  // namespace

bool start_check_thread(std::function<void()> body) {
  return start_named_thread("corvella-check", std::move(body));
}

bool start_blocking_thread(std::function<void()> body) {
  return start_named_thread("corvella-blocking", std::move(body));
}

std::string failed_check_text(std::exception_ptr failure) {
  std::string text = "the agent program's check failed";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    text += ": ";
    text += error.what();
  } catch (...) {
  }
  return text;
}

}  // namespace detail

}  // namespace corvella::agent::harness
