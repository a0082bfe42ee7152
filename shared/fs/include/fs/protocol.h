// The file helper's protocol: one request per line in, one reply per line out.
//
//   {"op":"read","path":"notes.txt","limit":4096}   or   ["read","notes.txt",4096]
//   {"ok":{"bytes":"aGk=","size":2}}                 or   {"error":{"kind":"not_found",...}}
//
// A request names its operation in "op" (anywhere in the object, or first in the array form);
// a line that does not decode is answered "not a request: <why>" with the kind invalid_input.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace fs {

struct Request {
  struct Stat {
    std::string path;
  };
  struct Read {
    std::string path;
    std::uint64_t limit = 0;
  };
  struct Write {
    std::string path;
    std::string bytes;  // base64, decoded by the operation
  };
  struct Remove {
    std::string path;
  };
  struct Rename {
    std::string from;
    std::string to;
  };
  struct Canonical {
    std::string path;
  };
  struct Files {
    std::string root;
    std::optional<std::string> glob;
    std::string listing;
  };
  std::variant<Stat, Read, Write, Remove, Rename, Canonical, Files> op;
};

// Decodes one line (its ending removed); the error is the description that follows
// "not a request: ".
std::expected<Request, std::string> decode_request(std::string_view line);

// The failure classes a reply names; every other failure is `other`.
enum class Kind : std::uint8_t {
  not_found,
  permission_denied,
  already_exists,
  invalid_input,
  invalid_data,
  is_a_directory,
  not_a_directory,
  directory_not_empty,
  unsupported,
  crosses_devices,
  storage_full,
  other,
};
std::string_view kind_name(Kind kind);

struct Failure {
  Kind kind = Kind::other;
  std::string message;
};

// A failure of the system: the kind errno maps to, and "<strerror text> (os error N)".
Failure os_failure(int error);
Kind kind_of_errno(int error);

// The result values of the operations, already as compact JSON text.
using Outcome = std::expected<std::string, Failure>;

// The reply line for an outcome, without its line feed: {"ok":...} or {"error":{...}}.
std::string reply_line(const Outcome& outcome);

}  // namespace fs
