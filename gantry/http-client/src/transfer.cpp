// libcurl's multi interface on asio: sockets, timers, transfers.
#include "transfer.h"

#include <curl/curl.h>
#include <dirent.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/socket.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <asio/bind_executor.hpp>
#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

#include "async/completion.h"
#include "gantry/http/headers.h"
#include "gantry/http/log.h"

namespace gantry_http_client::detail {

using gantry_http::Bytes;
using gantry_http::HttpError;
using gantry_http::Result;

namespace {

constexpr std::size_t pause_above = 512 * 1024;  // unread bytes that pause a transfer
constexpr std::size_t resume_below = 128 * 1024;
constexpr long receive_buffer = 100 * 1024;
// No time-outs here: the completion driver bounds model calls. libcurl's connect time-out
// cannot be switched off, so it is set beyond any wait that matters.
constexpr long connect_timeout_ms = INT_MAX;
constexpr long idle_connection_seconds = 90;
constexpr long max_redirects = 10;

// Whether `url` begins with `scheme` ("http://", "https:"), in any case.
bool has_scheme(std::string_view url, std::string_view scheme) {
  return gantry_http::ascii_lower(url.substr(0, scheme.size())) == scheme;
}

// libcurl makes its sockets without close-on-exec; made here with it, a child started on another
// thread at that moment never holds the connection to the model.
curl_socket_t open_close_on_exec_socket(void*, curlsocktype, curl_sockaddr* address) noexcept {
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// The descriptors open in this process now, from /proc/self/fd (its own listing's excepted).
std::vector<int> open_descriptors() {
  std::vector<int> open;
  DIR* listing = ::opendir("/proc/self/fd");
  if (!listing) return open;
  const int own = ::dirfd(listing);
  while (const dirent* entry = ::readdir(listing)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd == own) continue;
    open.push_back(static_cast<int>(fd));
  }
  ::closedir(listing);
  std::sort(open.begin(), open.end());
  return open;
}

// A multi handle whose descriptors are close-on-exec: libcurl makes its wake-up socket pair
// without it, and no option reaches that pair; what the making opened is marked once it returns
// (the spawns of this process close what they do not name all the same).
CURLM* make_multi() {
  const std::vector<int> before = open_descriptors();
  CURLM* multi = curl_multi_init();
  for (const int fd : open_descriptors()) {
    if (std::binary_search(before.begin(), before.end(), fd)) continue;
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
  return multi;
}

}  // namespace

void init_curl() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The crypto library under libcurl frees each thread's state as the thread ends, through a
    // key that its clean-up at exit deletes. A thread still running at exit (a runtime's worker
    // let go by its last transfer, say) would then end with its state kept for good, or use the
    // library after the clean-up freed it. The process leaves that clean-up to the system; the
    // first use of the library sets this up, so it comes before libcurl's own set-up.
    // The library's error texts and its configuration file are left to the first transfer that
    // may speak TLS (prepare_tls): loaded here, as libcurl's set-up would (it asks for the
    // configuration, which the library reads once, and finds that step already taken), the
    // texts keep more than half a MiB of the library resident and the configuration (the file,
    // the modules and built-in engines its reading sets up, its providers and TLS policy) a few
    // hundred KiB more, in a process whose requests are all plain HTTP. The configuration waits
    // only where the library comes into the process with this set-up (see
    // defer_crypto_configuration).
    std::uint64_t options = OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS;
    if (defer_crypto_configuration()) options |= OPENSSL_INIT_NO_LOAD_CONFIG;
    OPENSSL_init_crypto(options, nullptr);
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

class CurlMulti;

class Transfer : public std::enable_shared_from_this<Transfer> {
 public:
  Transfer(async::RuntimeHandle runtime, CurlMulti& multi, TransferSpec spec)
      : runtime_(std::move(runtime)), multi_(multi), spec_(std::move(spec)) {}
  ~Transfer() { release_easy(); }

  CurlMulti& multi() { return multi_; }

