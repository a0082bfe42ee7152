// The OneDrive side against the Graph stand-in (tests/peers/identity/graph.mjs): the delta walk
// with its links and a 410, both search forms as Graph receives them, and the file search's
// merge and ranking of the index's files with Graph's.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "agent/account/microsoft/microsoft_state.h"
#include "agent/account/microsoft/onedrive/delta_sync.h"
#include "agent/account/microsoft/onedrive/drive_cache.h"
#include "agent/account/microsoft/onedrive/file_search.h"
#include "agent/account/microsoft/onedrive/graph_search.h"
#include "async/runtime.h"
#include "async/task.h"
#include "scoped_env.h"
#include "scratch_folder.h"
#include "stand_in_server.h"

namespace corvella::agent::microsoft {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// The stand-in: its port, its request log and its script.
class GraphPeer {
 public:
  int port() const { return server_.port(); }
  std::string origin() const { return server_.origin(); }

  // Sends a script line and waits until the stand-in took it; the requests logged before it are
  // dropped.
  void script(const std::string& line) {
    ASSERT_TRUE(server_.send(line));
    ASSERT_TRUE(server_.wait_for("\"done\""));
  }

  // The requests logged so far (path and query), taken in order.
  std::vector<json::Value> take_requests() {
    std::vector<json::Value> requests;
    // The log has no end mark, so 300 ms without a new line counts as the end. An empty result
    // therefore means that nothing was logged within that time.
    while (auto line = server_.read_line(300ms))
      if (line->find("\"done\"") == std::string::npos)
        requests.push_back(json::Value::parse(*line));
    return requests;
  }

 private:
  test_support::StandInServer server_{"identity/graph.mjs"};
};

// Runs an operation to its end on a runtime of its own, as the worker threads do.
template <class T>
T run(asio::awaitable<T> operation) {
  // The runtime is declared before the task, so the task is destroyed first. wait() blocks the
  // test's thread while the runtime's single worker runs the operation.
  auto runtime = async::Runtime::start({"test-onedrive", 1});
  auto task = async::spawn(*runtime, std::move(operation));
  auto ended = task.wait();
  if (!ended) {
    // A failure is recorded without stopping, since a function returning a value can't use a fatal
    // assertion. The caller then goes on with a default T, which is why T has to be
    // default-constructible.
    ADD_FAILURE() << "the operation ended with: " << ended.error().what;
    if constexpr (!std::is_void_v<T>)
      return T{};
    else
      return;
  }
  if constexpr (!std::is_void_v<T>) return std::move(*ended);
}

// Joins path and query as they appear in the log, so one string comparison covers the address and
// its encoding. The "?" is left out when there is no query.
Strings paths(const std::vector<json::Value>& requests) {
  Strings out;
  for (const auto& request : requests) {
    std::string path = request["path"];
    const std::string query = request["query"];
    out.push_back(query.empty() ? path : path + "?" + query);
  }
  return out;
}

Strings names(const std::vector<DriveItem>& items) {
  Strings out;
  for (const auto& item : items)
    out.push_back(item.name);
  return out;
}

class GraphPeerTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(peer.port(), 0) << "node could not start the Graph stand-in";
    env.set("CORVELLA_GRAPH_URL", peer.origin());
    // A renewal after a refusal asks the stand-in, which has no token route: it fails there.
    env.set("CORVELLA_MS_AUTHORITY", peer.origin() + "/common/oauth2/v2.0");
    reset_drive_cache_state();
    reset_microsoft_state();
    auto state = lock_microsoft_state();
    state->account_loaded = true;
    state->account = Account{"Ada", "ada@example.com", true, "refresh-1"};
    state->access = AccessToken{"access-1", std::chrono::steady_clock::now() + 1h};
  }
  void TearDown() override {
    set_sync_starter(nullptr);
    reset_drive_cache_state();
    reset_microsoft_state();
  }

  // Does by hand what comes before a sync: opens the index for the account and sets syncing. It
  // returns the current generation, which sync_drive_cache needs as its second argument. The lock
  // is released on return, before the walk begins.
  std::uint64_t open_index() {
    auto state = lock_drive_cache();
    EXPECT_NE(open_drive_cache(*state, folder, "ada@example.com"), nullptr);
    state->syncing = true;
    return state->generation;
  }
  // Sorted by id, so that the result doesn't depend on the order of insertion. The index must be
  // open already. Folders aren't in this table and don't show up.
  Strings indexed_files() {
    auto state = lock_drive_cache();
    auto select = state->connection->prepare("SELECT id FROM files ORDER BY id");
    Strings ids;
    while (*select->step())
      ids.push_back(*select->column_text(0));
    return ids;
  }

  GraphPeer peer;
  test_support::ScopedEnv env;
  const std::filesystem::path folder = test_support::scratch_folder("onedrive-peer");
};

