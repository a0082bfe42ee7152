/*
 * Keeps short secret texts under target strings, behind one store interface with an in-memory
 * version and one that gives each target its own file in a private folder. CredentialEntry builds
 * a target from a name and passes its calls to the store it holds. The process's store is picked
 * once under a mutex, a Secret Service store if one opens and otherwise files below LOCALAPPDATA,
 * and that choice or its failure text stays until set_process_credential_store replaces it. Both
 * stores here check a text before storing it.
 */
#include "system/credentials.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "system/private_files.h"

namespace corvella_system {

namespace {

CredentialError store_failure(std::string text) {
  return {CredentialError::Kind::failed, std::move(text)};
}

CredentialError missing_entry() {
  return {CredentialError::Kind::no_entry, "Element not found."};
}

std::string errno_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// The UTF-16 code units of well-formed UTF-8 text, or none when it is not well formed.
std::optional<std::size_t> utf16_units(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 1;
    std::uint32_t value = lead;
    if (lead >= 0x80) {
      // Leads 0xC0 and 0xC1 could only start overlong forms and leads above 0xF4 only values past
      // 0x10FFFF, so they are refused here together with stray continuation bytes.
      if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
      } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
      } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
      } else {
        return std::nullopt;
      }
      // Checked before the continuation bytes are read, so text cut off inside a character gives
      // none instead of a read past its end.
      if (at + length > text.size()) return std::nullopt;
      for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        value = (value << 6) | (next & 0x3F);
      }
      // Two-byte forms need no test here, as a lead of at least 0xC2 already gives 0x80 or more.
      const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
      if (overlong || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return std::nullopt;
    }
    // E2 82 AC decodes to 0x20AC and counts as one unit; F0 9F 98 80 decodes to 0x1F600, which
    // UTF-16 writes as a surrogate pair, so it counts as two.
    units += value >= 0x10000 ? 2 : 1;
    at += length;
  }
  return units;
}

// The mutex guards the map, and read returns a copy, so the result stays valid after another
// thread changes the entry.
class MemoryStore final : public CredentialStore {
 public:
  CredentialResult<std::string> read(const std::string& target) override {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(target);
    if (found == entries_.end()) return std::unexpected(missing_entry());
    return found->second;
  }
  CredentialResult<void> write(const std::string& target, std::string_view text) override {
    if (auto fits = check_credential_size(text); !fits) return fits;
    std::lock_guard lock(mutex_);
    entries_[target] = std::string(text);
    return {};
  }
  CredentialResult<void> remove(const std::string& target) override {
    std::lock_guard lock(mutex_);
    if (entries_.erase(target) == 0) return std::unexpected(missing_entry());
    return {};
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> entries_;
};

// A target as a file name: letters, digits, '.', '-' and '_' stand for themselves, any other
// byte is "%XX", so no target names a path outside the folder.
std::string file_name_of(const std::string& target) {
  // "a/b" becomes "a%2Fb". '%' is itself escaped, to "%25", so two different targets never share a
  // file name.
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string name;
  for (const char c : target) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= '0' && byte <= '9') || byte == '.' || byte == '-' || byte == '_';
    if (plain) {
      name += c;
    } else {
      name += '%';
      name += hex[byte >> 4];
      name += hex[byte & 0x0F];
    }
  }
  return name;
}

class FileStore final : public CredentialStore {
 public:
  explicit FileStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