  // All of the following run on the multi's strand.
  void begin();
  void abort();
  void done(CURLcode code);
  void wait_head(async::Completion<asio::error_code, Result<ReplyHead>> done);
  void cancel_head_wait();
  using Batch = std::deque<Bytes>;  // empty: the end of the body
  void wait_chunks(async::Completion<asio::error_code, Result<Batch>> done);
  void cancel_chunk_wait();

  // The consumer's side: chunks taken in the last batch and not yet handed out. Touched only by
  // the one reader of the body, never on the strand.
  Batch taken;
  bool taken_end = false;

  // libcurl's callbacks.
  static std::size_t on_write(char* data, std::size_t size, std::size_t count, void* self) noexcept;
  static std::size_t on_header(char* data, std::size_t size, std::size_t count,
                               void* self) noexcept;
  static std::size_t on_read(char* buffer, std::size_t size, std::size_t count,
                             void* self) noexcept;
  static int on_seek(void* self, curl_off_t offset, int origin) noexcept;

 private:
  bool configure();
  void release_easy();
  void take_head_from_easy();
  void fail_head(std::string text);
  void offer_head();
  void offer_chunk();
  void resume_if_drained();
  std::string failure_text(CURLcode code) const;

  async::RuntimeHandle runtime_;  // keeps the runtime, and with it the multi, alive
  CurlMulti& multi_;
  TransferSpec spec_;
  CURL* easy_ = nullptr;
  curl_slist* header_list_ = nullptr;
  char error_buffer_[CURL_ERROR_SIZE] = {};
  std::uint64_t upload_offset_ = 0;
  bool running_ = false;
  bool aborted_ = false;

  ReplyHead head_;
  int block_status_ = 0;                         // the status line of the head being read
  bool head_known_ = false;                      // the final head has been read
  std::optional<Result<ReplyHead>> head_ready_;  // known, not yet taken
  async::Completion<asio::error_code, Result<ReplyHead>> head_waiter_;

  std::deque<Bytes> chunks_;
  std::size_t unread_ = 0;
  bool want_body_ = false;
  bool paused_ = false;
  bool body_ended_ = false;
  std::optional<HttpError> body_error_;  // reported once, before the end
  async::Completion<asio::error_code, Result<Batch>> chunk_waiter_;
};

class CurlMulti final : public asio::execution_context::service {
 public:
  static asio::execution_context::id id;

  explicit CurlMulti(asio::io_context& io)
      : asio::execution_context::service(io), io_(io), strand_(asio::make_strand(io)), timer_(io) {
    init_curl();
    multi_ = make_multi();
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlMulti::on_socket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlMulti::on_timer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    // Idle connections are not limited per host; this only bounds the cache as a whole.
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 1024L);
  }

  ~CurlMulti() override { close_multi(); }

  void shutdown() override { close_multi(); }

  asio::strand<asio::io_context::executor_type>& strand() { return strand_; }

  bool add(const std::shared_ptr<Transfer>& transfer, CURL* easy) {
    if (!multi_) return false;
    if (curl_multi_add_handle(multi_, easy) != CURLM_OK) return false;
    transfers_[easy] = transfer;
    return true;
  }

  void remove(CURL* easy) {
    if (!multi_) return;
    transfers_.erase(easy);
    curl_multi_remove_handle(multi_, easy);
  }

 private:
  struct Socket {
    Socket(asio::io_context& io, curl_socket_t fd) : fd(fd), descriptor(io) {}
    // libcurl closes its sockets itself: asio lets go of the descriptor, never closes it.
    ~Socket() { forget(); }
    void forget() {
      if (descriptor.is_open()) descriptor.release();
    }
    curl_socket_t fd;
    asio::posix::stream_descriptor descriptor;
    int wanted = 0;
    bool reading = false;
    bool writing = false;
    bool removed = false;
  };

  void close_multi() {
    if (!multi_) return;
    closing_ = true;
    for (auto& [fd, socket] : sockets_) {
      socket->removed = true;
      socket->forget();
    }
    sockets_.clear();
    for (auto& [easy, transfer] : transfers_)
      curl_multi_remove_handle(multi_, easy);
    transfers_.clear();
    timer_.cancel();
    curl_multi_cleanup(multi_);
    multi_ = nullptr;
  }

