// The chat store: chats.db, the SQLite file every chat, its turns, its harness sessions and its
// full-text index are kept in, and the one object through which every thread reaches it.
//
//   auto store = open_chat_database(chats_folder);     // or open_chat_store_in_memory()
//   upsert_chat(**store, listing, now_ms);             // each message sent: the chats row
//   append_turn(**store, chat_id, turn);               // a harness loop, when a turn ends
//   index_turn_text(**store, chat_id, turn);           // the UI thread, when it takes the turn in
//
// The tables are tied by the chat id alone: `chats` (one row a chat), `turns` (a chat's turns
// numbered 0, 1, 2 ... as `ShownTurn` JSON), `sessions` (per chat and harness the harness's own
// session id) and the fts5 table `search` (a turn's message and words, matched without regard
// to case or diacritics). Every statement is prepared with numbered parameters; nothing given is
// spliced into a statement's text.
//
// Every turn a user saw this run is in chats.db after any end, or in `held_chats_file_name`
// beside it, moved in at the next start: the store keeps one record of what this run wrote (and
// read to show again) of each chat (`RunChat`), each part marked with whether the connection and
// chats.db hold it. A new file made after a set-aside (damage, another program's rename or
// removal) gets the whole record; a write that gets through first writes its chat's turns still
// waiting; and the end keeps what chats.db never took (`keep_unsaved`).
//
// `ChatStore` is shared by reference count between the UI thread and the harness loop threads.
// Every statement runs under its connection lock. `deleted` (the chats deleted in this run) has
// a lock of its own; writers test it while they hold the connection lock, taking the `deleted`
// lock briefly inside it, so that a delete that lands between a writer's test and its write can
// not let the write bring a deleted chat back: either the writer sees the id, or its row is in
// before the delete's transaction removes it. A delete marks the id under the connection lock, in
// the same order, and holds that lock until its transaction ends: no writer runs while the id is
// marked for a delete that then fails, whose writes would be dropped as a deleted chat's.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "agent/records/shown_turn.h"
#include "sqlite/sqlite.h"

namespace corvella::agent {

// What the chats row of a message sent in a chat holds.
struct ChatListing {
  std::string id;
  std::string title;
  std::string deck;        // the presentation's full path
  std::string deck_title;  // its name
  std::string deck_tag;    // its CORVELLA_DECK tag, possibly empty
};

// What a run wrote (or showed again) of one chat, as it wrote it: each part with whether chats.db
// is known to hold it. A part not yet held is taken by the chat's next write that gets through,
// before that write's own part, so that the turns keep their order.
struct RunPart {
  std::string text;
  bool written = false;  // the connection's file (or memory) holds it
  bool saved = false;    // chats.db holds it, or chats-held.db beside it
  // A turn chats.db holds with an older text (its answer lengthened since, and the new text not
  // taken): kept beside chats.db as the text that replaces it there, not as a turn of its own.
  bool replaces = false;
  // Kept beside chats.db while this run goes on (another program's lock held it up): it comes in
  // with the kept file, never by this run's writes.
  bool kept = false;
};
struct RunChat {
  std::optional<ChatListing> listing;  // its first chats row written or read
  std::int64_t started_ms = 0;
  std::int64_t updated_ms = 0;
  bool listing_written = false;
  bool listing_saved = false;
  std::vector<RunPart> turns;                            // in order
  std::map<std::string, RunPart, std::less<>> sessions;  // by harness
  std::vector<RunPart> texts;                            // the indexed texts
  // How many of the first turns (those of a chat read to be shown again) have their indexed
  // texts in the file only: a new file gets them made from the turns.
  std::size_t texts_of_turns = 0;
};

class ChatStore {
 public:
  class Locked;
  explicit ChatStore(sqlite::Connection connection);
  // A store of the file at `file`: a statement that finds it damaged has it set aside and a new
  // one made (`replace_if_damaged`).
  ChatStore(sqlite::Connection connection, std::filesystem::path file);
  // Waits for every write posted to run.
  ~ChatStore();
  ChatStore(const ChatStore&) = delete;
  ChatStore& operator=(const ChatStore&) = delete;

  // Runs `write` on the store's writer thread (started with the first write), after every write
  // posted before it: the UI thread's writes, which must never wait for a lock another program
  // holds on the file.
  void post_write(std::function<void(ChatStore&)> write);

