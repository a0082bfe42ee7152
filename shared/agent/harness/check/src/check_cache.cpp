#include "agent/harness/check_cache.h"

#include <pthread.h>

#include <system_error>
#include <thread>

namespace corvella::agent::harness {

bool check_is_fresh(CheckInstant taken_at, CheckInstant now) {
  if (now < taken_at) return true;
  return now - taken_at < check_fresh_for;
}

namespace detail {

bool start_check_thread(std::function<void()> body) {
  try {
    std::thread thread([body = std::move(body)] {
      ::pthread_setname_np(::pthread_self(), "corvella-check");
      body();
    });
    thread.detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace detail

}  // namespace corvella::agent::harness