// Unlike the drive search, this query arrives with "$" and the commas unencoded. It also asks for
// root and deleted.
constexpr std::string_view delta_query =
    "$select=id,name,size,lastModifiedDateTime,parentReference,webUrl,file,folder,root,deleted";

// The script has two pages, the root and a folder first and the file on the second, so finding f1
// proves that the link to the next page was followed. The last page's delta link is then stored
// for the next sync.
TEST_F(GraphPeerTest, the_delta_walk_follows_its_links_and_walks_again_after_a_410) {
  peer.script(
      R"(delta [[{"id":"r","root":{},"folder":{}},{"id":"a","name":"A","folder":{},"parentReference":{"id":"r"}}],)"
      R"([{"id":"f1","name":"one.pdf","file":{},"parentReference":{"id":"a","driveId":"d"}}]])");
  const auto generation = open_index();
  run(sync_drive_cache(*first_delta_address(), generation));
  const std::string delta = "/v1.0/me/drive/root/delta?" + std::string(delta_query);
  EXPECT_EQ(paths(peer.take_requests()), (Strings{delta, delta + "&page=1"}));
  EXPECT_EQ(indexed_files(), (Strings{"f1"}));
  std::string link;
  {
    // A finished walk clears syncing and notes the time, the two values that decide when another
    // sync may start. The block frees the lock, because the second walk works on the same state
    // from another thread.
    auto state = lock_drive_cache();
    EXPECT_FALSE(state->syncing);
    EXPECT_TRUE(state->synced_at);
    link = *drive_cache_meta(*state->connection, "link");
  }
  EXPECT_EQ(link, peer.origin() + delta + "&token=1");

  // The stored delta link has expired: the index is emptied and walked again from the start.
  peer.script(R"(delta [[{"id":"f2","name":"two.pdf","file":{}}]])");
  peer.script("expire");
  // Set again by hand, since the first walk cleared it and sync_drive_cache is called here without
  // the step that normally starts it.
  lock_drive_cache()->syncing = true;
  run(sync_drive_cache(link, generation));
  // The stored link is tried first and refused, then the walk begins at the plain delta address,
  // all within one call.
  EXPECT_EQ(paths(peer.take_requests()), (Strings{delta + "&token=1", delta}));
  // f1 is gone although no page reported it as deleted, so the old rows were removed before the
  // new walk filled the table.
  EXPECT_EQ(indexed_files(), (Strings{"f2"}));
  auto state = lock_drive_cache();
  EXPECT_EQ(drive_cache_meta(*state->connection, "link"), peer.origin() + delta + "&token=2");
  // Emptying the index keeps its owner, so the file still belongs to the same account afterwards.
  EXPECT_EQ(drive_cache_meta(*state->connection, "owner"), "ada@example.com");
}