  // A chat's row is being written: until `end_row`, `wait_for_row` of the chat waits.
  void begin_row(std::string_view chat_id);
  // The row is written, or failed with `error` (a notice for the chat is kept for the pane).
  void end_row(std::string_view chat_id, std::optional<std::string> error);
  // Waits until no row of the chat is being written: whether its last row write succeeded (true
  // for a chat whose row was never written here).
  bool wait_for_row(std::string_view chat_id);
  // The same, at most `limit`: false when a row of the chat is still being written then.
  bool wait_for_row(std::string_view chat_id, std::chrono::milliseconds limit);
  // Waits at most `limit` until no chat's row is being written: a list read then holds the chat
  // just started. Whether none is.
  bool wait_for_rows(std::chrono::milliseconds limit);
  // A turn of the chat is on its way to `append_turn` or `replace_last_turn` (sent to a harness
  // loop): `settle` waits for it, and `wait_for_turns` of the chat.
  void expect_turn(std::string_view chat_id = {});
  // One turn expected of the chat won't come (a chat that finished its last answer beside the one
  // shown held one while it did).
  void forget_expected_turn(std::string_view chat_id);
  // Waits at most `limit` until every write posted, every row and every turn expected is done:
  // whether all were.
  bool settle(std::chrono::milliseconds limit);
  // Waits at most `limit` until every turn expected of the chat (`expect_turn`) has come: a read
  // of its turns after it holds the last amend sent to a harness loop. Whether all had. Never on
  // the writer thread: a turn expected may be stored by a write posted behind the one waiting
  // (the chat's row it waits for, a turn handed to no loop), which only `limit` would end; a
  // read there is `post_read`.
  bool wait_for_turns(std::string_view chat_id, std::chrono::milliseconds limit);
  // Runs `read` on the writer thread once every turn expected of the chat has come, behind the
  // writes posted before the last of them came (those that stored them among them), with `whole`
  // true; at once (behind the writes posted before it) when none is expected. Until then the read
  // is parked and every write posted meanwhile runs. At `limit` after the post (none: no bound)
  // it runs all the same, with `whole` false: what is stored then, without the turns still on
  // their way; so it runs at the store's end too.
  void post_read(std::string chat_id, std::function<void(ChatStore&, bool whole)> read,
                 std::optional<std::chrono::milliseconds> limit);
  // A notice for the pane about the chat's storage: kept until taken.
  void add_notice(std::string_view chat_id, std::string text);
  // The notices kept that take back one shown before ("This chat can't be saved: ..." of a chat
  // whose row was written after all), as chat id and text; taken away.
  std::vector<std::pair<std::string, std::string>> take_notices_taken_back();
  // The notices kept, as chat id and text, in order; taken away.
  std::vector<std::pair<std::string, std::string>> take_notices();
  // A line for the add-in's log about the file (an index made again): kept until taken.
  void add_log_line(std::string text);
  std::vector<std::string> take_log_lines();

  // Makes this store (one in memory) keep the run's chats for chats.db in `chats_folder`, which
  // could not be opened: from then on every statement first tries the file again, as does the
  // writer thread while nothing is written (at most once every `held_retry_pause`, never waiting
  // for another program's lock), and once it opens moves
  // every row of this store into it in one transaction and runs on it. A damaged chats.db is set
  // aside first. The pane is woken when the store moved by itself.
  void hold_for(std::filesystem::path chats_folder);
  // Whether the store still keeps its chats in memory for a chats.db that has not opened.
  bool held() const { return held_.load(std::memory_order_acquire); }
  // Tries the held store's chats.db now, waiting at most `setup_wait` for another program's
  // lock: nothing when the store is on the file (moved now or before), otherwise why not. On a
  // failure the store stays as it was.
  std::expected<void, std::string> open_held_file(std::chrono::milliseconds setup_wait);
  // Whether the last try of a held store's chats.db opened it, and only the kept files beside it
  // (waiting: a lock, a fault, a file that can't be opened) kept the store from moving in: the
  // failure told then is chats.db's own, from before.
  bool held_back_by_kept() const { return held_back_by_kept_.load(std::memory_order_acquire); }
  // Once the held store moved into chats.db: the name a damaged chats.db was set aside as then,
  // if one was. Taken once; none before the move and after the taking.
  struct FileOpened {
    std::optional<std::string> set_aside;
  };
  std::optional<FileOpened> take_file_opened();
  // Whether the store holds any chat row or turn.
  bool holds_chats();
  // Writes what the held store holds of this run's chats into `held_chats_file_name` beside
  // chats.db (`keep_unsaved`), which the next opening of chats.db moves in: its path, or the
  // failure's text.
  std::expected<std::filesystem::path, std::string> keep_held_chats();

