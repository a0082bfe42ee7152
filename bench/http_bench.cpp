// The HTTP layer's throughput: server-sent events decoded from memory, and a streamed 10 MB
// reply over loopback HTTP/1.1 and HTTP/2 (TLS) read by our client and by the curl command-line
// program fetching the same URL. Compare the bytes_per_second columns of each *_ours / *_curl
// pair; curl's figure includes starting its process and a fresh connection.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "gantry/http/event_stream.h"
#include "gantry/http/model_call.h"
#include "gantry/http_client/tls_client.h"
#include "peer.h"

namespace {

using gantry_http_client::testing::certificates;
using gantry_http_client::testing::Peer;

constexpr std::size_t reply_bytes = 10 * 1024 * 1024;

// Chat-completion deltas as a provider streams them, about 8 MB.
const std::string& event_stream() {
  // Built once, on the first call, and shared after that. decode_events calls this before its
  // loop, so building the text is not timed.
  static const std::string text = [] {
    std::string out;
    // The size is tested before each append, so the text ends with a whole event, slightly past 8
    // MiB.
    for (int i = 0; out.size() < 8 * 1024 * 1024; ++i) {
      out +=
          "data: "
          "{\"id\":\"chatcmpl-9\",\"object\":\"chat.completion.chunk\",\"choices\":[{\"index\":0,"
          "\"delta\":{\"content\":\"token ";
      out += std::to_string(i);
      // The doubled backslash puts a six-character JSON escape in the text, not the letter itself.
      // The blank line that follows ends the event.
      out += " \\u00e9\"},\"finish_reason\":null}]}\n\n";
      // A line starting with a colon is a comment in server-sent events. One follows events 0, 64,
      // 128 and so on, so the decoder also meets lines that carry no data.
      if (i % 64 == 0) out += ": keep-alive\n\n";
    }
    return out;
  }();
  return text;
}

void decode_events(benchmark::State& state) {
  const auto& text = event_stream();
  // The chunk size comes from Arg at the registration. An event takes roughly 145 bytes, so a
  // 512-byte chunk holds about three and a half and its end usually cuts one in two.
  const std::size_t chunk = static_cast<std::size_t>(state.range(0));
  std::vector<gantry_http::BodyRecord> records;
  for (auto _ : state) {
    // A new decoder for each pass, so nothing carries over from the end of the previous one.
    auto decoder = gantry_http::FrameDecoder::for_framing(0);
    for (std::size_t at = 0; at < text.size(); at += chunk) {
      // substr shortens the last piece to what is left, so the text's size need not be a multiple
      // of the chunk.
      decoder->feed(std::string_view(text).substr(at, chunk), records);
      // Clearing keeps the vector's capacity, so later chunks reuse its storage and records do not
      // pile up over the 8 MB.
      records.clear();
    }
    benchmark::DoNotOptimize(decoder);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

Peer& plain_server() {
  static Peer peer = Peer::node("server.mjs");
  return peer;
}

Peer& tls_server() {
  static Peer peer =
      Peer::node("server.mjs", {"--tls", certificates().cert_file(), certificates().key_file()});
  return peer;
}

gantry_http::HttpClient& client() {
  static gantry_http::HttpClient c = [] {
    gantry_http_client::TlsClientSettings settings;
    // The TLS server presents a test certificate, so the client is given the matching test root to
    // verify it.
    settings.extra_root_pem = certificates().ca_pem;
    settings.proxies = {};
    return gantry_http_client::build_http_client(settings);
  }();
  return c;
}

async::RuntimeHandle& runtime() {
  static async::RuntimeHandle r = *async::Runtime::start({"bench-http", 1});
  return r;
}

std::string big_url(bool tls) {
  auto& peer = tls ? tls_server() : plain_server();
  // The requested size is the one stream_ours checks the received total against.
  return peer.url("/big?bytes=" + std::to_string(reply_bytes), tls);
}

// The raw body, chunk by chunk.
asio::awaitable<std::size_t> read_body(std::string url) {
  // The URL is a by-value parameter, so the coroutine's frame owns it across every suspension.
  auto send = client().send_streaming(gantry_http_client::testing::get(url));
  auto reply = co_await std::move(send);
  // Zero stands for a failed request; stream_ours turns it into a benchmark error.
  if (!reply) co_return 0;
  std::size_t total = 0;
  for (;;) {
    auto next = reply->body->next();
    auto chunk = co_await std::move(next);
    // An error and the end of the body both leave the loop. A transfer cut short therefore returns
    // a smaller total, which stream_ours catches by comparing it with reply_bytes.
    if (!chunk || !*chunk) break;
    total += (*chunk)->size();
  }
  co_return total;
}

// The model-call path: the body decoded into event records as it arrives.
asio::awaitable<std::size_t> read_records(std::string url) {
  gantry_http::CallOptions options;
  options.framing = 0;
  auto call =
      gantry_http::request_streamed_reply(client(), gantry_http_client::testing::get(url),
                                          *gantry_http::FrameDecoder::for_framing(0), options);
  auto opened = co_await std::move(call);
  if (!opened) co_return 0;
  std::size_t records = 0;
  for (;;) {
    auto next = opened->records.next();
    auto item = co_await std::move(next);
    if (!item || !*item) break;
    ++records;
  }
  co_return records;
}

void stream_ours(benchmark::State& state, bool tls, bool records) {
  const std::string url = big_url(tls);
  for (auto _ : state) {
    // Only the chosen coroutine is created. It runs on the runtime while this thread blocks in
    // wait, so an iteration is one complete transfer.
    auto task = async::spawn(runtime(), records ? read_records(url) : read_body(url));
    auto got = task.wait();
    // A raw body must be exactly 10,485,760 bytes. The number of records is not known here, so for
    // them only zero counts as failure.
    if (!got || *got == 0 || (!records && *got != reply_bytes))
      state.SkipWithError("the transfer failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply_bytes));
}

void stream_curl(benchmark::State& state, bool tls, bool empty) {
  const std::string url =
      empty ? (tls ? tls_server() : plain_server()).url("/status/204", tls) : big_url(tls);
  std::vector<std::string> argv = {"curl", "-s", "-o", "/dev/null"};
  if (tls) {
    argv.push_back("--cacert");
    argv.push_back(certificates().ca_file());
  }
  argv.push_back(url);
  // posix_spawnp wants a null-terminated array of mutable pointers. These point into argv's
  // strings, so argv must stay unchanged while args is in use.
  std::vector<char*> args;
  for (auto& a : argv)
    args.push_back(a.data());
  args.push_back(nullptr);
  for (auto _ : state) {
    pid_t pid = 0;
    // posix_spawnp returns an error number rather than -1, so anything but zero is a failure and
    // pid must not be waited on.
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, args.data(), environ) != 0) {
      state.SkipWithError("curl could not be started");
      break;
    }
    int status = 0;
    // Waiting inside the loop puts curl's whole run into the measured time and reaps the child
    // before the next one starts.
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply_bytes));
}

BENCHMARK(decode_events)->Arg(512)->Arg(16 * 1024)->Unit(benchmark::kMillisecond);
// The captured values are tls, then records. Real time is used because the work happens outside
// the benchmark's own thread, whose CPU time would miss it.
BENCHMARK_CAPTURE(stream_ours, http1, false, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(stream_curl, http1, false, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(stream_ours, h2, true, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(stream_curl, h2, true, false)->Unit(benchmark::kMillisecond)->UseRealTime();
// curl's own start-up and connection: an empty reply (its bytes_per_second means nothing).
BENCHMARK_CAPTURE(stream_curl, http1_empty_reply, false, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Set this time against the h2 row of stream_curl to judge how much of that row is the transfer
// itself.
BENCHMARK_CAPTURE(stream_curl, h2_empty_reply, true, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(stream_ours, http1_records, false, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(stream_ours, h2_records, true, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