  static int on_socket(CURL*, curl_socket_t fd, int what, void* self, void*) noexcept {
    try {
      static_cast<CurlMulti*>(self)->update_socket(fd, what);
    } catch (const std::exception& e) {
      gantry_http::log_event(gantry_http::LogLevel::error, "gantry_http_client",
                             std::string("cannot watch a connection: ") + e.what());
    }
    return 0;
  }

  void update_socket(curl_socket_t fd, int what) {
    if (closing_) return;
    if (what == CURL_POLL_REMOVE) {
      auto it = sockets_.find(fd);
      if (it == sockets_.end()) return;
      it->second->removed = true;
      it->second->forget();
      sockets_.erase(it);
      return;
    }
    auto& socket = sockets_[fd];
    if (!socket) {
      // Any socket libcurl watches that it made past the open-socket callback (its resolver's
      // pair) is marked close-on-exec when first seen.
      const int flags = ::fcntl(fd, F_GETFD);
      if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
      socket = std::make_shared<Socket>(io_, fd);
      socket->descriptor.assign(fd);
    }
    socket->wanted = what;
    if ((what & CURL_POLL_IN) && !socket->reading) watch(socket, false);
    if ((what & CURL_POLL_OUT) && !socket->writing) watch(socket, true);
  }

  void watch(const std::shared_ptr<Socket>& socket, bool write) {
    (write ? socket->writing : socket->reading) = true;
    const auto wait = write ? asio::posix::stream_descriptor::wait_write
                            : asio::posix::stream_descriptor::wait_read;
    socket->descriptor.async_wait(
        wait, asio::bind_executor(strand_, [this, socket, write](asio::error_code ec) {
          (write ? socket->writing : socket->reading) = false;
          if (socket->removed || ec == asio::error::operation_aborted || closing_) return;
          const int flag = write ? CURL_POLL_OUT : CURL_POLL_IN;
          if (!(socket->wanted & flag)) return;
          act(socket->fd, ec ? CURL_CSELECT_ERR : (write ? CURL_CSELECT_OUT : CURL_CSELECT_IN));
          if (!socket->removed && (socket->wanted & flag) &&
              !(write ? socket->writing : socket->reading)) {
            watch(socket, write);
          }
        }));
  }

  static int on_timer(CURLM*, long timeout_ms, void* self) noexcept {
    auto* multi = static_cast<CurlMulti*>(self);
    if (multi->closing_) return 0;
    if (timeout_ms < 0) {
      multi->timer_.cancel();
      return 0;
    }
    // libcurl must not be called from inside this callback: the timer's handler does it.
    multi->timer_.expires_after(std::chrono::milliseconds(timeout_ms));
    multi->timer_.async_wait(asio::bind_executor(multi->strand_, [multi](asio::error_code ec) {
      if (ec || multi->closing_) return;
      multi->act(CURL_SOCKET_TIMEOUT, 0);
    }));
    return 0;
  }

  void act(curl_socket_t fd, int flags) {
    if (!multi_) return;
    int running = 0;
    curl_multi_socket_action(multi_, fd, flags, &running);
    finish_done_transfers();
  }

  void finish_done_transfers() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      CURL* easy = message->easy_handle;
      const CURLcode code = message->data.result;
      auto it = transfers_.find(easy);
      if (it == transfers_.end()) continue;
      auto transfer = it->second;
      transfer->done(code);
    }
  }

  asio::io_context& io_;
  asio::strand<asio::io_context::executor_type> strand_;
  asio::steady_timer timer_;
  CURLM* multi_ = nullptr;
  bool closing_ = false;
  std::unordered_map<curl_socket_t, std::shared_ptr<Socket>> sockets_;
  std::unordered_map<CURL*, std::shared_ptr<Transfer>> transfers_;
};

asio::execution_context::id CurlMulti::id;