  // The agents' sessions this run holds of the chat, by harness.
  std::vector<std::pair<std::string, std::string>> run_sessions(std::string_view chat_id);
  // Sessions of the chat an earlier store of this process held (its end kept them beside
  // chats.db): the chat goes on with them, whether or not chats.db has taken them yet.
  void carry_sessions(std::string_view chat_id,
                      const std::vector<std::pair<std::string, std::string>>& sessions);
  // The session of the chat and harness this run holds, else the one a kept file waiting to be
  // moved in holds: none when neither has one.
  std::optional<std::string> session_held(std::string_view chat_id, std::string_view harness);
  // Whether what an earlier run kept beside chats.db still waits for another program's lock to
  // be moved in: tried again at every statement and while nothing is written (at most once every
  // `held_retry_pause`), and the chats it holds take this run's turns and sessions only after it.
  bool kept_chats_waiting() const { return kept_waiting_.load(std::memory_order_acquire); }
  // At an opening of chats.db: moves in what earlier runs kept beside it, or waits for it
  // (`kept_chats_waiting`) while another program's lock keeps it out.
  void take_in_kept_files(const std::filesystem::path& chats_folder);
  // At an opening of chats.db, once no kept file waits: the messages a run that has ended kept
  // as sent (`post_chat_row`) whose turns it never stored become their chats' next turns,
  // marked `unanswered_message_text`; one whose turn is stored after it (moved in from a kept
  // file) is dropped.
  void store_unanswered_messages();
  // The marks of the kept files this store's keeps began beside chats.db.
  std::vector<std::string> kept_marks();
  // Marks of files an earlier store of this same run of the program kept (its add-in connected
  // again since): moved in, they are told in the log alone, not as chats of the program's end.
  void kept_by_this_run(const std::vector<std::string>& marks);

  // Ends every write still tried again for another program's lock: its next try fails at once,
  // as does every later one, and what it would have written stays unsaved (`keep_unsaved`).
  void stop_retries();
  bool retries_stopped() const { return retries_stopped_.load(std::memory_order_acquire); }
  // Once `keep_unsaved` kept parts beside chats.db, no write reaches chats.db any more (it would
  // bring a kept part in twice): each is kept in its turn.
  bool writes_closed() const { return writes_closed_.load(std::memory_order_acquire); }
  // Whether any part of what this run wrote (or reopened) is not yet known to be in chats.db.
  bool has_unsaved();
  // Writes every part of what this run wrote that chats.db has not taken into
  // `held_chats_file_name` beside it (added to what an earlier run left there), for the next
  // opening of chats.db to move in; those parts count as kept from then on. Its path, none when
  // nothing was unsaved, or the failure's text. The last failure that left a part unsaved, as
  // SQLite said it, is `unsaved_why`.
  std::expected<std::optional<std::filesystem::path>, std::string> keep_unsaved();
  std::string unsaved_why();
  // While the run goes on (a write waited `ChatStoreWaits::keep_after` for another program's
  // lock): keeps what chats.db hasn't taken beside it as `keep_unsaved` does, without ending the
  // writes, and tells the pane and the log; the kept file then waits to be moved in
  // (`kept_chats_waiting`), and its chats take nothing more until it is. A store in memory is
  // not kept so (it is moved in whole). Whether anything was kept.
  bool keep_while_waiting(Locked& locked, std::string_view chat_id);

  // Which file a path names: its device and inode.
  struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
  };

  // The connection for the time this value lives, with the store's connection lock held.
  class Locked {
   public:
    sqlite::Connection& connection() { return *connection_; }
    // Whether the chat was deleted, in this run or by another copy of the program (chats.db
    // keeps its id), tested while the connection lock is held: a copy still storing the chat's
    // last turn never brings it back.
    bool deleted(std::string_view chat_id) const;
    // The chat's row is written as `chat`, started at `started_ms` (kept from its first write):
    // a file set aside later gets it again in its new one.
    void listed(const ChatListing& chat, std::int64_t started_ms, std::int64_t updated_ms);
    // Whether what the connection writes lands in chats.db (not a store in memory).
    bool on_file() const { return !store_->file_.empty() && !store_->held(); }
    // What this run wrote of the chat, made empty on first use.
    RunChat& run(std::string_view chat_id);
    // A chat read to be shown again: its chats row and stored turns, taken into what this run
    // holds of it unless the run wrote its turns already.
    // The turns from `in_file` on are kept beside chats.db, waiting to be moved in.
    void reopened(std::string_view chat_id, std::optional<ChatListing> listing,
                  std::int64_t started_ms, std::int64_t updated_ms,
                  const std::vector<std::string>& turns, std::size_t in_file);
    // Whether this run holds a row or turns of the chat.
    bool knows(std::string_view chat_id) const;
    // The chat's row could not be written (`why`): kept unwritten, as first written.
    void failed_row(const ChatListing& chat, std::int64_t started_ms, std::int64_t updated_ms,
                    std::string why);
    // A session of a chat read to be shown again, unless this run has one of the harness.
    void reopened_session(std::string_view chat_id, const std::string& harness,
                          std::string session);
    // A deleted chat: nothing of it is written again.
    void forget(std::string_view chat_id);
    // A part could not be written (`why`): it stays unsaved until a later write takes it.
    void unsaved(std::string why);
    // A rename of a chat whose row chats.db doesn't hold yet (kept beside it, or on its way to
    // the writer): its row takes `title` when it goes in. The rename waiting, and its end.
    void rename_waiting(std::string_view chat_id, std::string_view title);
    std::optional<std::string> waiting_rename(std::string_view chat_id) const;
    void rename_done(std::string_view chat_id);
    // Whether the chat has turns kept beside chats.db that wait for another program's lock: its
    // turns and sessions of this run are held until they are in (`kept_chats_waiting`).
    bool waits_for_kept(std::string_view chat_id) const;
    // Files kept beside chats.db since this store opened it (by another copy of the program's
    // end) are moved in now, or waited for as at an opening (`take_in_kept_files`): a chat shown
    // again or listed has them before what this run adds. Nothing while this store waits already.
    void take_in_kept_since();
    // The kept files beside chats.db this store waits for, in the order they go in (the one a
    // move-in began first): none while nothing waits.
    std::vector<std::filesystem::path> waiting_kept_files() const;
    // Whether a kept file waiting couldn't be read (the disk's fault), so that which chats it
    // holds is not known: every chat waits for it.
    bool kept_unreadable() const;