// Requests carry the access token, so a link that doesn't lie under the Graph base must not be
// followed. The walk starts over from the first address instead of failing, and the index is still
// filled.
TEST_F(GraphPeerTest, a_link_off_the_graph_base_is_sent_nowhere_and_the_walk_restarts) {
  peer.script(R"(delta [[{"id":"f1","name":"one.pdf","file":{}}]])");
  const auto generation = open_index();
  run(sync_drive_cache("https://elsewhere.example/v1.0/me/drive/root/delta?token=7", generation));
  EXPECT_EQ(paths(peer.take_requests()),
            (Strings{"/v1.0/me/drive/root/delta?" + std::string(delta_query)}));
  EXPECT_EQ(indexed_files(), (Strings{"f1"}));
}

TEST_F(GraphPeerTest, a_personal_search_asks_the_drive_for_the_quoted_text) {
  peer.script(
      R"(drive-search [{"id":"1","name":"Bob's deck.pptx","size":10,"parentReference":{"driveId":"d","path":"/drive/root:/Decks"}},)"
      R"({"id":"2","name":"Folder","folder":{}}])");
  // The last argument picks the form: true searches the user's own drive, false asks the search
  // API. The blanks around the text are trimmed before it is quoted, as the path below shows.
  const auto found = run(graph_list_drive("access-1", "  Bob's deck ", true));
  const auto requests = peer.take_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["path"], "/v1.0/me/drive/search(q='Bob''s%20deck')");
  EXPECT_EQ(requests[0]["query"],
            "%24top=50&%24select=id%2Cname%2Csize%2ClastModifiedDateTime%2CparentReference%"
            "2CwebUrl%2Cfile%2Cfolder%2CremoteItem");
  // The log holds a yes or no here, not the token itself.
  EXPECT_EQ(requests[0]["authorization"], true);
  const auto* items = std::get_if<std::vector<DriveItem>>(&found);
  ASSERT_NE(items, nullptr);
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0].location, "OneDrive › Decks");

  // Text that is empty after trimming gives an empty list with no request at all in this form; the
  // work form sends its query for the newest documents instead.
  EXPECT_EQ(std::get<std::vector<DriveItem>>(run(graph_list_drive("access-1", " \t", true))).size(),
            0u);
  EXPECT_TRUE(peer.take_requests().empty());
}

// The same 403 has two meanings. Without a text nobody asked for anything specific, so the result
// is an empty list; with a text the user is waiting for an answer and gets a message.
TEST_F(GraphPeerTest, a_work_search_asks_the_search_api_and_a_403_without_a_text_is_no_failure) {
  peer.script(
      R"(search-api [{"id":"w1","name":"Plan.docx","webUrl":"https://contoso.sharepoint.com/sites/Ops/Docs/Plan.docx"}])");
  auto found = run(graph_list_drive("access-1", "", false));
  if (auto* failed = std::get_if<GraphFailed>(&found)) ADD_FAILURE() << failed->message;
  auto requests = peer.take_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["path"], "/v1.0/search/query");
  EXPECT_EQ(requests[0]["body"], search_query_body(""));
  ASSERT_EQ(names(std::get<std::vector<DriveItem>>(found)), (Strings{"Plan.docx"}));
  EXPECT_EQ(std::get<std::vector<DriveItem>>(found)[0].location, "Ops");

  peer.script("search-status 403");
  found = run(graph_list_drive("access-1", "", false));
  // Index 0 is the list of items and index 2 is GraphFailed. The message is printed if the check
  // fails, which assumes that the other alternative then is a failure.
  ASSERT_EQ(found.index(), 0u) << std::get<GraphFailed>(found).message;
  EXPECT_TRUE(std::get<std::vector<DriveItem>>(found).empty());
  found = run(graph_list_drive("access-1", "budget", false));
  ASSERT_EQ(found.index(), 2u);
  EXPECT_EQ(std::get<GraphFailed>(found).message,
            "Microsoft 365 didn't allow corvella to read this; your organization may need to "
            "approve it. (Not for you.)");
  // Both searches since the last reading are in the log, so the last entry is the one with the
  // text.
  EXPECT_EQ(peer.take_requests().back()["body"], search_query_body("budget"));

  // A refusal is an outcome of its own, kept apart from GraphFailed, so that a caller can tell it
  // from other errors and try to renew the token.
  peer.script("refuse 1");
  found = run(graph_list_drive("access-1", "x", true));
  EXPECT_TRUE(std::holds_alternative<GraphRefused>(found)) << found.index();
}

