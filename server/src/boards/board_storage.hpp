#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boards/boards.hpp"
#include "storage/database.hpp"

namespace veltra::server {

// The rows of a board as stored.
struct BoardRow {
    std::string id;
    std::string session_id;
    std::string current_page_id;
    bool visible = true;
    bool view_locked = false;
    std::optional<std::int64_t> closed_at;
    BoardFacts facts;
    // The teacher's latest settings that a late joiner must learn: the showcase, the stage and
    // the media playbacks (only those fields are set), and every display option ever set.
    pb::HelloOk live;
    pb::SetBoardOptions options;
};

struct PageRow {
    std::string page_id;
    std::int64_t idx = 0;
    std::uint64_t deleted_seq = 0;
    std::uint64_t cleared_seq = 0;
    std::optional<std::string> background;
};

struct ObjectRow {
    std::string page_id;
    std::string owner_id;
    std::uint64_t deleted_seq = 0;
};

// The first answer given to an operation id: a seq for an Ack, else the reject reason.
struct StoredOutcome {
    std::uint64_t seq = 0;
    pb::RejectReason reason = pb::REJECT_REASON_UNSPECIFIED;
    bool changed = false;
};

struct ClearRow {
    std::string page_id;
    std::int64_t cleared_at = 0;
    std::uint64_t restored_seq = 0;
    pb::PageSnapshot removed;  // the removed objects with their owners
};

std::optional<BoardRow> find_board(Database& db, const std::string& board_id);
std::optional<std::string> find_board_id(Database& db, const std::string& session_id,
                                         const std::string& kind, const std::string& owner_id);
// The formula family the teacher chose for the whole lesson of `board_id` (on its class
// board); UNSPECIFIED while the class's subject decides.
pb::SubjectFamily lesson_math_family(Database& db, const std::string& board_id);
// Every board of a class session: its class board and its students' workspaces.
std::vector<std::string> board_ids_of_session(Database& db, const std::string& session_id);
std::vector<PageRow> live_and_deleted_pages(Database& db, const std::string& board_id);
std::optional<PageRow> find_page(Database& db, const std::string& board_id,
                                 const std::string& page_id);
std::size_t live_page_count(Database& db, const std::string& board_id);
std::optional<ObjectRow> find_object(Database& db, const std::string& board_id,
                                     const std::string& object_id);
std::map<std::string, std::string, std::less<>> page_owners(Database& db,
                                                            const std::string& board_id,
                                                            const std::string& page_id);
std::optional<StoredOutcome> find_outcome(Database& db, const std::string& board_id,
                                          const std::string& op_id);
std::optional<pb::BoardOp> committed_op(Database& db, const std::string& board_id,
                                        std::uint64_t seq);
std::optional<ClearRow> find_clear(Database& db, const std::string& board_id, std::uint64_t seq);
std::optional<pb::PageSnapshot> stored_snapshot(Database& db, const std::string& board_id,
                                                const std::string& page_id);
// Records of one page (or every page when `page_id` is empty) with seq > since, at most `limit`.
std::vector<pb::BoardOp> committed_ops(Database& db, const std::string& board_id,
                                       std::uint64_t since, std::size_t limit,
                                       const std::string& page_id);

std::optional<DbError> insert_board(Database& db, const BoardRow& row, std::int64_t now_ms);
std::optional<DbError> set_board_closed(Database& db, const std::string& board_id,
                                        std::optional<std::int64_t> closed_at);
std::optional<DbError> store_outcome(Database& db, const std::string& board_id,
                                     const std::string& op_id, const StoredOutcome& outcome);
// The history row, the new head and what the operation changes in the board's rows.
// `removed`: the objects a clear takes away (for a later restore).
std::optional<DbError> store_commit(Database& db, const BoardRow& board, const pb::BoardOp& record,
                                    const pb::PageSnapshot& removed, std::int64_t now_ms);
std::optional<DbError> store_snapshot(Database& db, const std::string& board_id,
                                      const pb::PageSnapshot& snapshot);

}  // namespace veltra::server
