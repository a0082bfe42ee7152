// The credential store over the Secret Service (libsecret): one item per entry, found by the
// attribute "target", kept in the default collection.
#include <libsecret/secret.h>

#include <memory>
#include <string>

#include "system/credentials.h"

namespace corvella_system {

namespace {

// The schema is static because each call to libsecret gets a pointer to it. SECRET_SCHEMA_NONE
// makes the schema's name part of the match, so an item stored under another schema name is not
// found even if its "target" is equal. The entry with a null name ends the attribute list.
const SecretSchema* credential_schema() {
  static const SecretSchema schema = {
      "com.corvella.Credential",
      SECRET_SCHEMA_NONE,
      {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

// The error's message, and the error freed.
std::string take_message(GError* error, const char* fallback) {
  // Takes ownership of the error: a caller must not read or free it afterwards. A null error is
  // allowed and gives the fallback.
  if (!error) return fallback;
  std::string text = error->message ? error->message : fallback;
  g_error_free(error);
  return text;
}

// Holds no state: each method is one blocking call to libsecret with no cancellable, and the
// variable attribute list of each call must end in nullptr.
class SecretServiceStore final : public CredentialStore {
 public:
  CredentialResult<std::string> read(const std::string& target) override {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(credential_schema(), nullptr, &error, "target",
                                                target.c_str(), nullptr);
    // A null secret comes back both on failure and when nothing matches, so the error is tested
    // first; only a null without an error means no entry.
    if (error) {
      return std::unexpected(CredentialError{CredentialError::Kind::failed,
                                             take_message(error, "the Secret Service failed")});
    }
    if (!secret)
      return std::unexpected(
          CredentialError{CredentialError::Kind::no_entry, "Element not found."});
    // The secret is copied before libsecret's own buffer is released with the function meant for
    // it.
    std::string text(secret);
    secret_password_free(secret);
    return text;
  }

  CredentialResult<void> write(const std::string& target, std::string_view text) override {
    // An oversized text is turned away before the service is contacted.
    if (auto fits = check_credential_size(text); !fits) return fits;
    // A string_view need not end in a zero byte, which the C call relies on.
    const std::string secret(text);
    GError* error = nullptr;
    // The target serves as both the item's label and its attribute; storing under an attribute
    // that already exists replaces that item.
    const gboolean stored = secret_password_store_sync(
        credential_schema(), SECRET_COLLECTION_DEFAULT, target.c_str(), secret.c_str(), nullptr,
        &error, "target", target.c_str(), nullptr);
    if (!stored || error) {
      return std::unexpected(CredentialError{CredentialError::Kind::failed,
                                             take_message(error, "the Secret Service refused")});
    }
    return {};
  }

  CredentialResult<void> remove(const std::string& target) override {
    GError* error = nullptr;
    const gboolean removed = secret_password_clear_sync(credential_schema(), nullptr, &error,
                                                        "target", target.c_str(), nullptr);
    if (error) {
      return std::unexpected(CredentialError{CredentialError::Kind::failed,
                                             take_message(error, "the Secret Service failed")});
    }
    // FALSE without an error means that nothing matched, so removing the same target twice gives
    // no_entry the second time.
    if (!removed)
      return std::unexpected(
          CredentialError{CredentialError::Kind::no_entry, "Element not found."});
    return {};
  }
};

}  // namespace

std::expected<std::shared_ptr<CredentialStore>, std::string> open_secret_service_store() {
  // A session on the service proves that one answers on the bus, not merely that a bus exists;
  // without a default collection nothing could be kept, so the files serve instead.
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (!service) return std::unexpected(take_message(error, "no Secret Service answers"));
  if (error) g_error_free(error);
  // GLib wants a null error pointer at the start of each call, and the old one may just have been
  // freed.
  error = nullptr;
  SecretCollection* collection = secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  // Released before the result is tested, so both outcomes drop the reference.
  g_object_unref(service);
  // An alias with no collection gives null without an error; the fallback text then becomes the
  // message.
  if (!collection)
    return std::unexpected(take_message(error, "the Secret Service has no default collection"));
  if (error) g_error_free(error);
  g_object_unref(collection);
  return std::make_shared<SecretServiceStore>();
}

}  // namespace corvella_system