  CredentialResult<std::string> read(const std::string& target) override {
    const std::filesystem::path path = folder_ / file_name_of(target);
    int fd = -1;
    do {
      // O_NOFOLLOW makes the open fail when the entry's name is a symbolic link, so no text is
      // read through one.
      fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      // ENOENT also covers a folder that was not made yet: before the first write every target
      // simply has no entry.
      if (errno == ENOENT) return std::unexpected(missing_entry());
      return std::unexpected(store_failure("reading a credential file: " + errno_text(errno)));
    }
    std::string text;
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        // Saved first, because close may change errno.
        const int error = errno;
        ::close(fd);
        return std::unexpected(store_failure("reading a credential file: " + errno_text(error)));
      }
      if (got == 0) break;
      text.append(buffer, static_cast<std::size_t>(got));
      // The limit counts UTF-16 bytes, while the file holds UTF-8. A two-byte unit takes at most
      // three UTF-8 bytes, so a text that write accepted stays below twice the limit, and reading
      // can stop beyond that.
      if (text.size() > credential_blob_limit * 2) break;
    }
    ::close(fd);
    if (!utf16_units(text) || text.size() > credential_blob_limit * 2)
      return std::unexpected(store_failure("a credential file holds no readable text"));
    return text;
  }

  CredentialResult<void> write(const std::string& target, std::string_view text) override {
    if (auto fits = check_credential_size(text); !fits) return fits;
    if (auto folder = ready_folder(); !folder) return folder;
    const std::filesystem::path path = folder_ / file_name_of(target);
    // Written whole under a fresh name and renamed over the entry, so a reader sees the old text
    // or the new one, and the file is 0600 from its creation on.
    unsigned char random[8];
    // Eight random bytes become 16 hex digits, so writers of one target use different temporary
    // files and the last rename wins.
    if (::getrandom(random, sizeof random, 0) != sizeof random)
      return std::unexpected(store_failure("writing a credential file: " + errno_text(errno)));
    std::string suffix = ".tmp-";
    for (const unsigned char byte : random)
      suffix += "0123456789abcdef"[byte >> 4], suffix += "0123456789abcdef"[byte & 0x0F];
    // The suffix goes on the entry's own path, which keeps both names in one folder; rename
    // replaces a file atomically only within one file system.
    const std::filesystem::path temporary = path.string() + suffix;
    int fd = -1;
    do {
      fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  private_file_mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
      return std::unexpected(store_failure("writing a credential file: " + errno_text(errno)));
    int error = 0;
    // A write may take only part of the text, so the rest is offered again until nothing is left
    // or an error is set.
    for (std::string_view rest = text; !rest.empty() && error == 0;) {
      const ssize_t wrote = ::write(fd, rest.data(), rest.size());
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0)
        error = errno;
      else
        rest.remove_prefix(static_cast<std::size_t>(wrote));
    }
    // Synced before the rename, so that after a crash the entry's name does not lead to text that
    // never reached the disk.
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    // On Linux the descriptor is gone even when close reports EINTR, so that is neither retried
    // nor counted as a failure.
    if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    // A failure up to here leaves the old entry as it was; only the temporary file has to go.
    if (error != 0) {
      ::unlink(temporary.c_str());
      return std::unexpected(store_failure("writing a credential file: " + errno_text(error)));
    }
    return {};
  }

  CredentialResult<void> remove(const std::string& target) override {
    const std::filesystem::path path = folder_ / file_name_of(target);
    if (::unlink(path.c_str()) == 0) return {};
    if (errno == ENOENT || errno == ENOTDIR) return std::unexpected(missing_entry());
    return std::unexpected(store_failure("removing a credential file: " + errno_text(errno)));
  }

 private:
  // The folder, made 0700 when missing and narrowed to 0700 when it was wider.
  CredentialResult<void> ready_folder() {
    if (const std::error_code made = make_private_folders(folder_))
      return std::unexpected(store_failure("making the credentials folder: " + made.message()));
    // lstat looks at the name itself, so a link to a folder is refused too. The owner is checked
    // before any mode is changed.
    struct stat status {};
    if (::lstat(folder_.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
      return std::unexpected(store_failure("the credentials folder is not a folder"));
    if (status.st_uid != ::geteuid())
      return std::unexpected(store_failure("the credentials folder belongs to another user"));
    if ((status.st_mode & 077) != 0 && ::chmod(folder_.c_str(), private_folder_mode) != 0)
      return std::unexpected(
          store_failure("making the credentials folder private: " + errno_text(errno)));
    return {};
  }

  std::filesystem::path folder_;
};

// When set_up is true and store is null, the choice has failed and failure says why.
struct ProcessStore {
  std::mutex mutex;
  bool set_up = false;
  std::shared_ptr<CredentialStore> store;
  std::string failure;
};

ProcessStore& process_store() {
  static ProcessStore state;
  return state;
}

std::expected<std::shared_ptr<CredentialStore>, std::string> set_up_store() {
  if (auto service = open_secret_service_store()) return *service;
  const char* local = std::getenv("LOCALAPPDATA");
  if (!local || !*local || local[0] != '/')
    return std::unexpected(
        std::string("no Secret Service answers and LOCALAPPDATA is not set to a full path"));
  return make_file_store(std::filesystem::path(local) / "Corvella" / "credentials");
}

}  // namespace

CredentialResult<void> check_credential_size(std::string_view text) {
  const std::optional<std::size_t> units = utf16_units(text);
  if (!units) return std::unexpected(store_failure("The text is not valid UTF-8."));
  // 1280 units make 2560 bytes and still fit; one more makes 2562 and is refused.
  if (*units * 2 > credential_blob_limit)
    return std::unexpected(
        store_failure("the text is longer than one credential holds (2560 bytes)"));
  return {};
}

std::shared_ptr<CredentialStore> make_memory_store() {
  return std::make_shared<MemoryStore>();
}

std::shared_ptr<CredentialStore> make_file_store(std::filesystem::path folder) {
  return std::make_shared<FileStore>(std::move(folder));
}

CredentialEntry::CredentialEntry(std::shared_ptr<CredentialStore> store, std::string name)
    : store_(std::move(store)),
      name_(std::move(name)),
      target_(name_ + "." + std::string(credential_service_name)) {}

CredentialResult<std::string> CredentialEntry::read() const {
  return store_->read(target_);
}

CredentialResult<void> CredentialEntry::write(std::string_view text) const {
  return store_->write(target_, text);
}

CredentialResult<void> CredentialEntry::remove() const {
  return store_->remove(target_);
}

std::expected<CredentialEntry, std::string> open_entry(std::string_view name) {
  ProcessStore& state = process_store();
  std::lock_guard lock(state.mutex);
  if (!state.set_up) {
    // Set before the attempt, so a failure is remembered too and later calls get the same text
    // without trying again.
    state.set_up = true;
    if (auto store = set_up_store())
      state.store = std::move(*store);
    else
      state.failure = std::move(store.error());
  }
  if (!state.store) return std::unexpected(state.failure);
  return CredentialEntry(state.store, std::string(name));
}

// A null store clears the choice, and the next open_entry picks afresh. Entries opened earlier
// share ownership of their old store and go on using it.
void set_process_credential_store(std::shared_ptr<CredentialStore> store) {
  ProcessStore& state = process_store();
  std::lock_guard lock(state.mutex);
  state.set_up = store != nullptr;
  state.store = std::move(store);
  state.failure.clear();
}

}  // namespace corvella_system
