// The fetch of one OneDrive file into the downloads folder.
//
// Graph answers a file's content with a redirect to a download host. The client follows no
// redirect by itself here: each hop is checked (https, or http to this computer) and the bearer
// token goes only to the Graph origin, never to the download host. The body is streamed into a
// private temporary file beside the target and counted on the way, so a file larger than the
// limit is cut off at the limit, and only a whole file is renamed into place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <random>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "agent/account/microsoft/endpoints.h"
#include "agent/account/microsoft/graph.h"
#include "agent/account/microsoft/microsoft_state.h"
#include "agent/account/microsoft/tokens.h"
#include "agent/jobs/job.h"
#include "async/runtime.h"
#include "async/task.h"
#include "base/addin_log.h"
#include "microsoft_internal.h"

namespace corvella::agent::microsoft {
namespace {

constexpr std::string_view download_unreachable = "Microsoft 365 couldn't be reached: ";
constexpr int redirect_limit = 10;

bool is_redirect(std::uint16_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// "scheme://host:port" in lower case with the default port written out, or empty.
std::string origin_of(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return {};
  const std::string scheme = lower_ascii(url.substr(0, scheme_end));
  std::string_view authority = url.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  std::string host(authority);
  const auto close = host.rfind(']');
  const auto colon = host.rfind(':');
  const bool has_port = colon != std::string::npos && (close == std::string::npos || colon > close);
  if (!has_port) host += scheme == "https" ? ":443" : ":80";
  return scheme + "://" + lower_ascii(host);
}

// The redirect's target: an absolute address, or one relative to the request it answers.
std::string resolve_location(std::string_view base, std::string_view location) {
  const std::string lowered = lower_ascii(location.substr(0, 8));
  if (lowered.starts_with("https://") || lowered.starts_with("http://"))
    return std::string(location);
  const auto scheme_end = base.find("://");
  if (location.starts_with("//"))
    return std::string(base.substr(0, scheme_end + 1)) + std::string(location);
  const auto path_start = base.find('/', scheme_end + 3);
  const std::string_view root = base.substr(0, path_start);
  if (location.starts_with('/')) return std::string(root) + std::string(location);
  std::string_view path = path_start == std::string_view::npos
                              ? std::string_view("/")
                              : detail::without_query(base.substr(path_start));
  path = path.substr(0, path.rfind('/') + 1);
  return std::string(root) + std::string(path) + std::string(location);
}

// An item id as one path segment of the content address: characters a Graph id may hold stay,
// and what would end or leave the segment ("/", "?", "#", "%", white space, controls) is
// escaped, so an id can neither reach another Graph path nor break the request.
std::string path_segment(std::string_view id) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : id) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("-._~!$&'()*+,;=:@").find(ch) != std::string_view::npos;
    if (plain) {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0x0F];
    }
  }
  return out;
}

// Creates each missing folder of `folder`, private to the user.
std::error_code make_folders(const std::filesystem::path& folder) {
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) return {};
  if (folder.has_parent_path() && folder.parent_path() != folder)
    if (auto parent = make_folders(folder.parent_path())) return parent;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return {errno, std::generic_category()};
  return {};
}

// A temporary file beside the target, created 0600, removed unless `keep` renamed it.
class PartFile {
 public:
  static std::expected<PartFile, std::error_code> create(const std::filesystem::path& folder) {
    std::random_device random;
    for (int tries = 0; tries < 8; ++tries) {
      auto path = folder / fmt::format(".download-{:08x}{:08x}", random(), random());
      const int fd =
          ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) return PartFile(std::move(path), fd);
      if (errno != EEXIST) return std::unexpected(std::error_code(errno, std::generic_category()));
    }
    return std::unexpected(std::make_error_code(std::errc::file_exists));
  }

  PartFile(PartFile&& other) noexcept
      : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}
  PartFile& operator=(PartFile&&) = delete;
  ~PartFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  std::error_code write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t wrote = ::write(fd_, bytes.data(), bytes.size());
      if (wrote < 0) {
        if (errno == EINTR) continue;
        return {errno, std::generic_category()};
      }
      bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return {};
  }

  // Flushes, closes and renames the file over the target.
  std::error_code keep(const std::filesystem::path& target) {
    if (::fsync(fd_) != 0) return {errno, std::generic_category()};
    const int closed = ::close(std::exchange(fd_, -1));
    if (closed != 0) return {errno, std::generic_category()};
    if (::rename(path_.c_str(), target.c_str()) != 0) return {errno, std::generic_category()};
    path_.clear();
    return {};
  }

 private:
  PartFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::filesystem::path path_;
  int fd_ = -1;
};