   private:
    friend class ChatStore;
    explicit Locked(ChatStore& store)
        : store_(&store), connection_(&store.connection_), lock_(store.mutex_) {}
    ChatStore* store_;
    sqlite::Connection* connection_;
    std::unique_lock<std::mutex> lock_;
  };
  // A held store tries chats.db again first (`hold_for`).
  Locked lock();

  // After a statement run under `locked` failed with `error`: when SQLite found the file damaged
  // (SQLITE_CORRUPT, SQLITE_NOTADB) but the tables of the chats pass its check, the damage is in
  // the full-text index, which is made again (a line for the log). Otherwise sets a file found
  // damaged aside with its log files as a damaged file found at opening is, makes a new one in
  // its place and keeps the notice `set_aside_notice` for the chat shown, whichever it is.
  // Whether the statement may run again: the index was made again, or the connection is now a
  // new file's. A new file that can't be made leaves a store in memory (a notice for `chat_id`).
  // The new file gets the rows this run wrote, as first written (their titles and starts), with
  // the turns held for them, so that the chat whose statement found the damage is listed there,
  // under its first title; the pane is woken at once.
  bool replace_if_damaged(Locked& locked, const sqlite::Error& error, std::string_view chat_id);
  // When another program set the file aside (or removed it) since the connection opened it, the
  // connection moves to the file chats.db names now, which gets this run's rows as
  // `replace_if_damaged` gives them, with the same notice; a file that can't be opened leaves a
  // store in memory (a notice for `chat_id`). Every `lock` asks first; a statement that ran while
  // the file was set aside runs again on the new one (what it wrote is in the file set aside).
  // Whether the connection moved.
  bool follow_set_aside(Locked& locked, std::string_view chat_id);

  // Whether a row of the chat is on its way to the writer, or failed and waits for its next.
  bool row_on_its_way(std::string_view chat_id);

  // Whether `chat_id` (compared byte by byte) is in `deleted`.
  bool chat_deleted(std::string_view chat_id) const;
  // Adds the id to `deleted`: false when it was there already.
  bool mark_deleted(std::string_view chat_id);
  void unmark_deleted(std::string_view chat_id);

 private:
  std::mutex mutex_;
  sqlite::Connection connection_;
  mutable std::mutex deleted_mutex_;
  std::set<std::string, std::less<>> deleted_;