// ---- transfer -----------------------------------------------------------------------------

void Transfer::begin() {
  if (aborted_) return;
  easy_ = curl_easy_init();
  if (!easy_ || !configure()) {
    fail_head(easy_ ? failure_text(CURLE_FAILED_INIT) : "could not create a transfer");
    release_easy();
    return;
  }
  if (!multi_.add(shared_from_this(), easy_)) {
    fail_head("could not start the transfer");
    release_easy();
    return;
  }
  running_ = true;
}

bool may_use_tls(const TransferSpec& spec) {
  const bool proxy_plain = spec.proxy.empty() || spec.proxy.find("://") == std::string::npos ||
                           has_scheme(spec.proxy, "http://");
  return !has_scheme(spec.url, "http://") || !proxy_plain;
}

bool Transfer::configure() {
  // Before the first TLS connection, which libcurl opens once the transfer is added to the
  // multi: the system's TLS policy applies to it, and its failures are told in the crypto
  // library's words.
  if (may_use_tls(spec_)) prepare_tls();
  CURL* e = easy_;
  bool ok = true;
  auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
  set(curl_easy_setopt(e, CURLOPT_URL, spec_.url.c_str()));
  set(curl_easy_setopt(e, CURLOPT_PRIVATE, this));
  set(curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &open_close_on_exec_socket));
  set(curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_buffer_));
  set(curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::on_write));
  set(curl_easy_setopt(e, CURLOPT_WRITEDATA, this));
  set(curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::on_header));
  set(curl_easy_setopt(e, CURLOPT_HEADERDATA, this));
  set(curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, spec_.follow_redirects ? 1L : 0L));
  set(curl_easy_setopt(e, CURLOPT_MAXREDIRS, max_redirects));
  set(curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS)));
  set(curl_easy_setopt(e, CURLOPT_PIPEWAIT, 1L));
  set(curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms));
  set(curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, idle_connection_seconds));
  if (!spec_.keep_connection) set(curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L));
  set(curl_easy_setopt(e, CURLOPT_BUFFERSIZE, receive_buffer));
  set(curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
  set(curl_easy_setopt(e, CURLOPT_PROXY, spec_.proxy.c_str()));
  set(curl_easy_setopt(e, CURLOPT_NOPROXY, spec_.no_proxy.c_str()));
  if (spec_.ca.blob) {
    curl_blob blob{const_cast<char*>(spec_.ca.blob->data()), spec_.ca.blob->size(),
                   CURL_BLOB_NOCOPY};
    set(curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob));
  } else if (spec_.ca.file) {
    set(curl_easy_setopt(e, CURLOPT_CAINFO, spec_.ca.file->c_str()));
  }

  const std::string& method = spec_.method;
  const bool has_body = spec_.body.has_value() || spec_.multipart;
  if (method == "HEAD") {
    set(curl_easy_setopt(e, CURLOPT_NOBODY, 1L));
  } else if (method == "POST") {
    set(curl_easy_setopt(e, CURLOPT_POST, 1L));
  } else if (method != "GET" || has_body) {
    // A custom method keeps its name across redirects; POST alone turns into GET on 301-303.
    set(curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str()));
    if (has_body) set(curl_easy_setopt(e, CURLOPT_POST, 1L));
  }
  if (spec_.multipart) {
    set(curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(spec_.multipart->size)));
    set(curl_easy_setopt(e, CURLOPT_READFUNCTION, &Transfer::on_read));
    set(curl_easy_setopt(e, CURLOPT_READDATA, this));
    set(curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, &Transfer::on_seek));
    set(curl_easy_setopt(e, CURLOPT_SEEKDATA, this));
  } else if (spec_.body) {
    set(curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(spec_.body->size())));
    set(curl_easy_setopt(e, CURLOPT_POSTFIELDS, spec_.body->data()));
  }

  for (const auto& line : spec_.header_lines) {
    curl_slist* next = curl_slist_append(header_list_, line.c_str());
    if (!next) return false;
    header_list_ = next;
  }
  set(curl_easy_setopt(e, CURLOPT_HTTPHEADER, header_list_));
  return ok;
}