GraphFailed unreachable(const gantry_http::HttpError& error, std::string_view url) {
  return GraphFailed{std::string(download_unreachable) + detail::http_error_text(error, url)};
}

GraphFailed not_saved(std::string_view name, const std::error_code& error) {
  return GraphFailed{std::string(name) + " couldn't be saved: " + error.message()};
}

struct Opened {
  gantry_http::HttpStreamedReply reply;
  std::string url;
};
using OpenAnswer = std::variant<Opened, GraphRefused, GraphFailed>;

// Sends the content request and follows its redirects under the rules above.
asio::awaitable<OpenAnswer> open_content(const std::string& token, std::string url) {
  const std::string graph_origin = origin_of(url);
  bool authorized = true;
  for (int hop = 0;; ++hop) {
    auto request = gantry_http::make_request("GET", url);
    if (!request) co_return unreachable(request.error(), url);
    request->follow_redirects = false;
    authorized = authorized && origin_of(url) == graph_origin;
    if (authorized) {
      auto header = gantry_http::add_header(*request, "Authorization", "Bearer " + token, true);
      if (!header) co_return unreachable(header.error(), url);
    }
    auto client = microsoft_http_client();
    auto sent = client.send_streaming(std::move(*request));
    auto reply = co_await std::move(sent);
    if (reply) co_return Opened{std::move(*reply), url};

    auto* status = reply.error().get<gantry_http::HttpError::StatusWithMessage>();
    if (!status) co_return unreachable(reply.error(), url);
    if (!is_redirect(status->status)) {
      auto check = graph_error_message(status->status, detail::status_body(*status));
      if (std::holds_alternative<GraphRefused>(check)) co_return GraphRefused{};
      if (auto* failed = std::get_if<GraphFailed>(&check)) co_return std::move(*failed);
      co_return GraphFailed{"Microsoft 365 answered " + std::to_string(status->status) + "."};
    }
    auto location = status->headers.get("location");
    std::string next = location ? resolve_location(url, *location) : std::string();
    if (!location || hop + 1 >= redirect_limit || !secure_address(next) ||
        !gantry_http::is_valid_header_value(next))
      co_return GraphFailed{std::string(download_unreachable) +
                            detail::http_error_text("error following redirect", url)};
    url = std::move(next);
  }
}

// Streams the body into a temporary file beside the target and renames it into place.
asio::awaitable<DownloadAnswer> save_content(Opened opened, const DriveItem& item,
                                             const std::filesystem::path& folder) {
  if (auto length = opened.reply.headers.get("content-length")) {
    std::uint64_t size = 0;
    const auto parsed = std::from_chars(length->data(), length->data() + length->size(), size);
    if (parsed.ec == std::errc() && size > download_limit)
      co_return GraphFailed{too_large_message(item.name, size)};
  }
  const auto item_folder = folder / clean_file_name(item.id);
  const auto target = item_folder / clean_file_name(item.name);
  if (auto made = make_folders(item_folder)) co_return not_saved(item.name, made);
  auto part = PartFile::create(item_folder);
  if (!part) co_return not_saved(item.name, part.error());

  std::uint64_t total = 0;
  for (;;) {
    auto next = opened.reply.body->next();
    auto chunk = co_await std::move(next);
    if (!chunk) break;
    if (!*chunk) co_return unreachable(chunk->error(), opened.url);
    total += (*chunk)->size();
    // Reading stops here: the rest of the body is never taken in.
    if (total > download_limit) co_return GraphFailed{too_large_message(item.name, total)};
    if (auto wrote = part->write((*chunk)->view())) co_return not_saved(item.name, wrote);
  }
  if (auto kept = part->keep(target)) co_return not_saved(item.name, kept);
  co_return DownloadSaved{target};
}

