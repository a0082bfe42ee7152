// One HTTP transfer on libcurl's multi interface, driven from a runtime's asio loop.
//
// Each runtime gets one `CurlMulti` (an asio service of its io_context): the multi handle, which
// owns the connection pool, and the socket and timer plumbing of curl_multi_socket_action. All
// libcurl calls run on the service's strand. A `TransferHandle` is the consumer's end: it waits
// for the reply head and then for body chunks, from any coroutine on any executor; dropping it
// aborts the transfer.
//
// Body flow: a transfer passes no body byte on until the first chunk is asked for (a whole
// reply's body is not read until its reader asks), and pauses while more than a few hundred KiB
// wait unread, so a slow reader holds the server back instead of filling memory.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "async/runtime.h"
#include "gantry/http/http.h"

namespace gantry_http_client::detail {

struct ReplyHead {
  std::uint16_t status = 0;
  gantry_http::Version version = gantry_http::Version::http11;
  gantry_http::HeaderMap headers;
};

// Where verification finds its trusted roots.
struct CaSource {
  std::optional<std::string> file;          // a PEM bundle file; unset: libcurl's default
  std::shared_ptr<const std::string> blob;  // PEM text; replaces the file when set
};

// A multipart body as the segments it is sent from, without copying the parts.
struct MultipartBody {
  std::vector<gantry_http::Bytes> segments;
  std::uint64_t size = 0;
};

// Everything a transfer sends, built when the operation is made.
struct TransferSpec {
  std::string method;
  std::string url;
  std::vector<std::string> header_lines;
  std::optional<gantry_http::Bytes> body;  // sent as the request body when set
  std::shared_ptr<const MultipartBody> multipart;
  std::string proxy;  // empty: direct
  std::string no_proxy;
  CaSource ca;
  bool follow_redirects = true;
  bool keep_connection = true;
};

// Whether the PEM bundle at `path` can be the trust store: it opens and names a certificate
// (the error says why not). With `keep_text` the bundle's text is returned, else an empty one:
// the check reads only up to the first certificate.
std::expected<std::string, std::shared_ptr<const gantry_http::ErrorSource>> read_roots_file(
    const std::string& path, bool keep_text);

// libcurl's process-wide set-up, done once before its first use.
void init_curl();
// Whether the crypto library's set-up may leave its configuration file to prepare_tls: so only
// when the library comes into the process with this set-up. A process that had it before (a
// host that links it, or a part of the add-in that does) may have set it up already, or may
// count on its set-up reading the file: that set-up is left as the library's own. Asked once,
// by init_curl, before it first calls the library; prepare_tls reads the answer.
bool defer_crypto_configuration();
// What TLS needs that libcurl's set-up leaves out (init_curl), done once, by the first transfer
// that may speak TLS (`may_use_tls`, or a redirect to https) before libcurl makes its TLS
// context: the crypto library's configuration, whose system TLS policy ("ssl_conf") each new
// context takes, and the crypto and TLS libraries' error texts, without which a failure of
// theirs would read "lib(20)::reason(134)" where it should read "SSL routines::certificate
// verify failed".
void prepare_tls();
// Whether a transfer may open a TLS connection: its URL is not plain http, or its proxy is
// https. A plain http URL that a server redirects to https is seen when the redirect comes.
bool may_use_tls(const TransferSpec& spec);

class Transfer;

class TransferHandle {
 public:
  // Starts the transfer on the runtime's multi handle.
  static TransferHandle start(const async::RuntimeHandle& runtime, TransferSpec spec);

  TransferHandle() = default;
  TransferHandle(TransferHandle&&) noexcept = default;
  TransferHandle& operator=(TransferHandle&&) noexcept;
  ~TransferHandle();

  // The final reply's head, or kind `Client` with libcurl's error.
  asio::awaitable<gantry_http::Result<ReplyHead>> head();
  // The next body chunk, a read failure (kind `Client`, then the end), or nullopt at the end.
  asio::awaitable<std::optional<gantry_http::Result<gantry_http::Bytes>>> next_chunk();

 private:
  std::shared_ptr<Transfer> transfer_;
};

}  // namespace gantry_http_client::detail