void Transfer::release_easy() {
  if (easy_) {
    curl_easy_cleanup(easy_);
    easy_ = nullptr;
  }
  if (header_list_) {
    curl_slist_free_all(header_list_);
    header_list_ = nullptr;
  }
}

std::string Transfer::failure_text(CURLcode code) const {
  if (error_buffer_[0] != '\0') return error_buffer_;
  return curl_easy_strerror(code);
}

void Transfer::abort() {
  aborted_ = true;
  if (running_) {
    running_ = false;
    // libcurl 7.88 leaks the data it holds for a paused HTTP/2 stream that is removed; letting
    // it hand that data over (to be dropped) first frees it.
    if (paused_) {
      paused_ = false;
      curl_easy_pause(easy_, CURLPAUSE_CONT);
    }
    multi_.remove(easy_);
  }
  release_easy();
  body_ended_ = true;
  if (head_waiter_) {
    auto waiter = std::move(head_waiter_);
    waiter(asio::error::operation_aborted, std::unexpected(HttpError::client_message("aborted")));
  }
  if (chunk_waiter_) {
    auto waiter = std::move(chunk_waiter_);
    waiter(asio::error::operation_aborted, Batch{});
  }
}

void Transfer::done(CURLcode code) {
  if (!running_) return;
  running_ = false;
  if (!head_known_) {
    if (code == CURLE_OK) {
      take_head_from_easy();
    } else {
      fail_head(failure_text(code));
    }
  } else if (code != CURLE_OK) {
    body_error_ = HttpError::client_message(failure_text(code));
  }
  body_ended_ = true;
  multi_.remove(easy_);
  release_easy();
  offer_chunk();
}

void Transfer::take_head_from_easy() {
  long status = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  long version = 0;
  curl_easy_getinfo(easy_, CURLINFO_HTTP_VERSION, &version);
  head_.status = static_cast<std::uint16_t>(status);
  switch (version) {
    case CURL_HTTP_VERSION_1_0:
      head_.version = gantry_http::Version::http10;
      break;
    case CURL_HTTP_VERSION_2_0:
      head_.version = gantry_http::Version::http2;
      break;
    case CURL_HTTP_VERSION_3:
      head_.version = gantry_http::Version::http3;
      break;
    default:
      head_.version = gantry_http::Version::http11;
      break;
  }
  head_known_ = true;
  head_ready_ = std::move(head_);
  offer_head();
}

void Transfer::fail_head(std::string text) {
  head_known_ = true;
  head_ready_ = std::unexpected(HttpError::client_message(std::move(text)));
  body_ended_ = true;
  offer_head();
}

void Transfer::offer_head() {
  if (!head_waiter_ || !head_ready_) return;
  auto waiter = std::move(head_waiter_);
  auto head = std::move(*head_ready_);
  head_ready_.reset();
  waiter({}, std::move(head));
}

void Transfer::wait_head(async::Completion<asio::error_code, Result<ReplyHead>> done) {
  if (aborted_) {
    done(asio::error::operation_aborted, std::unexpected(HttpError::client_message("aborted")));
    return;
  }
  head_waiter_ = std::move(done);
  offer_head();
}

void Transfer::cancel_head_wait() {
  if (!head_waiter_) return;
  auto waiter = std::move(head_waiter_);
  waiter(asio::error::operation_aborted, std::unexpected(HttpError::client_message("cancelled")));
}

void Transfer::wait_chunks(async::Completion<asio::error_code, Result<Batch>> done) {
  chunk_waiter_ = std::move(done);
  want_body_ = true;
  offer_chunk();
  resume_if_drained();
}

void Transfer::cancel_chunk_wait() {
  if (!chunk_waiter_) return;
  auto waiter = std::move(chunk_waiter_);
  waiter(asio::error::operation_aborted, Batch{});
}