asio::awaitable<DownloadAnswer> fetch_content(std::string token, DriveItem item,
                                              std::filesystem::path folder, std::string url) {
  auto open = open_content(token, url);
  auto opened = co_await std::move(open);
  if (auto* refused = std::get_if<GraphRefused>(&opened)) co_return *refused;
  if (auto* failed = std::get_if<GraphFailed>(&opened)) co_return std::move(*failed);
  auto save = save_content(std::get<Opened>(std::move(opened)), item, folder);
  co_return co_await std::move(save);
}

}  // namespace

asio::awaitable<DownloadAnswer> download_drive_item(std::string token, DriveItem item,
                                                    std::filesystem::path folder) {
  if (item.size > download_limit) co_return GraphFailed{too_large_message(item.name, item.size)};
  auto base = graph_base();
  if (!base) co_return GraphFailed{base.error()};
  std::string url = *base + "/drives/" + path_segment(item.drive) + "/items/" +
                    path_segment(item.id) + "/content";
  auto fetch = fetch_content(std::move(token), std::move(item), std::move(folder), url);
  auto answer = co_await detail::within_request_time(std::move(fetch));
  if (!answer)
    co_return GraphFailed{std::string(download_unreachable) +
                          detail::http_error_text("error sending request", url)};
  co_return std::move(*answer);
}

asio::awaitable<void> fetch_drive_file(DriveItem item, std::filesystem::path folder) {
  std::expected<std::filesystem::path, std::string> outcome = std::unexpected(std::string());
  auto token_wait = microsoft_access_token();
  auto token = co_await std::move(token_wait);
  if (!token) {
    outcome = std::unexpected(std::move(token.error()));
  } else {
    auto first_try = download_drive_item(std::move(*token), item, folder);
    auto answer = co_await std::move(first_try);
    if (std::holds_alternative<GraphRefused>(answer)) {
      lock_microsoft_state()->access.reset();  // the next token is renewed
      auto renewed_wait = microsoft_access_token();
      auto renewed = co_await std::move(renewed_wait);
      if (!renewed) {
        answer = GraphFailed{std::move(renewed.error())};
      } else {
        auto second_try = download_drive_item(std::move(*renewed), item, folder);
        answer = co_await std::move(second_try);
        if (std::holds_alternative<GraphRefused>(answer))
          answer = GraphFailed{
              "Microsoft 365 refused the sign-in; type @ in the message box to sign in again."};
      }
    }
    if (auto* saved = std::get_if<DownloadSaved>(&answer)) {
      outcome = std::move(saved->path);
    } else {
      outcome = std::unexpected(std::move(std::get<GraphFailed>(answer).message));
    }
  }
  push_microsoft_notice(FileFetched{item.id, std::move(outcome)});
}

void start_drive_file_fetch(DriveItem item, std::filesystem::path folder) {
  // The pane waits for the fetch's notice: whatever stops the download still sends one.
  const std::string id = item.id;
  auto started = jobs::spawn_job(
      "corvella-microsoft-fetch", [item = std::move(item), folder = std::move(folder)]() mutable {
        const std::string id = item.id;
        bool ran = false;
        try {
          ran = jobs::block_on(fetch_drive_file(std::move(item), std::move(folder)));
        } catch (...) {
          push_microsoft_notice(
              FileFetched{id, std::unexpected(std::string("The download couldn't finish."))});
          throw;
        }
        if (!ran) {
          push_microsoft_notice(
              FileFetched{id, std::unexpected(std::string("The download couldn't start."))});
        }
      });
  if (!started) {
    windows::write_addin_log("microsoft: the download thread couldn't start: " + started.error());
    push_microsoft_notice(
        FileFetched{id, std::unexpected("The download couldn't start: " + started.error())});
  }
}

}  // namespace corvella::agent::microsoft