  std::mutex writes_mutex_;
  std::condition_variable writes_changed_;
  std::deque<std::function<void(ChatStore&)>> writes_;
  std::map<std::string, int, std::less<>> rows_pending_;
  // A chat whose row failed: its listing and start as the first failed write had them (none
  // when the failure was reported alone), and the turns held for its next row.
  struct FailedRow {
    std::optional<ChatListing> listing;
    std::int64_t started_ms = 0;
    std::string told;  // the notice the failure left
  };
  std::map<std::string, FailedRow, std::less<>> rows_failed_;
  // What this run wrote of each chat (under `mutex_`): the one list a file set aside is made
  // whole from and the end keeps what chats.db has not taken of.
  std::map<std::string, RunChat, std::less<>> run_;
  std::string unsaved_why_;  // under `mutex_`
  std::atomic<bool> retries_stopped_{false};
  std::atomic<bool> writes_closed_{false};
  // Writes every part of `run_` into the connection's new file, in one transaction: every part
  // then counts as held by it.
  void relist_after_set_aside(bool saved);
  // Whether a turn of the chat is held for its next row: its row failed and isn't written.
  bool row_failed(std::string_view chat_id);
  // The folder `keep_unsaved` keeps in: chats.db's, or the held store's.
  std::filesystem::path keep_folder_;
  // Opens chats.db anew after the file was set aside as `aside` (none: gone, `gone_line` for the
  // log) and relists this run's rows in it: whether the store goes on (on it, or in memory).
  bool go_on_new_file(const std::optional<std::filesystem::path>& aside, std::string_view gone_line,
                      std::string_view chat_id);
  // Keeps the rest of the run in memory after `failure`, told to `chat_id`.
  bool keep_in_memory(std::string_view chat_id, const std::string& failure);
  std::filesystem::path file_;
  // Which file the connection opened at `file_`: another program may have set it aside since.
  FileIdentity file_identity_;
  // While held: the chats folder whose chats.db is tried, and when next (under `mutex_`).
  std::atomic<bool> held_{false};
  std::atomic<bool> held_back_by_kept_{false};
  std::filesystem::path held_for_;
  std::chrono::steady_clock::time_point next_held_try_{};
  std::optional<FileOpened> file_opened_;
  std::vector<std::pair<std::string, std::string>> notices_;
  std::vector<std::string> log_lines_;
  std::vector<std::pair<std::string, std::string>> taken_back_;
  int turns_expected_ = 0;
  std::map<std::string, int, std::less<>> turns_expected_of_;  // by chat, those named
  // The reads waiting for turns expected of their chats (`post_read`), in the order posted.
  struct ParkedRead {
    std::string chat_id;
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::function<void(ChatStore&, bool)> read;
  };
  std::vector<ParkedRead> parked_reads_;
  bool reads_parked_ = false;  // one was parked since the writer last looked at their bounds
  // Under `writes_mutex_`: the parked reads of the chat, whose expected turns have all come, go
  // to the writes, whole.
  void release_reads(std::string_view chat_id);
  // Under `writes_mutex_`: the parked reads whose bound passed by `now` (all of them at the end)
  // go to the writes, not whole; the next bound of those left.
  std::optional<std::chrono::steady_clock::time_point> release_reads_due(
      std::chrono::steady_clock::time_point now);
  // Under `writes_mutex_`: starts the writer thread unless it runs.
  void start_writer();
  bool writing_ = false;
  bool ending_ = false;
  std::thread writer_;
  std::expected<std::optional<std::string>, std::string> move_to_file(
      Locked& locked, const std::filesystem::path& chats_folder,
      std::chrono::milliseconds setup_wait);
  // Moves a held store into its chats.db: nothing, or why not.
  std::expected<void, std::string> move_held(Locked& locked, std::chrono::milliseconds setup_wait);
  // `move_held` without waiting, unless tried within `held_retry_pause`.
  void try_held_file(Locked& locked);

  // What the files an earlier run's end kept beside chats.db came to: all moved in (or none
  // there), kept out by another program's lock, or failed otherwise (logged, left for the next
  // start); `why` as SQLite said it.
  struct KeptTaken {
    enum class State { in, waiting, failed } state = State::in;
    std::string why;
  };
  // Moves the kept files in the chats folder into `to`, the one a start killed during its move
  // left first, then the one kept since. A file that can't be read whole is set aside under a
  // dated name with the rows that could be read taken in, told once.
  KeptTaken take_in_kept(sqlite::Connection& to, const std::filesystem::path& chats_folder);
  // The chat's row in the kept files waiting gets the name `title`, under each file's write lock:
  // whether a file held its row, or why the name couldn't be written there.
  std::expected<bool, std::string> rename_kept_chat(std::string_view chat_id,
                                                    std::string_view title);
  // A turn kept beside chats.db while the run goes on gets its longer text there (its row of the
  // text `kept`, in the file kept or the one being moved in).
  void replace_kept_turn(std::string_view chat_id, const std::string& kept,
                         const std::string& text);
  // `keep_unsaved` under the lock; `closing`: the end's, after which nothing is written.
  std::expected<std::optional<std::filesystem::path>, std::string> keep_parts(Locked& locked,
                                                                              bool closing);
  KeptTaken move_in_kept_file(sqlite::Connection& to, const std::filesystem::path& moving);
  // Another program's lock (`lock`) or a fault that may pass (a full disk, an I/O error, a
  // folder that can't be written) keeps the kept files out (`why`, as SQLite or the system said
  // it): logged once while they wait for each reason, the pane told once a wait of a fault, and
  // tried again.
  KeptTaken kept_waits(const std::string& why, bool lock, bool unreadable = false);
  // A kept file that can't be opened (`problem`) waits `ChatStoreWaits::unreadable_limit` from
  // when it was first met, then is set aside as "chats-held-unreadable-<date>.db" and the pane
  // told once with `problem`: whether it went aside.
  bool set_unreadable_aside(const std::filesystem::path& moving, const std::string& problem);
  std::optional<std::chrono::steady_clock::time_point> unreadable_since_;  // under `mutex_`
  // This store's name in `unreadable_seen_file_name`, made when first needed (under `mutex_`).
  std::string seen_token_;
  // Why a turn of the chat waits beside chats.db now, as the system or SQLite said it: the kept
  // file it waits behind, the last write that failed, or the last lock a write met.
  std::string wait_cause(Locked& locked, std::string_view chat_id);
  std::string last_lock_why_;  // under `writes_mutex_`
 public:
  // A write tried again met another program's lock (`why`, as SQLite said it).
  void met_lock(std::string why);