// Everything received so far goes to the reader in one hand-over, chunk boundaries kept: one
// wake-up per batch rather than per chunk, however small the transport's chunks are.
void Transfer::offer_chunk() {
  if (!chunk_waiter_) return;
  if (!chunks_.empty()) {
    Batch batch = std::move(chunks_);
    chunks_.clear();
    unread_ = 0;
    auto waiter = std::move(chunk_waiter_);
    waiter({}, Result<Batch>(std::move(batch)));
    return;
  }
  if (!body_ended_) return;
  auto waiter = std::move(chunk_waiter_);
  if (body_error_) {
    HttpError error = std::move(*body_error_);
    body_error_.reset();
    waiter({}, Result<Batch>(std::unexpected(std::move(error))));
    return;
  }
  if (aborted_) {
    waiter(asio::error::operation_aborted, Batch{});
    return;
  }
  waiter({}, Batch{});
}

void Transfer::resume_if_drained() {
  if (!paused_ || !running_ || !want_body_ || unread_ >= resume_below) return;
  paused_ = false;
  // May deliver the held data at once, through on_write.
  curl_easy_pause(easy_, CURLPAUSE_CONT);
}

std::size_t Transfer::on_write(char* data, std::size_t size, std::size_t count,
                               void* self) noexcept {
  auto* t = static_cast<Transfer*>(self);
  const std::size_t n = size * count;
  if (t->aborted_) return n;  // data handed over while being given up
  try {
    if (!t->head_known_) t->take_head_from_easy();
    if (!t->want_body_ || t->unread_ >= pause_above) {
      t->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    t->chunks_.push_back(Bytes(std::string(data, n)));
    t->unread_ += n;
    t->offer_chunk();
    return n;
  } catch (...) {
    return 0;  // fails the transfer with a write error
  }
}

namespace {

// Whether a redirect's Location names an https URL (a relative one keeps the scheme it came by).
bool redirects_to_tls(const gantry_http::HeaderMap& headers) {
  const std::optional<std::string_view> location = headers.get("location");
  return location && has_scheme(*location, "https:");
}

}  // namespace

std::size_t Transfer::on_header(char* data, std::size_t size, std::size_t count,
                                void* self) noexcept {
  auto* t = static_cast<Transfer*>(self);
  const std::size_t n = size * count;
  if (t->head_known_) return n;  // trailers
  try {
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
      line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      // A new response (after a redirect, a 1xx or a proxy's reply): start its head afresh.
      t->head_.headers = {};
      const auto space = line.find(' ');
      t->block_status_ = space == std::string_view::npos
                             ? 0
                             : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
      return n;
    }
    if (line.empty()) {
      // The end of a head: the reply's, unless an interim one or a redirect libcurl follows. The
      // head goes out now, before any body byte, so a reply that is slow to send its body is
      // still seen to have arrived.
      const int status = t->block_status_;
      const bool interim = status < 200;
      const bool followed =
          status >= 300 && status < 400 && status != 304 && t->head_.headers.contains("location");
      if (!interim && !followed) t->take_head_from_easy();
      // A redirect to https from a transfer that did not foresee TLS: libcurl connects to it
      // once this reply ends, so TLS is prepared now.
      if (followed && t->spec_.follow_redirects && redirects_to_tls(t->head_.headers)) {
        prepare_tls();
      }
      return n;
    }
    if (line.front() == ' ' || line.front() == '\t') return n;  // obsolete line folding
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    auto value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
      value.remove_suffix(1);
    t->head_.headers.append_received(line.substr(0, colon), value);
    return n;
  } catch (...) {
    return 0;
  }
}

std::size_t Transfer::on_read(char* buffer, std::size_t size, std::size_t count,
                              void* self) noexcept {
  auto* t = static_cast<Transfer*>(self);
  const std::size_t room = size * count;
  std::size_t written = 0;
  std::uint64_t skip = t->upload_offset_;
  for (const auto& segment : t->spec_.multipart->segments) {
    if (written == room) break;
    if (skip >= segment.size()) {
      skip -= segment.size();
      continue;
    }
    const std::size_t take = std::min<std::size_t>(room - written, segment.size() - skip);
    std::memcpy(buffer + written, segment.data() + skip, take);
    written += take;
    skip = 0;
  }
  t->upload_offset_ += written;
  return written;
}

