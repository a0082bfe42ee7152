// The system's credential store: secrets kept by entry name across restarts.
//
// An entry is addressed by its plain name; the store keeps it under the target "<name>.Corvella".
// Three stores stand behind one interface:
//   - the Secret Service on the session bus (libsecret), one item per entry with the attribute
//     "target" = "<name>.Corvella", used whenever a Secret Service answers;
//   - a folder of files, one per entry, when none answers: the folder is made 0700 and each file
//     is created 0600 with O_EXCL | O_NOFOLLOW under a temporary name, written whole and renamed
//     over the entry, so no other user can read a secret even for a moment;
//   - a memory store for tests.
// Every entry holds at most `credential_blob_limit` bytes of UTF-16 text (as one generic
// credential of the current user does); longer texts are split by the caller.
//
//   auto entry = corvella_system::open_entry("corvella-account");
//   if (entry) auto text = entry->read();   // CredentialError::Kind::no_entry when missing
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace corvella_system {

// The bytes one entry's text may take in UTF-16.
inline constexpr std::size_t credential_blob_limit = 2560;
// The service name after the entry name in each target.
inline constexpr std::string_view credential_service_name = "Corvella";

struct CredentialError {
  enum class Kind : unsigned char { no_entry, failed };
  Kind kind = Kind::failed;
  std::string text;  // the store's own words; never holds a secret
};

template <class T>
using CredentialResult = std::expected<T, CredentialError>;

// One store of entries by target. Implementations are safe to call from any thread.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual CredentialResult<std::string> read(const std::string& target) = 0;
  // Creates the entry or replaces its text; a text over the limit fails and changes nothing.
  virtual CredentialResult<void> write(const std::string& target, std::string_view text) = 0;
  virtual CredentialResult<void> remove(const std::string& target) = 0;
};

// The Secret Service on the session bus, or why none answers.
std::expected<std::shared_ptr<CredentialStore>, std::string> open_secret_service_store();
// One file per entry in `folder` (made 0700 when missing).
std::shared_ptr<CredentialStore> make_file_store(std::filesystem::path folder);
std::shared_ptr<CredentialStore> make_memory_store();

// Whether `text` fits one entry; the failure text says why not.
CredentialResult<void> check_credential_size(std::string_view text);

// A handle on one entry of the process's store.
class CredentialEntry {
 public:
  CredentialEntry(std::shared_ptr<CredentialStore> store, std::string name);
  const std::string& name() const { return name_; }
  CredentialResult<std::string> read() const;
  CredentialResult<void> write(std::string_view text) const;
  CredentialResult<void> remove() const;

 private:
  std::shared_ptr<CredentialStore> store_;
  std::string name_;
  std::string target_;
};

// The entry `name` of the process's store. The first call sets the store up: the Secret
// Service when one answers, else the files in LOCALAPPDATA/Corvella/credentials; when neither
// can be used every call answers the set-up's failure text. No I/O happens on opening.
std::expected<CredentialEntry, std::string> open_entry(std::string_view name);

// Puts `store` in place of the process's store (tests); null goes back to the first-use set-up.
void set_process_credential_store(std::shared_ptr<CredentialStore> store);

}  // namespace corvella_system