 private:
  // The messages kept as sent (`post_chat_row`), by chat and message text: on their way to the
  // writer (under `writes_mutex_`, taken while `mutex_` is held), in chats.db unanswered, answered
  // before their row went in, and answered with their rows' removal not yet in chats.db (kept
  // beside it with a kept file, or removed by a later write). Under `mutex_`.
  using SentKey = std::pair<std::string, std::string>;
  std::map<SentKey, int> sent_on_way_;
  std::map<SentKey, int> sent_in_file_;
  std::map<SentKey, int> answered_early_;
  std::vector<SentKey> answers_to_apply_;
  // The turn of `message` in the chat is stored (in chats.db, beside it, or held for it): its
  // message kept as sent goes.
  void answered(std::string_view chat_id, const std::string& message);
  // The removals `answers_to_apply_` holds, run on the connection: those that went through go.
  void apply_answers(sqlite::Connection& db);
  friend void keep_sent_message(ChatStore&, std::string_view, const ShownTurn&);
  // The kept files wait for another program's lock: which chats they hold, and their sessions.
  void wait_for_kept(const std::filesystem::path& chats_folder);
  // `take_in_kept` again, unless tried within `held_retry_pause`; once in, the waiting chats'
  // turns and sessions of this run go in after them.
  void try_kept_files(Locked& locked);
  std::atomic<bool> kept_waiting_{false};
  std::filesystem::path kept_folder_;  // under `mutex_`, as the rest of the wait
  std::set<std::string, std::less<>> chats_waiting_;
  bool every_chat_waits_ = false;  // a kept file waiting couldn't be read: its chats unknown
  bool kept_fault_told_ = false;   // the pane was told of this wait's fault
  std::string kept_wait_why_;      // what keeps the kept files out, as last logged
  std::map<std::pair<std::string, std::string>, std::string> sessions_waiting_;
  std::chrono::steady_clock::time_point next_kept_try_{};
  std::set<std::string, std::less<>> kept_told_;  // the chats told they are kept meanwhile
  // Names given to chats whose rows chats.db didn't hold then (`rename_chat`), by chat.
  std::map<std::string, std::string, std::less<>> renames_waiting_;
  bool kept_here_ = false;               // this run kept chats beside chats.db while it went on
  std::vector<std::string> kept_marks_;  // of the files this store's keeps began
  std::set<std::string, std::less<>> kept_by_this_run_;  // by earlier stores of this run
  // Whether the writer tries a file again while nothing is written.
  bool tries_while_idle() const { return (held() || kept_chats_waiting()) && !writes_closed(); }
  friend std::expected<void, std::string> append_turn(ChatStore&, std::string_view,
                                                      const ShownTurn&);
  friend std::expected<void, std::string> replace_last_turn(ChatStore&, std::string_view,
                                                            const ShownTurn&, std::uint32_t);
  friend std::expected<void, std::string> rename_chat(ChatStore&, std::string_view,
                                                      std::string_view);
  friend struct ExpectedTurnArrived;
  friend void post_chat_row(ChatStore&, ChatListing, std::int64_t, std::optional<ShownTurn>);
};

using SharedChatStore = std::shared_ptr<ChatStore>;

// The file beside chats.db that keeps the chats of a run whose end could not open chats.db.
inline constexpr std::string_view held_chats_file_name = "chats-held.db";
// Told once, for no chat in particular, when an opening of chats.db moved those chats in (kept
// because chats.db couldn't be opened, or didn't take them before the end).
inline constexpr std::string_view held_chats_moved_in_text =
    "When the program last ended, chats.db couldn't take the chats of that run, so they were kept "
    "in chats-held.db. They are saved in chats.db now.";
// Told once, for no chat in particular, when what this run kept beside chats.db while it waited
// for another program's lock is moved in.
inline constexpr std::string_view held_chats_taken_in_text =
    "The chats kept in chats-held.db while chats.db couldn't take them are saved in chats.db now.";
// Told in a chat read to be shown again while turns of it kept beside chats.db (by an earlier
// run's end, or by this run while it waited) wait for another program's lock.
inline constexpr std::string_view held_turns_waiting_text =
    "chats.db couldn't take all of this chat yet, so its latest turns are kept in chats-held.db. "
    "They go back in their place as soon as chats.db can take them.";
// Told once a wait, for no chat in particular, when the chats kept beside chats.db can't be moved
// in for a fault that may pass (`why`: a full disk, an I/O error, a folder that can't be written):
// they stay there, their chats wait for them, and they go in once chats.db can take them.
std::string kept_chats_waiting_notice(std::string_view why);
// Told once, for no chat in particular, when the kept file `file` that can't be opened (`why`, as
// the system tells it) was set aside under `name`: after its bound, or at once when a keep needs
// its place while another waits for its bound.
std::string kept_file_unreadable_notice(std::string_view file, std::string_view why,
                                        std::string_view name);