int Transfer::on_seek(void* self, curl_off_t offset, int origin) noexcept {
  auto* t = static_cast<Transfer*>(self);
  if (origin != SEEK_SET || offset < 0) return CURL_SEEKFUNC_CANTSEEK;
  t->upload_offset_ = static_cast<std::uint64_t>(offset);
  return CURL_SEEKFUNC_OK;
}

// ---- handle -------------------------------------------------------------------------------

TransferHandle TransferHandle::start(const async::RuntimeHandle& runtime, TransferSpec spec) {
  auto& multi = asio::use_service<CurlMulti>(runtime->context());
  TransferHandle handle;
  handle.transfer_ = std::make_shared<Transfer>(runtime, multi, std::move(spec));
  asio::post(multi.strand(), [transfer = handle.transfer_] { transfer->begin(); });
  return handle;
}

TransferHandle& TransferHandle::operator=(TransferHandle&& other) noexcept {
  if (this != &other) {
    TransferHandle gone(std::move(*this));
    transfer_ = std::move(other.transfer_);
  }
  return *this;
}

TransferHandle::~TransferHandle() {
  if (!transfer_) return;
  auto transfer = std::move(transfer_);
  auto& strand = transfer->multi().strand();
  asio::post(strand, [transfer = std::move(transfer)] { transfer->abort(); });
}

namespace {

asio::awaitable<Result<ReplyHead>> wait_head(std::shared_ptr<Transfer> transfer) {
  auto wait = async::initiate<asio::error_code, Result<ReplyHead>>(
      asio::use_awaitable, [transfer](async::Completion<asio::error_code, Result<ReplyHead>> done,
                                      asio::cancellation_slot slot) mutable {
        auto& strand = transfer->multi().strand();
        if (slot.is_connected()) {
          slot.assign([transfer](asio::cancellation_type) {
            asio::post(transfer->multi().strand(), [transfer] { transfer->cancel_head_wait(); });
          });
        }
        asio::post(strand, [transfer, done = std::move(done)]() mutable {
          transfer->wait_head(std::move(done));
        });
      });
  auto head = co_await std::move(wait);
  co_return head;
}

asio::awaitable<std::optional<Result<Bytes>>> wait_chunk(std::shared_ptr<Transfer> transfer) {
  if (transfer->taken.empty() && !transfer->taken_end) {
    auto wait = async::initiate<asio::error_code, Result<Transfer::Batch>>(
        asio::use_awaitable,
        [transfer](async::Completion<asio::error_code, Result<Transfer::Batch>> done,
                   asio::cancellation_slot slot) mutable {
          auto& strand = transfer->multi().strand();
          if (slot.is_connected()) {
            slot.assign([transfer](asio::cancellation_type) {
              asio::post(transfer->multi().strand(), [transfer] { transfer->cancel_chunk_wait(); });
            });
          }
          asio::post(strand, [transfer, done = std::move(done)]() mutable {
            transfer->wait_chunks(std::move(done));
          });
        });
    auto batch = co_await std::move(wait);
    if (!batch) {
      transfer->taken_end = true;
      co_return Result<Bytes>(std::unexpected(std::move(batch.error())));
    }
    if (batch->empty()) transfer->taken_end = true;
    transfer->taken = std::move(*batch);
  }
  if (transfer->taken.empty()) co_return std::nullopt;
  Bytes chunk = std::move(transfer->taken.front());
  transfer->taken.pop_front();
  co_return Result<Bytes>(std::move(chunk));
}

}  // namespace

asio::awaitable<Result<ReplyHead>> TransferHandle::head() {
  return wait_head(transfer_);
}

asio::awaitable<std::optional<Result<Bytes>>> TransferHandle::next_chunk() {
  return wait_chunk(transfer_);
}

}  // namespace gantry_http_client::detail