TEST_F(GraphPeerTest, the_file_search_merges_the_index_with_graph_and_ranks_them) {
  Strings syncs;
  // Notes the start of a sync without running one, so no delta request mixes with the search. The
  // lambda refers to a local list, and TearDown removes it.
  set_sync_starter([&](std::string start, std::uint64_t) {
    syncs.push_back(std::move(start));
    return true;
  });
  {
    auto state = lock_drive_cache();
    auto* db = open_drive_cache(*state, folder, "ada@example.com");
    ASSERT_NE(db, nullptr);
    ASSERT_TRUE(apply_delta_page(*db, json::Value::parse(R"({"value":[
      {"id":"l1","name":"q3-notes.pptx","file":{},"lastModifiedDateTime":"2024-06-10T00:00:00Z"},
      {"id":"l2","name":"Q3 budget.pdf","file":{},"lastModifiedDateTime":"2020-01-01T00:00:00Z"}]})"),
                                 ""));
  }
  // l2 is also found in the index, whose name replaces "dropped.pdf". l1 is in the index too, but
  // its name there lacks "budget", so the local search doesn't return it and Graph's record stays.
  peer.script(
      R"(drive-search [{"id":"l1","name":"q3-notes (from Graph).pptx"},{"id":"l2","name":"dropped.pdf"},)"
      R"({"id":"g1","name":"budget q3.tar","lastModifiedDateTime":"2024-06-12T00:00:00Z"},)"
      R"({"id":"g2","name":"Q3 budget v2.xlsx","lastModifiedDateTime":"2024-06-12T00:00:00Z"}])");
  run(list_onedrive_files("Q3 budget", folder, 41));
  // The result comes back as a notice carrying the request number, by which an answer can be
  // matched to its search. Taking the notices also empties the list, so the next search starts
  // clean.
  const auto notices = take_microsoft_notices();
  ASSERT_EQ(notices.size(), 1u);
  const auto& answer = std::get<FilesFound>(notices[0]);
  EXPECT_EQ(answer.request, 41u);
  ASSERT_TRUE(answer.outcome.has_value());
  // Both documents with all the words lead, the one from 2024 before the one from 2020. The tar
  // file comes after them and the name with a single word last.
  EXPECT_EQ(names(*answer.outcome), (Strings{"Q3 budget v2.xlsx", "Q3 budget.pdf", "budget q3.tar",
                                             "q3-notes (from Graph).pptx"}));
  EXPECT_EQ(syncs.size(), 1u);

  // Graph failing leaves the index's files, ranked; with nothing in the index the failure shows.
  peer.script("refuse 1");
  run(list_onedrive_files("budget", folder, 42));
  auto later = std::get<FilesFound>(take_microsoft_notices().at(0));
  EXPECT_EQ(names(*later.outcome), (Strings{"Q3 budget.pdf"}));
}

TEST_F(GraphPeerTest, a_search_without_an_account_asks_to_sign_in) {
  {
    // The block frees the state before the search runs, because the operation has to look at the
    // account from the runtime's thread while this one waits for it.
    auto state = lock_microsoft_state();
    // The access token from SetUp is still there, so it is the absent account alone that ends the
    // search before a request is sent.
    state->account.reset();
  }
  run(list_onedrive_files("x", folder, 3));
  const auto answer = std::get<FilesFound>(take_microsoft_notices().at(0));
  EXPECT_EQ(
      answer.outcome,
      std::unexpected(std::string("Sign in to Microsoft 365 first: type @ in the message box.")));
  EXPECT_TRUE(peer.take_requests().empty());
}

}  // namespace
}  // namespace corvella::agent::microsoft