// Told once, for no chat in particular, when a file kept beside chats.db couldn't be read whole:
// what could be read of it is in chats.db, and it was set aside under `name`.
std::string held_chats_set_aside_notice(std::string_view name);
// Told once, for no chat in particular, when another program moved chats.db away or removed it
// while this run had it open.
inline constexpr std::string_view chats_db_gone_text =
    "chats.db was moved or deleted by another program; this run's chats are saved in a new "
    "chats.db.";
// Beside chats.db: which kept file that can't be opened was met first, by which store of which
// run, so that the next start sets it aside at once.
inline constexpr std::string_view unreadable_seen_file_name = "chats-held-unreadable-seen";
// How often a held store's statements try chats.db again.
inline constexpr auto held_retry_pause = std::chrono::milliseconds(250);

// How long the store waits for another program's lock: a chat's row (and a write tried again on
// the writer) at most `row_retry_limit`, the program's end at most `end_wait` for what is on its
// way, after which what chats.db has not taken is kept beside it (`keep_unsaved`). Tests shorten
// them.
struct ChatStoreWaits {
  std::chrono::milliseconds row_retry_limit{30000};
  std::chrono::milliseconds end_wait{15000};
  // A turn waiting that long is kept beside chats.db at once (`keep_while_waiting`).
  std::chrono::milliseconds keep_after{5000};
  // A read of a chat to be shown waits that long for the turns still on their way to it, then
  // shows what is stored (`post_read`), and the chat again once they have come.
  std::chrono::milliseconds read_wait{10000};
  // A kept file that can't be opened at all (a folder, another user's file) waits that long for
  // the fault to pass, then is set aside (`kept_file_unreadable_notice`).
  std::chrono::milliseconds unreadable_limit{30000};
};
ChatStoreWaits chat_store_waits();
void set_chat_store_waits(ChatStoreWaits waits);

// How long a read of the chats rows waits for rows still on their way to the writer; they take
// longer only while another program holds the file, and then the read can't get through either.
inline constexpr auto chat_row_read_wait = std::chrono::seconds(1);

// Sets a freshly opened connection up and wraps it: a busy wait of 5000 ms (its failure is the
// SQLite error's text alone), then the schema batch, run on every open and idempotent ("the
// chats database couldn't be set up: " + the error; the connection closes).
std::expected<SharedChatStore, std::string> create_chat_schema(sqlite::Connection connection);

// Makes the chats folder (0700, with every missing folder above it; "the chats folder couldn't be
// made: " + the system's text), opens "chats.db" in it read-write, creating it 0600 when it is
// missing ("the chats database couldn't be opened: " + the error), and sets it up. SQLite gives
// the write-ahead log and its index the database file's mode.
std::expected<SharedChatStore, std::string> open_chat_database(
    const std::filesystem::path& chats_folder);

// `open_chat_database`, except that a chats.db SQLite finds damaged (not a database, or its
// image malformed) is set aside with its log files, renamed "chats-damaged-YYYY-MM-DD-HHMMSS.db"
// after the time it was found, and a new one is made in its place; `set_aside` then names it.
// The chats an earlier run kept in `held_chats_file_name` are moved in (a line for the log, and
// `held_chats_moved_in_text` for the pane, unless `kept_by_this_run` holds the file's mark).
struct OpenedChatDatabase {
  SharedChatStore store;
  std::optional<std::string> set_aside;
};
// Opening waits at most `setup_wait` for another program's lock.
std::expected<OpenedChatDatabase, std::string> open_or_replace_chat_database(
    const std::filesystem::path& chats_folder,
    std::chrono::milliseconds setup_wait = std::chrono::milliseconds(5000),
    const std::vector<std::string>& kept_by_this_run = {});

// The pane's notice for a damaged chats.db set aside under `name`.
std::string set_aside_notice(std::string_view name);

// A store in memory, for a run whose chats folder or file could not be opened.
std::expected<SharedChatStore, std::string> open_chat_store_in_memory();

// The chats row written on the store's writer thread, tried again while another program holds
// the file locked (for 30 seconds at most); the chat's turns wait for it (`wait_for_row`). A row
// that can't be written leaves the notice "This chat can't be saved: " + SQLite's text. The
// chat's next row is then written as the failed one would have been (its title and start), in
// one transaction with the turns held since, so that the chat is listed whole or not at all.
// `sent`: the message the row is written for (its text and files), kept in chats.db as sent,
// before the row's end is told, until its turn is stored (`append_turn` of a turn with that
// message): a run that ends first (killed) leaves it, and the next opening of chats.db stores it
// as its chat's next turn (`store_unanswered_messages`). Not kept by a store in memory, nor for
// a row that failed.
void post_chat_row(ChatStore& store, ChatListing chat, std::int64_t now_ms,
                   std::optional<ShownTurn> sent = std::nullopt);

