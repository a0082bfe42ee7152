// The read tool: a text file as a window of its lines within 51,200 bytes (long lines cut at a
// cap chosen so that as much of every line shows as fits), or an image as the image.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "gantry/tools/workspace/local.h"
#include "json/base64.h"
#include "json/utf8.h"
#include "steps.h"

namespace gantry_tools::files::steps {

namespace {

namespace msg = gantry_core::completion::message;
using serve::FileRead;
using serve::LinesShown;
using serve::ToolErrorKind;

// Six bytes, since the ellipsis takes three in UTF-8; cost and read_text_file count bytes, not
// characters.
constexpr std::string_view cut_mark = " [\u2026]";
constexpr std::size_t max_line_cap = 2000;
constexpr std::size_t min_line_cap = 100;

// Only decides whether the image branch is tried; image_kind then looks at the bytes. "a.PNG"
// counts, ".png" does not, as a dot in front starts a hidden name, not an extension.
bool has_image_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  if (name.empty() || name == "..") return false;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string extension = name.substr(dot + 1);
  if (!json::utf8::is_valid(extension)) return false;
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return extension == "png" || extension == "jpg" || extension == "jpeg" || extension == "gif" ||
         extension == "webp";
}

std::optional<msg::ImageMediaType> image_kind(std::string_view bytes) {
  if (bytes.size() > 7 && bytes.starts_with("\x89PNG\r\n\x1A\n")) return msg::ImageMediaType::png;
  if (bytes.size() < 3) return std::nullopt;
  if (bytes.starts_with("\xFF\xD8\xFF")) return msg::ImageMediaType::jpeg;
  if (bytes.size() > 5 && (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")))
    return msg::ImageMediaType::gif;
  // Bytes 4 to 7 of a RIFF file hold its size and vary, so the test skips them.
  if (bytes.size() > 11 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP")
    return msg::ImageMediaType::webp;
  return std::nullopt;
}

std::string_view kind_label(msg::ImageMediaType kind) {
  switch (kind) {
    case msg::ImageMediaType::png:
      return "PNG";
    case msg::ImageMediaType::jpeg:
      return "JPEG";
    case msg::ImageMediaType::gif:
      return "GIF";
    default:
      return "WebP";
  }
}

// Rounds up: 1024 bytes give 1, 1025 give 2.
std::uint64_t kilobytes_up(std::uint64_t bytes) {
  return (bytes + 1023) / 1024;
}

struct ReadOutcome {
  std::vector<serve::ToolResultContent> content;
  FileRead read;
};

// One collected line and, for the cap search, where its characters end.
struct ShownLine {
  // Points into the window of the read, which must outlive the line.
  std::string_view text;
  // The byte length of the first `c` characters (the whole line when it has fewer).
  std::size_t prefix_bytes(std::size_t c) const {
    // A character takes at least one byte, so a text of at most c bytes has no more than c
    // characters.
    if (text.size() <= c) return text.size();
    std::size_t at = 0;
    for (std::size_t n = 0; n < c && at < text.size(); ++n)
      json::utf8::next_code_point(text, at);
    return at;
  }
  bool longer_than(std::size_t c) const { return prefix_bytes(c) < text.size(); }
};

// The bytes the lines would take in the answer at this cap, with a cut mark where one is cut and a
// newline each: 3000 ASCII characters at cap 2000 cost 2000 + 6 + 1 = 2007.
std::size_t cost(const std::vector<ShownLine>& lines, std::size_t cap) {
  std::size_t sum = 0;
  for (const ShownLine& line : lines) {
    const std::size_t kept = line.prefix_bytes(cap);
    sum += kept + (kept < line.text.size() ? cut_mark.size() : 0) + 1;
  }
  return sum;
}

std::size_t choose_cap(const std::vector<ShownLine>& lines) {
  if (cost(lines, max_line_cap) <= output_budget) return max_line_cap;
  // Even the smallest cap does not fit, so some lines will be left out whatever the choice. If
  // more than half are longer than 100 characters, cutting them short shows more lines; otherwise
  // it would gain little and the large cap stays.
  if (cost(lines, min_line_cap) > output_budget) {
    const auto long_lines =
        std::size_t(std::count_if(lines.begin(), lines.end(),
                                  [](const ShownLine& l) { return l.longer_than(min_line_cap); }));
    return 2 * long_lines > lines.size() ? min_line_cap : max_line_cap;
  }
  // lo fits the budget and hi does not, through the whole search, so the cap returned fits. Fifty
  // lines of 3000 ASCII characters cost 100,350 bytes at cap 2000; the search ends at 1017, where
  // each takes 1024 and the sum is exactly 51,200.
  std::size_t lo = min_line_cap, hi = max_line_cap;
  while (hi - lo > 1) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (cost(lines, mid) <= output_budget) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// The command that shows the rest of the first cut line. It names the shell tool, so only an
// agent that has one is given it (as `map_read_error` gives its `file` hint).
std::string cut_hint(const std::string& shown, std::uint64_t line, std::uint64_t kept,
                     std::uint64_t length, bool one, bool offers_shell) {
  auto quoted = serve::shell_quote(shown);
  if (!quoted || !offers_shell) return {};
  // cut -b counts from 1, so the rest starts at kept + 1. With 1017 bytes kept of 25,000, the
  // command shows 1018-11017 and the text names 11018-21017 for the step after; of 3000 bytes,
  // 1018-3000 is all that remains.
  const std::uint64_t end = std::min(length, kept + 10000);
  const std::string head =
      one ? fmt::format("line {}", line) : fmt::format("the first, line {},", line);
  const std::string rest =
      length <= kept + 10000
          ? fmt::format("the remaining {} bytes", length - kept)
          : fmt::format("the next 10000 bytes, and `cut -b {}-{}` the ones after", kept + 10001,
                        std::min(length, kept + 20000));
  return fmt::format(
      "; {} shows {} of its {} bytes: in `shell`, `sed -n '{}p;{}q' {} | cut -b {}-{} | LC_ALL=C "
      "fold -b -w 2000` shows {}",
      head, kept, length, line, line, *quoted, kept + 1, end, rest);
}

using ReadResult = std::expected<ReadOutcome, ToolExecutionError>;

struct ReadJob {
  std::optional<std::uint64_t> offset;
  std::optional<std::uint64_t> limit;
  std::filesystem::path resolved;
  std::string shown;
  std::shared_ptr<WorkspaceFs> fs;
  std::shared_ptr<KnownFiles> known;
  bool image = false;
  bool offers_shell = false;
};

// The image branch: an image's bytes, or none when the bytes are no image after all.
std::optional<ReadResult> read_image(const ReadJob& job) {
  auto read = job.fs->read_bounded(job.resolved, image_limit);
  if (!read)
    return ReadResult(
        std::unexpected(serve::map_read_error(job.shown, read.error(), job.offers_shell)));
  // The kind is checked before the size, so a large text file with an image's name goes on to the
  // text branch and is not refused as too big an image.
  auto kind = image_kind(read->bytes);
  if (!kind) return std::nullopt;
  if (read->size > image_limit) {
    return ReadResult(std::unexpected(serve::file_tool_error(
        ToolErrorKind::invalid_args,
        fmt::format("{}: it is an image of {} KB, more than the 3840 KB a provider takes",
                    job.shown, kilobytes_up(read->size)),
        false)));
  }
  ReadOutcome outcome;
  outcome.content = text_content(fmt::format("{}: a {} image of {} KB", job.shown,
                                             kind_label(*kind), kilobytes_up(read->bytes.size())));
  msg::Image image;
  image.data.value = msg::DocumentSourceKind::Base64{json::encode_base64(read->bytes)};
  image.media_type = *kind;
  outcome.content.push_back(std::move(image));
  outcome.read = FileRead{job.shown, workspace::sha256_hex(read->bytes), std::nullopt};
  return ReadResult(std::move(outcome));
}

// Cuts the window into views without their line ends. A final line feed adds no empty line:
// "a\r\nb\n" gives "a" and "b".
std::vector<ShownLine> collect_lines(std::string_view window, std::uint64_t count) {
  std::vector<ShownLine> lines;
  std::size_t start = 0;
  while (start < window.size() && lines.size() < count) {
    std::size_t feed = window.find('\n', start);
    std::string_view line =
        window.substr(start, (feed == std::string_view::npos ? window.size() : feed) - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back({line});
    if (feed == std::string_view::npos) break;
    start = feed + 1;
  }
  return lines;
}

ReadResult read_text_file(const ReadJob& job) {
  // Offsets count from 1, and 0 is taken as 1; the subtractions of 1 further down rely on that.
  const std::uint64_t first = job.offset ? std::max<std::uint64_t>(*job.offset, 1) : 1;
  const std::uint64_t count = job.limit ? std::min(*job.limit, window_lines) : window_lines;
  auto read = job.fs->read_text(job.resolved, first, count);
  if (!read) {
    return std::unexpected(serve::map_read_error(job.shown, read.error(), job.offers_shell));
  }
  const std::uint64_t total = read->lines;
  const std::vector<ShownLine> lines = collect_lines(read->window, count);
  const std::size_t cap = choose_cap(lines);

  std::string text;
  std::size_t emitted_bytes = 0, emitted = 0, cut = 0;
  std::uint64_t cut_line = 0, cut_kept = 0, cut_length = 0;
  for (const ShownLine& line : lines) {
    const std::size_t kept = line.prefix_bytes(cap);
    const bool is_cut = kept < line.text.size();
    const std::size_t size = kept + (is_cut ? cut_mark.size() : 0) + 1;
    // The first collected line goes in whatever its size, so a reader who follows the offset given
    // below moves on.
    if (emitted > 0 && emitted_bytes + size > output_budget) break;
    text.append(line.text.substr(0, kept));
    if (is_cut) {
      text.append(cut_mark);
      if (cut++ == 0) {
        // emitted does not count this line yet, so the sum is its number in the file.
        cut_line = first + emitted;
        cut_kept = kept;
        cut_length = line.text.size();
      }
    }
    text += '\n';
    emitted_bytes += size;
    ++emitted;
  }
  if (cut > 0) {
    text += fmt::format(
        "[{} {} cut at {} characters{}{}]\n", cut, cut == 1 ? "line was" : "lines were", cap,
        cap < max_line_cap ? " to fit 50 KB; a smaller limit shows more of each" : "",
        cut_hint(job.shown, cut_line, cut_kept, cut_length, cut == 1, job.offers_shell));
  }
  const std::uint64_t last_shown = first + emitted - 1;
  if (total > last_shown) {
    text += fmt::format("[{} more lines; read on with offset {}{}]\n", total - last_shown,
                        first + emitted,
                        emitted < lines.size() ? ", as this read reached its 50 KB" : "");
  } else if (total == 0) {
    text += "[empty file]\n";
  } else if (first > total) {
    text += fmt::format("[offset {} is past the end: the file has {} lines]\n", first, total);
  }

  // Whole when the read gave it, or when this one window held every line.
  std::optional<std::string_view> whole;
  if (read->whole) {
    whole = *read->whole;
  } else if (first == 1 && total <= count) {
    whole = read->window;
  }
  // Text is remembered only if its hash equals the digest of the read, so no content goes into
  // KnownFiles under a digest it does not have. Otherwise the digest alone is noted, and recall
  // gives content only where a cached copy has that same hash.
  if (whole && workspace::sha256_hex(*whole) == read->digest) {
    job.known->remember(job.resolved, *whole);
  } else {
    job.known->note_hash(job.resolved, read->digest);
  }
  ReadOutcome outcome;
  outcome.content = text_content(std::move(text));
  outcome.read = FileRead{job.shown, read->digest, LinesShown{first, emitted, total}};
  return outcome;
}

ReadResult run_read_job(const ReadJob& job) {
  if (job.image) {
    // None means the bytes were no image: the file is then read as text.
    if (auto image = read_image(job)) return std::move(*image);
  }
  return read_text_file(job);
}

}  // namespace

asio::awaitable<FileToolResult> run_read(FileToolCall call, ReadArgs args,
                                         std::shared_ptr<KnownFiles> known) {
  const serve::FileToolConfig& tool = call.tools[call.tool];
  auto resolved = serve::resolve_tool_path(tool, args.path);
  if (!resolved) co_return std::unexpected(std::move(resolved.error()));
  // The values follow the order of ReadJob's fields. The image branch is tried if either the
  // resolved or the given path has an image's extension.
  ReadJob job{args.offset,
              args.limit,
              *resolved,
              path_text(*resolved),
              tool.fs,
              std::move(known),
              has_image_extension(*resolved) || has_image_extension(args.path),
              call.tools.offers_shell};
  auto work = [job = std::move(job)] { return run_read_job(job); };
  auto outcome =
      co_await serve::run_tool_work<ReadOutcome>(call.tools.start_thread, std::move(work));
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));
  if (auto failed = set_value(call.context, serve::files_read,
                              std::vector<serve::FileRead>(1, outcome->read)))
    co_return std::unexpected(std::move(*failed));
  // An image read has no lines, so it sets no output_cut.
  if (const auto& shown = outcome->read.lines) {
    const std::uint64_t before = shown->first - 1;
    // Compares with the lines from the offset on: with first 101, total 400 and 50 shown, 50 of
    // 300 are reported. The test of total against before comes first, as the unsigned difference
    // would wrap for an offset far past the end.
    if (shown->total >= before && shown->count < shown->total - before) {
      serve::OutputCut cut{serve::OutputCut::Kept::start, shown->count, shown->total - before,
                           std::nullopt};
      if (auto failed = set_value(call.context, serve::output_cut, cut))
        co_return std::unexpected(std::move(*failed));
    }
  }
  co_return std::move(outcome->content);
}

}  // namespace gantry_tools::files::steps
