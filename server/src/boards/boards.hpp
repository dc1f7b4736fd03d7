#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

#include "boards/batch_queue.hpp"
#include "boards/board_rules.hpp"
#include "storage/read_pool.hpp"
#include "storage/refusal.hpp"
#include "storage/store.hpp"
#include "veltra/board/page_state.hpp"
#include "veltra/board/permissions.hpp"
#include "veltra/collab/v1/collab.pb.h"
#include "veltra/collab/v1/sync.pb.h"

namespace veltra::server {

struct BoardRow;

// Close codes of the board connection decided by the board model.
inline constexpr std::uint16_t close_forbidden = 4403;
inline constexpr std::uint16_t close_no_board = 4404;

// Why an account may not open a board: the close code and its reason.
struct EntryRefusal {
    std::uint16_t code;
    std::string reason;
};

// What decides who may write on a board, as of its latest commit.
struct BoardFacts {
    std::string kind;      // "CLASS" or "WORKSPACE"
    std::string owner_id;  // workspaces
    board::Perm perm;
    bool closed = false;
    std::uint64_t head_seq = 0;
};

// Whether `uid` in `role` may write on the board now.
bool may_write(const BoardFacts& facts, const std::string& uid, BoardRole role);
// The permission as sent to clients.
pb::Permission permission_of(const BoardFacts& facts);

// The sender of an operation: its account, role on the board, and the difference between the
// server clock and the sender's clock measured at its greeting (0 = unknown).
struct Sender {
    std::string uid;
    BoardRole role = BoardRole::student;
    std::int64_t clock_offset_ms = 0;
};

// The answer to one operation: an Ack or a Reject frame, and the committed record when this
// call committed it (a re-sent operation gets its first answer and commits nothing). When the
// database failed, nothing was decided and the sender must send the operation again.
struct Outcome {
    pb::ServerFrame reply;
    std::optional<pb::BoardOp> committed;
    bool storage_failed = false;
};

// An operation waiting for the committer. `settled` runs on the committer's thread once the
// batch holding it is on disk: answers in seq order, each before the listener hears of its
// commit.
struct Submission {
    std::string board_id;
    Sender sender;
    pb::Op op;
    std::size_t encoded_bytes = 0;
    std::function<void(const Outcome&)> settled;
};

// The boards of the classes: the class board of a lesson and each student's workspace, their
// pages, permissions and history. Every accepted operation gets the board's next seq in the
// same transaction as its history row, its outcome by op id and the model's rows. Operations
// from every connection go to one committer, which writes whatever has gathered in one
// transaction on its own connection and answers only once that is on disk. One lock orders
// batches, greetings and the listener, so that what the listener passes on is in seq order;
// history and snapshots are read on connections of their own and never wait for a batch.
// Page snapshots and WAL checkpoints are written by a second thread, off the commit path.
class Boards {
  public:
    static constexpr std::size_t snapshot_every = 500;
    static constexpr std::size_t checkpoint_every = 1000;
    static constexpr std::uint32_t ops_page_default = 500;
    static constexpr std::uint32_t ops_page_max = 2000;
    static constexpr std::int64_t undo_window_ms = 10'000;
    static constexpr std::int64_t permission_stale_ms = 5'000;
    static constexpr std::int64_t clear_stale_ms = 9'500;
    static constexpr std::int64_t late_flush_ms = 60'000;

    // Called under the lock after every commit, in seq order.
    using CommitListener = std::function<void(const std::string& board_id,
                                              const pb::BoardOp& record, const BoardFacts& facts)>;

    Boards(Store& store, ServerClock& clock);
    ~Boards();
    Boards(const Boards&) = delete;
    Boards& operator=(const Boards&) = delete;

    void on_commit(CommitListener listener) {
        const std::lock_guard lock(mutex_);
        listener_ = std::move(listener);
    }

    // The role of an account on a board, or why it may not open it. `scope_session_id`: the
    // only class a join-link sign-in may see (empty = any).
    std::variant<BoardRole, EntryRefusal> role_of(const std::string& board_id,
                                                  const std::string& account_id,
                                                  const std::string& scope_session_id);
    // The greeting for `uid`; `join` runs under the lock with it, so that the connection sees
    // exactly the commits after the head it was told.
    // The lesson's formula family, for the heartbeat of any of its boards.
    pb::SubjectFamily lesson_math_family(const std::string& board_id);
    // The ids of every board of the class session.
    std::vector<std::string> board_ids_of(const std::string& session_id);
    std::optional<pb::HelloOk> greet(const std::string& board_id, const std::string& uid,
                                     BoardRole role,
                                     const std::function<void(const pb::HelloOk&)>& join);
    // Queues one operation for the committer. `encoded_bytes`: its size on the wire.
    void enqueue(Submission submission);
    // Returns once everything queued so far is settled.
    void drain();
    // Queues one operation and waits for its outcome.
    Outcome submit(const std::string& board_id, const Sender& sender, const pb::Op& op,
                   std::size_t encoded_bytes);