// The chats row of each message sent: the first inserts it, later ones move `updated` only.
// Nothing for a chat deleted in this run; a failure is "the chat couldn't be listed: " + error.
std::expected<void, std::string> upsert_chat(ChatStore& store, const ChatListing& chat,
                                             std::int64_t now_ms);

// Stores a completed turn as the chat's next number (0 for its first), once the chat's row is
// written (`wait_for_row`). Nothing for a deleted chat; a failure is "the chat couldn't be saved:
// " + error, tried again only while another program holds the file. A chat whose row could not
// be written is not written to: the turn is held for the chat's next row (`post_chat_row`). A
// turn that failed waits in the run's record: the chat's next turn written takes it in first,
// and the program's end keeps it beside chats.db.
std::expected<void, std::string> append_turn(ChatStore& store, std::string_view chat_id,
                                             const ShownTurn& turn);

// The note a message's stored turn carries when the run that sent it ended before its answer.
inline constexpr std::string_view unanswered_message_text =
    "This message wasn't answered: the program ended before its answer came.";

// Stores `turn` in place of the chat's last stored turn, or of the one `from_end` turns before it
// (its answer lengthened by words that came after its end); like `append_turn`, it is an expected
// turn once sent (`expect_turn`). Nothing for a deleted chat or one without that many turns; a
// failure is "the chat couldn't be saved: " + error.
std::expected<void, std::string> replace_last_turn(ChatStore& store, std::string_view chat_id,
                                                   const ShownTurn& turn,
                                                   std::uint32_t from_end = 0);

// The text a turn is found by: its message when it has one, then each `words` part of its
// answer, joined by two line feeds; none when the turn has neither.
std::optional<std::string> turn_search_text(const ShownTurn& turn);

// Adds the turn's text to the full-text table. Nothing for a turn without text or a deleted chat;
// a failure is "the chat couldn't be indexed: " + error.
std::expected<void, std::string> index_turn_text(ChatStore& store, std::string_view chat_id,
                                                 const ShownTurn& turn);

// The session id stored for the chat and harness; none when there is none, and on any failure,
// so that the harness then starts a new session.
std::optional<std::string> stored_harness_session(ChatStore& store, std::string_view chat_id,
                                                  std::string_view harness);

// Stores the harness's session id for the chat: false when it is the stored one already (nothing
// written), true otherwise. A deleted chat is written nothing. A failure is handed to
// `report_error` as "the chat's session couldn't be saved: " + error (the harness sends it as an
// error event) and the stored session stays as it was. While another program holds the file
// locked the write is tried again on the store's writer (a failure there is the chat's notice).
bool save_harness_session(ChatStore& store, std::string_view chat_id, std::string_view harness,
                          std::string_view session,
                          const std::function<void(std::string)>& report_error);

// The stored turns' JSON texts in their order; "the chat couldn't be read: " + error. A chat whose
// later turns (or the whole chat) are kept beside chats.db, waiting to be moved in, has those
// after the ones chats.db holds, read from the kept file. `to_open`: a chat that is nowhere (no
// row, no turn, in chats.db, the kept files or this run) is "the chat couldn't be read: it isn't
// saved", or, while a kept file that can't be read waits, says that the chats kept wait.
std::expected<std::vector<std::string>, std::string> stored_turn_texts(ChatStore& store,
                                                                       std::string_view chat_id,
                                                                       bool to_open = false);

// Renames a chat. One whose row chats.db doesn't hold yet is renamed where the row is: in the
// kept file it waits in beside chats.db (refused, saying why, when that file can't take it now),
// or, on its way to the writer, when it goes in; a chat with no row anywhere is refused. "the
// chat couldn't be renamed: " + error.
std::expected<void, std::string> rename_chat(ChatStore& store, std::string_view chat_id,
                                             std::string_view title);

// Removes every row of the chat in one transaction and keeps its id in `deleted`, so that no
// harness still running for it writes it back. On failure the transaction is rolled back, the id
// leaves `deleted` again unless an earlier delete put it there, and the answer is "the chat
// couldn't be deleted: " + error. The chat's folders are the caller's.
std::expected<void, std::string> delete_chat(ChatStore& store, std::string_view chat_id);

// The newest non-empty deck tag among the chats of the deck's full path; none when there is none
// or the query fails. The deck's own tag and a deck without a path are its callers' business.
std::optional<std::string> latest_deck_tag(ChatStore& store, std::string_view deck);

// The harness ids stored for the chat, in the order the rows come; a failure ends the list.
std::vector<std::string> stored_harness_ids(ChatStore& store, std::string_view chat_id);

// The ids of the chats deleted from the file (`delete_chat` keeps them), so that no rows of them
// kept elsewhere come back: none when it keeps none.
sqlite::Result<std::set<std::string, std::less<>>> deleted_chat_ids(sqlite::Connection& db);

// A new presentation identity: 16 bytes of the system's cryptographic random source as 32
// lowercase hex digits.
std::expected<std::string, std::error_code> new_deck_tag();

}  // namespace corvella::agent
