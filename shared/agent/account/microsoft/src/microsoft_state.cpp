// The Microsoft 365 connection's state, its saved account and the sign-out.
#include "agent/account/microsoft/microsoft_state.h"

#include <utility>

#include "agent/account/secrets.h"
#include "agent/wake/pane_wake_hook.h"
#include "json/json.h"
#include "microsoft_internal.h"

namespace corvella::agent::microsoft {
namespace {

struct StateSlot {
  std::mutex mutex;
  MicrosoftState state;
};

// Never destroyed: fetch and sign-in threads may still finish while the process exits.
StateSlot& state_slot() {
  static auto* slot = new StateSlot;
  return *slot;
}

struct ForgetSlot {
  std::mutex mutex;
  ForgetDriveIndex forget;
};

ForgetSlot& forget_slot() {
  static auto* slot = new ForgetSlot;
  return *slot;
}

const std::string* text_member(const json::Value& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

}  // namespace

std::string account_json(const Account& account) {
  std::string out;
  json::Writer writer(out);
  writer.begin_object()
      .key("name")
      .string(account.name)
      .key("email")
      .string(account.email)
      .key("personal")
      .boolean(account.personal)
      .key("refresh")
      .string(account.refresh)
      .end_object();
  return out;
}

std::optional<Account> read_account_json(std::string_view text) {
  auto value = json::parse(text);
  if (!value || !value->is_object()) return std::nullopt;
  const std::string* name = text_member(*value, "name");
  const std::string* email = text_member(*value, "email");
  const std::string* refresh = text_member(*value, "refresh");
  auto personal = value->find("personal");
  if (!name || !email || !refresh || personal == value->end() || !personal->is_boolean())
    return std::nullopt;
  return Account{*name, *email, personal->get<bool>(), *refresh};
}

LockedMicrosoftState lock_microsoft_state() {
  auto& slot = state_slot();
  return LockedMicrosoftState(slot.mutex, slot.state);
}

void reset_microsoft_state() {
  auto state = lock_microsoft_state();
  *state = MicrosoftState{};
}

void push_microsoft_notice(MicrosoftNotice notice) {
  {
    auto state = lock_microsoft_state();
    state->notices.push_back(std::move(notice));
  }
  wake_pane_now();
}

std::vector<MicrosoftNotice> take_microsoft_notices() {
  auto state = lock_microsoft_state();
  return std::exchange(state->notices, {});
}

std::optional<Account> microsoft_account() {
  auto state = lock_microsoft_state();
  if (!state->account_loaded) {
    // Read once per process: later changes come only from the sign-in and the sign-out.
    if (auto text = account::read_secret(account_entry_name))
      state->account = read_account_json(*text);
    state->account_loaded = true;
  }
  return state->account;
}

std::expected<void, std::string> save_microsoft_account(const Account& account) {
  return account::write_secret(account_entry_name, account_json(account));
}

std::expected<void, std::string> microsoft_sign_out() {
  std::expected<void, std::string> deleted;
  {
    // Deleted under the lock, as a sign-in saves under it: a sign-in started after this one
    // keeps its account.
    auto state = lock_microsoft_state();
    ++state->attempt;
    state->signing_in = false;
    state->account_loaded = true;
    state->account.reset();
    state->access.reset();
    state->message.clear();
    state->notices.emplace_back(Changed{});
    deleted = account::delete_secret(account_entry_name);
  }
  wake_pane_now();
  return deleted;
}

void set_forget_drive_index(ForgetDriveIndex forget) {
  auto& slot = forget_slot();
  std::lock_guard lock(slot.mutex);
  slot.forget = std::move(forget);
}

}  // namespace corvella::agent::microsoft

namespace corvella::agent::microsoft::detail {

void forget_drive_index() {
  ForgetDriveIndex forget;
  {
    auto& slot = forget_slot();
    std::lock_guard lock(slot.mutex);
    forget = slot.forget;
  }
  if (forget) forget();
}

}  // namespace corvella::agent::microsoft::detail