    // Committed operations with seq > since (of one page when `page_id` is not empty);
    // none when the board does not exist.
    std::optional<pb::GetOpsResponse> history(const std::string& board_id, std::uint64_t since,
                                              std::uint32_t limit, const std::string& page_id);
    // The live page with every commit folded in; none for an unknown or deleted page.
    std::optional<pb::PageSnapshot> snapshot(const std::string& board_id,
                                             const std::string& page_id);

    // The board as the schema's Board for `viewer_id`, or null when it may not open it.
    nlohmann::json board_json(const std::string& board_id, const std::string& viewer_id,
                              const std::string& scope_session_id = "");
    // The lesson's class board for its member `viewer_id`, or null while none is open.
    nlohmann::json class_board_json(const std::string& session_id, const std::string& viewer_id);
    // The student's workspace of the lesson, created with one page on the first call.
    Answer ensure_workspace(const std::string& session_id, const std::string& account_id,
                            const std::string& scope_session_id);

    // The teacher's side. Each answers the board as JSON, or a message for a refusal.
    std::variant<nlohmann::json, std::string> open_class_board(const std::string& session_id);
    std::variant<nlohmann::json, std::string> close_class_board(const std::string& session_id);
    // Adds (allow) or removes a student from the writers of the class board.
    std::variant<nlohmann::json, std::string> set_writer(const std::string& session_id,
                                                         const std::string& student_id, bool allow);
    // Shows or hides the class board to the students.
    std::variant<nlohmann::json, std::string> set_class_board_visible(const std::string& session_id,
                                                                      bool visible);
    // Adds a page the teacher assigns, with its title, at the end of the student's own work.
    std::variant<nlohmann::json, std::string> assign_work_page(const std::string& session_id,
                                                               const std::string& student_id,
                                                               const std::string& title);

  private:
    // Commits `op` on a board of the lesson in the name of its main teacher.
    std::variant<nlohmann::json, std::string> submit_as_teacher(const std::string& session_id,
                                                                const std::string& board_id,
                                                                const pb::Op& op);
    std::variant<nlohmann::json, std::string> submit_to_class_board(const std::string& session_id,
                                                                    const pb::Op& op);

    struct PageCache {
        board::PageState page;
        std::size_t since_snapshot = 0;
        // How many live objects hold each z key, so that a new object's key is checked
        // without a look at every object of the page.
        std::map<std::string, std::size_t, std::less<>> z_keys;
    };
    // An outcome with what decides who may write after it.
    struct Decided {
        Outcome outcome;
        BoardFacts facts;
    };
    // Work for the second thread: a page's snapshot, or a checkpoint when `page_id` is empty.
    struct Chore {
        std::string board_id;
        std::string page_id;
    };

    void commit_batch(std::vector<Submission>& batch);
    Decided submit_in_batch(Database& db, const Submission& submission);
    void keep_house(std::vector<Chore>& chores);
    void publish(const std::string& board_id, const Decided& decided);
    Decided submit_locked(Database& db, const std::string& board_id, const Sender& sender,
                          const pb::Op& op, std::size_t encoded_bytes);
    Decided commit(Database& db, const BoardRow& board, const Sender& sender, pb::Op op,
                   bool changed);
    static Decided reject(Database& db, const std::string& board_id, const std::string& op_id,
                          pb::RejectReason reason);
    PageCache& page_cache(Database& db, const std::string& board_id, const std::string& page_id);
    void fold_committed(Database& db, const std::string& board_id, const pb::BoardOp& record);
    std::optional<std::string> create_board(Database& db, const std::string& session_id,
                                            const std::string& kind, const std::string& owner_id,
                                            const std::string& author_id);
    std::string server_op_id();

    Store& store_;
    ServerClock& clock_;
    CommitListener listener_;
    std::mutex mutex_;
    std::map<std::string, PageCache, std::less<>> pages_;
    std::size_t since_checkpoint_ = 0;
    // The committer's and the second thread's own connections (the store's when none opens).
    std::optional<Database> writer_;
    std::optional<Database> housekeeper_;
    ReadPool reads_;
    BatchQueue<Chore> chores_;
    BatchQueue<Submission> commits_;  // last: its thread stops first
};

}  // namespace veltra::server
