/*
 * Reads and writes board state in the database: boards, pages, objects, the operation log,
 * outcomes per op id, clears and page snapshots. Row readers map columns by position into
 * BoardRow, PageRow and the other row types. store_commit is the write path for one committed
 * record. It sets head_seq and appends the record to board_ops, then applies its side effects to
 * objects, clears, pages and board settings in that order, stopping at the first error. Earlier
 * statements stay applied unless the caller wraps the call in a transaction.
 */
#include "boards/board_storage.hpp"

#include <algorithm>

#include "veltra/board/palette.hpp"

namespace veltra::server {
namespace {

using nlohmann::json;
using Kind = pb::Op::KindCase;

// board_of reads these columns by index 0 to 14, so the order here and there must change together.
// COALESCE turns a NULL current page into an empty string. The trailing space lets callers append
// a WHERE clause.
constexpr std::string_view board_columns =
    "SELECT id, class_session_id, kind, owner_id, head_seq, COALESCE(current_page_id, ''), "
    "writers, writers_auto, stage_uid, perm_version, visible, view_locked, closed_at, "
    "live_settings, options FROM boards ";

// A failed parse gives nullopt. Most callers then take a default message, so an unreadable blob
// reads as defaults rather than as an error.
template <class Message>
std::optional<Message> parsed(const std::string& bytes) {
    Message message;
    if (!message.ParseFromString(bytes)) return std::nullopt;
    return message;
}

template <class Message>
DbBlob blob_of(const Message& message) {
    return DbBlob{message.SerializeAsString()};
}

std::vector<std::string> text_list(const std::string& stored) {
    // Parsing with exceptions off turns malformed JSON into a non-array value, which yields an
    // empty list. Entries that are not strings are dropped, e.g. ["a",1,"b"] gives a and b.
    const auto parsed = json::parse(stored, nullptr, false);
    std::vector<std::string> items;
    if (!parsed.is_array()) return items;
    for (const auto& item : parsed) {
        if (item.is_string()) items.push_back(item.get<std::string>());
    }
    return items;
}

std::uint64_t unsigned_of(const Statement& row, int column) {
    // Reinterprets the stored signed integer; a negative value would come back as a very large
    // unsigned one.
    return static_cast<std::uint64_t>(row.integer(column));
}

DbValue seq_value(std::uint64_t seq) {
    // The reverse cast for binding; a seq above the signed 64-bit maximum would be stored as
    // negative.
    return static_cast<std::int64_t>(seq);
}

BoardRow board_of(Statement& row) {
    BoardRow board;
    board.id = row.text(0);
    board.session_id = row.text(1);
    board.facts.kind = row.text(2);
    board.facts.owner_id = row.text(3);
    board.facts.head_seq = unsigned_of(row, 4);
    board.current_page_id = row.text(5);
    board.facts.perm.writers = text_list(row.text(6));
    board.facts.perm.writers_auto = row.integer(7) != 0;
    board.facts.perm.stage = row.text(8);
    board.facts.perm.version = unsigned_of(row, 9);
    board.visible = row.integer(10) != 0;
    board.view_locked = row.integer(11) != 0;
    // A NULL closed_at means the board is open; facts.closed is derived from it, not stored
    // separately.
    if (!row.is_null(12)) board.closed_at = row.integer(12);
    board.facts.closed = board.closed_at.has_value();
    // Unreadable or empty setting blobs fall back to default messages.
    board.live = parsed<pb::HelloOk>(row.blob(13)).value_or(pb::HelloOk());
    board.options = parsed<pb::SetBoardOptions>(row.blob(14)).value_or(pb::SetBoardOptions());
    // Only workspace boards carry an owner uid in their permissions; other kinds leave it
    // untouched.
    if (board.facts.kind == "WORKSPACE") board.facts.perm.owner_uid = board.facts.owner_id;
    return board;
}

PageRow page_of(Statement& row) {
    PageRow page;
    page.page_id = row.text(0);
    page.idx = row.integer(1);
    page.deleted_seq = unsigned_of(row, 2);
    page.cleared_seq = unsigned_of(row, 3);
    // A NULL background leaves the optional empty.
    if (!row.is_null(4)) page.background = row.text(4);
    return page;
}

// Column order matches the indexes page_of reads.
constexpr std::string_view page_columns =
    "SELECT page_id, idx, deleted_seq, cleared_seq, background FROM board_pages ";

// Runs the statements in order and stops at the first error.
std::optional<DbError> run_all(
    Database& db, const std::vector<std::pair<std::string_view, std::vector<DbValue>>>& steps) {
    // Each step sees the effects of the earlier ones. On error the rest are skipped, but the ones
    // already run are not undone here.
    for (const auto& [sql, params] : steps) {
        if (auto error = db.run(sql, params)) return error;
    }
    return std::nullopt;
}

std::optional<DbError> store_object_changes(Database& db, const std::string& board_id,
                                            const pb::BoardOp& record) {
    const pb::Op& op = record.op();
    const auto seq = seq_value(record.seq());
    switch (op.kind_case()) {
        case Kind::kAddObject: {
            const auto& object = op.add_object().object();
            // The object's own uid wins; without one, the sender of the record becomes the owner.
            const std::string owner = object.uid().empty() ? record.uid() : object.uid();
            // INSERT OR REPLACE means re-adding an existing id moves it to this page and owner and
            // makes it live again with deleted_seq 0.
            return db.run(
                "INSERT OR REPLACE INTO board_objects (board_id, object_id, page_id, owner_id, "
                "deleted_seq) VALUES (?1, ?2, ?3, ?4, 0)",
                {board_id, object.id(), op.page_id(), owner});
        }
        case Kind::kDelete:
            // The deleted_seq = 0 guard keeps the first deletion seq of an already deleted object,
            // which a later restore matches against.
            return db.run(
                "UPDATE board_objects SET deleted_seq = ?3 WHERE board_id = ?1 AND object_id = ?2 "
                "AND deleted_seq = 0",
                {board_id, op.delete_().id(), seq});
        case Kind::kClearPage:
            // Each listed object is stamped with the clear's seq, so a restore can find exactly
            // these rows by that seq. Objects already deleted keep their earlier stamp and are not
            // brought back by restoring this clear.
            for (const auto& id : op.clear_page().object_ids()) {
                if (auto error = db.run("UPDATE board_objects SET deleted_seq = ?3 WHERE board_id "
                                        "= ?1 AND object_id = ?2 AND deleted_seq = 0",
                                        {board_id, id, seq})) {
                    return error;
                }
            }
            return std::nullopt;
        case Kind::kRestore:
            // Revives every object of the board whose deletion stamp equals the restored clear's
            // seq, on any page.
            return db.run(
                "UPDATE board_objects SET deleted_seq = 0 WHERE board_id = ?1 AND deleted_seq = ?2",
                {board_id, seq_value(op.restore().clear_seq())});
        default:
            return std::nullopt;
    }
}

std::optional<DbError> store_clear(Database& db, const std::string& board_id,
                                   const pb::BoardOp& record, const pb::PageSnapshot& removed,
                                   std::int64_t now_ms) {
    const pb::Op& op = record.op();
    const auto seq = seq_value(record.seq());
    if (op.has_restore()) {
        // A restore only marks the clear row with the restoring record's seq; the objects
        // themselves come back in store_object_changes.
        return db.run("UPDATE board_clears SET restored_seq = ?3 WHERE board_id = ?1 AND seq = ?2",
                      {board_id, seq_value(op.restore().clear_seq()), seq});
    }
    if (!op.has_clear_page()) return std::nullopt;
    const auto scope = op.clear_page().scope();
    // An unspecified scope counts as a whole-page clear. Only such a clear sets the page's
    // cleared_seq, which the header rules use to refuse object changes based on an older seq.
    const bool all = scope == pb::CLEAR_SCOPE_ALL || scope == pb::CLEAR_SCOPE_UNSPECIFIED;
    // The page id comes from the removed snapshot, not from the op. The snapshot is kept as a blob
    // so a restore can put its objects back.
    if (auto error =
            db.run("INSERT INTO board_clears (board_id, seq, page_id, cleared_at, removed) "
                   "VALUES (?1, ?2, ?3, ?4, ?5)",
                   {board_id, seq, removed.page_id(), now_ms, blob_of(removed)})) {
        return error;
    }
    if (!all) return std::nullopt;
    return db.run("UPDATE board_pages SET cleared_seq = ?3 WHERE board_id = ?1 AND page_id = ?2",
                  {board_id, removed.page_id(), seq});
}

std::optional<DbError> store_page_changes(Database& db, const BoardRow& board,
                                          const pb::BoardOp& record) {
    const pb::Op& op = record.op();
    const auto seq = seq_value(record.seq());
    const std::string& board_id = board.id;
    switch (op.kind_case()) {
        case Kind::kAddPage: {
            const auto& add = op.add_page();
            // Clamps the index to the live page count taken before the insert, so an index past
            // the end appends, e.g. 3 live pages and idx 10 give idx 3.
            const auto count = static_cast<std::int64_t>(live_page_count(db, board_id));
            const auto idx = std::min<std::int64_t>(add.idx(), count);
            // An unspecified background is stored as NULL rather than as a named background.
            const auto background =
                add.background() == pb::PAGE_BACKGROUND_UNSPECIFIED
                    ? DbValue(nullptr)
                    : DbValue(std::string(board::background_of(add.background())));
            // Pages at or after idx are shifted up before the insert, so no two live pages share
            // an index, e.g. live pages 0,1,2 and an insert at 1 leave the old ones at 0,2,3 and
            // the new one at 1. The current page is set only when the board has none, so the first
            // page added becomes current.
            return run_all(
                db, {{"UPDATE board_pages SET idx = idx + 1 WHERE board_id = ?1 AND idx >= ?2 "
                      "AND deleted_seq = 0",
                      {board_id, idx}},
                     {"INSERT INTO board_pages (board_id, page_id, idx, added_seq, background) "
                      "VALUES (?1, ?2, ?3, ?4, ?5)",
                      {board_id, add.page_id(), idx, seq, background}},
                     {"UPDATE boards SET current_page_id = ?2 WHERE id = ?1 AND "
                      "current_page_id IS NULL",
                      {board_id, add.page_id()}}});
        }
        case Kind::kDeletePage:
            // The page is marked deleted first, but its idx row remains, so the second statement's
            // subquery still finds it and shifts the live pages after it down by one. The third
            // runs only if the deleted page was current and picks the live page with the lowest
            // idx, or NULL when none is left.
            return run_all(
                db,
                {{"UPDATE board_pages SET deleted_seq = ?3 WHERE board_id = ?1 AND page_id = ?2",
                  {board_id, op.delete_page().page_id(), seq}},
                 {"UPDATE board_pages SET idx = idx - 1 WHERE board_id = ?1 AND deleted_seq = 0 "
                  "AND idx > (SELECT idx FROM board_pages WHERE board_id = ?1 AND page_id = ?2)",
                  {board_id, op.delete_page().page_id()}},
                 {"UPDATE boards SET current_page_id = (SELECT page_id FROM board_pages WHERE "
                  "board_id = ?1 AND deleted_seq = 0 ORDER BY idx LIMIT 1) "
                  "WHERE id = ?1 AND current_page_id = ?2",
                  {board_id, op.delete_page().page_id()}}});
        case Kind::kSetCurrentPage:
            // No check here that the page exists or is live.
            return db.run("UPDATE boards SET current_page_id = ?2 WHERE id = ?1",
                          {board_id, op.set_current_page().page_id()});
        case Kind::kSetPageBackground:
            return db.run(
                "UPDATE board_pages SET background = ?3 WHERE board_id = ?1 AND page_id = ?2",
                {board_id, op.page_id(),
                 std::string(board::background_of(op.set_page_background().background()))});
        default:
            return std::nullopt;
    }
}

std::string workspace_owner(Database& db, const std::string& workspace_id) {
    // An id that is not a workspace board gives an empty owner.
    return first_row(db, "SELECT owner_id FROM boards WHERE id = ?1 AND kind = 'WORKSPACE'",
                     {workspace_id}, [](Statement& row) { return row.text(0); })
        .value_or("");
}

pb::Showcase showcase_of(Database& db, const pb::BoardOp& record) {
    const auto& set = record.op().set_showcase();
    pb::Showcase showcase;
    showcase.set_workspace_id(set.workspace_id());
    showcase.set_page_id(set.page_id());
    // The owner is looked up once, at commit time, and stored with the showcase.
    showcase.set_owner_uid(workspace_owner(db, set.workspace_id()));
    showcase.set_show_name(set.show_name());
    showcase.set_owner_locked(set.owner_locked());
    showcase.set_by_uid(record.uid());
    return showcase;
}

// A screen share is shown through its screen board; no source at all is the shared board.
pb::StageSource stage_of(const std::string& board_id, const pb::BoardOp& record) {
    const auto& set = record.op().set_stage_source();
    pb::StageSource stage;
    // With a share id, the screen board and share fields are used and the body's board_id is
    // ignored.
    if (!set.share_id().empty()) {
        stage.set_board_id(set.screen_board_id());
        stage.set_share_id(set.share_id());
        stage.set_share_uid(set.share_uid());
    } else {
        // An empty board id means this board.
        stage.set_board_id(set.board_id().empty() ? board_id : set.board_id());
    }
    stage.set_by_uid(record.uid());
    stage.set_seq(record.seq());
    return stage;
}

void replace_playback(pb::HelloOk& live, const pb::BoardOp& record) {
    const auto& set = record.op().set_playback();
    auto& playbacks = *live.mutable_playbacks();
    // An existing entry for the same tab board is updated in place; otherwise one is appended, so
    // repeated playback changes never add a second entry for a board.
    const auto found =
        std::find_if(playbacks.begin(), playbacks.end(),
                     [&](const pb::TabPlayback& tab) { return tab.board_id() == set.board_id(); });
    pb::TabPlayback& tab = found != playbacks.end() ? *found : *live.add_playbacks();
    tab.set_board_id(set.board_id());
    tab.set_state(set.state());
    tab.set_position_ms(set.position_ms());
    *tab.mutable_at() = set.has_at() ? set.at() : record.server_ts();
    tab.set_seq(record.seq());
}

// The showcase, stage and playbacks of `board` after `record`, when the record changes them.
std::optional<pb::HelloOk> live_settings_after(Database& db, const BoardRow& board,
                                               const pb::BoardOp& record) {
    const pb::Op& op = record.op();
    // Works on a copy of the settings read with the board row, so the new value is the old one
    // plus this record's change.
    pb::HelloOk live = board.live;
    switch (op.kind_case()) {
        case Kind::kSetShowcase:
            // An empty workspace id takes the showcase down.
            if (op.set_showcase().workspace_id().empty()) {
                live.clear_showcase();
            } else {
                *live.mutable_showcase() = showcase_of(db, record);
            }
            return live;
        case Kind::kSetStageSource:
            *live.mutable_stage() = stage_of(board.id, record);
            return live;
        case Kind::kSetStageFrame:
            // A frame with no stage set is dropped: nullopt means nothing is written.
            if (!live.has_stage()) return std::nullopt;
            *live.mutable_stage()->mutable_frame() = op.set_stage_frame().frame();
            return live;
        case Kind::kSetPlayback:
            replace_playback(live, record);
            return live;
        default:
            return std::nullopt;
    }
}

std::optional<DbError> store_settings(Database& db, const BoardRow& board,
                                      const pb::BoardOp& record) {
    if (record.op().has_set_board_options()) {
        pb::SetBoardOptions options = board.options;
        options.MergeFrom(record.op().set_board_options());  // absent fields stay as they were
        return db.run("UPDATE boards SET options = ?2 WHERE id = ?1", {board.id, blob_of(options)});
    }
    // nullopt means the record does not touch live settings, so the row is left as is.
    if (auto live = live_settings_after(db, board, record)) {
        return db.run("UPDATE boards SET live_settings = ?2 WHERE id = ?1",
                      {board.id, blob_of(*live)});
    }
    return std::nullopt;
}

std::optional<DbError> store_board_changes(Database& db, const BoardRow& board,
                                           const pb::BoardOp& record) {
    const pb::Op& op = record.op();
    switch (op.kind_case()) {
        case Kind::kSetPermission: {
            const auto& set = op.set_permission();
            const std::vector<std::string> writers(set.writers().begin(), set.writers().end());
            // True when the board has a stage user and the new writer list no longer names them;
            // the same statement then empties stage_uid.
            const bool stage_left =
                !board.facts.perm.stage.empty() &&
                std::find(writers.begin(), writers.end(), board.facts.perm.stage) == writers.end();
            // perm_version is incremented on every permission change, even when the writer list is
            // unchanged.
            return db.run(
                "UPDATE boards SET writers = ?2, writers_auto = ?3, perm_version = perm_version + "
                "1, "
                "stage_uid = CASE WHEN ?4 THEN '' ELSE stage_uid END WHERE id = ?1",
                {board.id, json(writers).dump(), std::int64_t{set.writers_auto() ? 1 : 0},
                 std::int64_t{stage_left ? 1 : 0}});
        }
        case Kind::kSetBoardVisible:
            return db.run("UPDATE boards SET visible = ?2 WHERE id = ?1",
                          {board.id, std::int64_t{op.set_board_visible().visible() ? 1 : 0}});
        case Kind::kSetViewLock:
            return db.run("UPDATE boards SET view_locked = ?2 WHERE id = ?1",
                          {board.id, std::int64_t{op.set_view_lock().locked() ? 1 : 0}});
        default:
            // Any other kind goes to the settings writers, which write nothing for kinds they do
            // not handle.
            return store_settings(db, board, record);
    }
}

}  // namespace

std::optional<BoardRow> find_board(Database& db, const std::string& board_id) {
    // The WHERE clause is appended after the shared column list.
    return first_row(db, std::string(board_columns) + "WHERE id = ?1", {board_id}, board_of);
}

std::optional<std::string> find_board_id(Database& db, const std::string& session_id,
                                         const std::string& kind, const std::string& owner_id) {
    // Only the first matching row is returned if several boards match.
    return first_row(db,
                     "SELECT id FROM boards WHERE class_session_id = ?1 AND kind = ?2 AND "
                     "owner_id = ?3",
                     {session_id, kind, owner_id}, [](Statement& row) { return row.text(0); });
}

pb::SubjectFamily lesson_math_family(Database& db, const std::string& board_id) {
    // The family comes from the CLASS board of the same session, not from the board itself. With
    // no such board or unreadable options it falls back to unspecified.
    return first_row(db,
                     "SELECT lesson.options FROM boards b JOIN boards lesson ON "
                     "lesson.class_session_id = b.class_session_id AND lesson.kind = 'CLASS' "
                     "WHERE b.id = ?1",
                     {board_id},
                     [](Statement& row) {
                         return parsed<pb::SetBoardOptions>(row.blob(0))
                             .value_or(pb::SetBoardOptions())
                             .math_family();
                     })
        .value_or(pb::SUBJECT_FAMILY_UNSPECIFIED);
}

std::vector<std::string> board_ids_of_session(Database& db, const std::string& session_id) {
    std::vector<std::string> ids;
    for_each_row(db, "SELECT id FROM boards WHERE class_session_id = ?1", {session_id},
                 [&](Statement& row) { ids.push_back(row.text(0)); });
    return ids;
}

std::vector<PageRow> live_and_deleted_pages(Database& db, const std::string& board_id) {
    std::vector<PageRow> pages;
    for_each_row(
        db,
        std::string(page_columns) + "WHERE board_id = ?1 ORDER BY deleted_seq != 0, idx, added_seq",
        {board_id}, [&](Statement& row) { pages.push_back(page_of(row)); });
    return pages;
}

std::optional<PageRow> find_page(Database& db, const std::string& board_id,
                                 const std::string& page_id) {
    return first_row(db, std::string(page_columns) + "WHERE board_id = ?1 AND page_id = ?2",
                     {board_id, page_id}, page_of);
}

std::size_t live_page_count(Database& db, const std::string& board_id) {
    // Counts live pages only; an unknown board gives 0.
    return first_row(db, "SELECT COUNT(*) FROM board_pages WHERE board_id = ?1 AND deleted_seq = 0",
                     {board_id},
                     [](Statement& row) { return static_cast<std::size_t>(row.integer(0)); })
        .value_or(0);
}

std::optional<ObjectRow> find_object(Database& db, const std::string& board_id,
                                     const std::string& object_id) {
    // Deleted objects are returned too; deleted_seq tells them apart, with 0 meaning live.
    return first_row(db,
                     "SELECT page_id, owner_id, deleted_seq FROM board_objects WHERE board_id = ?1 "
                     "AND object_id = ?2",
                     {board_id, object_id}, [](Statement& row) {
                         return ObjectRow{row.text(0), row.text(1), unsigned_of(row, 2)};
                     });
}

std::map<std::string, std::string, std::less<>> page_owners(Database& db,
                                                            const std::string& board_id,
                                                            const std::string& page_id) {
    std::map<std::string, std::string, std::less<>> owners;
    // Deleted objects are included. emplace keeps the first row if an object id repeats.
    for_each_row(
        db, "SELECT object_id, owner_id FROM board_objects WHERE board_id = ?1 AND page_id = ?2",
        {board_id, page_id}, [&](Statement& row) { owners.emplace(row.text(0), row.text(1)); });
    return owners;
}

std::optional<StoredOutcome> find_outcome(Database& db, const std::string& board_id,
                                          const std::string& op_id) {
    return first_row(
        db, "SELECT seq, reason, changed FROM board_op_ids WHERE board_id = ?1 AND op_id = ?2",
        {board_id, op_id}, [](Statement& row) {
            // The reason is cast back from the integer store_outcome wrote; changed is stored as 1
            // or 0.
            return StoredOutcome{unsigned_of(row, 0), static_cast<pb::RejectReason>(row.integer(1)),
                                 row.integer(2) != 0};
        });
}

std::optional<pb::BoardOp> committed_op(Database& db, const std::string& board_id,
                                        std::uint64_t seq) {
    const auto bytes =
        first_row(db, "SELECT record FROM board_ops WHERE board_id = ?1 AND seq = ?2",
                  {board_id, seq_value(seq)}, [](Statement& row) { return row.blob(0); });
    // A missing row and an unreadable record both give nullopt.
    return bytes ? parsed<pb::BoardOp>(*bytes) : std::nullopt;
}

std::optional<ClearRow> find_clear(Database& db, const std::string& board_id, std::uint64_t seq) {
    return first_row(db,
                     "SELECT page_id, cleared_at, restored_seq, removed FROM board_clears WHERE "
                     "board_id = ?1 AND seq = ?2",
                     {board_id, seq_value(seq)}, [](Statement& row) {
                         // An unreadable removed blob gives an empty snapshot, so a restore of
                         // that clear re-adds nothing.
                         return ClearRow{
                             row.text(0), row.integer(1), unsigned_of(row, 2),
                             parsed<pb::PageSnapshot>(row.blob(3)).value_or(pb::PageSnapshot())};
                     });
}

std::optional<pb::PageSnapshot> stored_snapshot(Database& db, const std::string& board_id,
                                                const std::string& page_id) {
    const auto bytes =
        first_row(db, "SELECT snapshot FROM board_snapshots WHERE board_id = ?1 AND page_id = ?2",
                  {board_id, page_id}, [](Statement& row) { return row.blob(0); });
    return bytes ? parsed<pb::PageSnapshot>(*bytes) : std::nullopt;
}

std::vector<pb::BoardOp> committed_ops(Database& db, const std::string& board_id,
                                       std::uint64_t since, std::size_t limit,
                                       const std::string& page_id) {
    std::vector<pb::BoardOp> records;
    // The page filter binds as ?4, so ?3 stays the limit whether or not a page is given, and
    // parameters are pushed in their numbered order.
    const std::string sql =
        std::string("SELECT record FROM board_ops WHERE board_id = ?1 AND seq > ?2 ") +
        (page_id.empty() ? "" : "AND page_id = ?4 ") + "ORDER BY seq LIMIT ?3";
    std::vector<DbValue> params{board_id, seq_value(since), static_cast<std::int64_t>(limit)};
    if (!page_id.empty()) params.emplace_back(page_id);
    for_each_row(db, sql, params, [&](Statement& row) {
        // Unreadable records are skipped, so fewer than limit can come back even when more rows
        // exist.
        if (auto record = parsed<pb::BoardOp>(row.blob(0))) records.push_back(std::move(*record));
    });
    return records;
}

std::optional<DbError> insert_board(Database& db, const BoardRow& row, std::int64_t now_ms) {
    // Only these five columns are written; the rest take the table's defaults.
    return db.run(
        "INSERT INTO boards (id, class_session_id, kind, owner_id, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5)",
        {row.id, row.session_id, row.facts.kind, row.facts.owner_id, now_ms});
}

std::optional<DbError> set_board_closed(Database& db, const std::string& board_id,
                                        std::optional<std::int64_t> closed_at) {
    // nullopt reopens the board by storing NULL.
    return db.run("UPDATE boards SET closed_at = ?2 WHERE id = ?1",
                  {board_id, closed_at ? DbValue(*closed_at) : DbValue(nullptr)});
}

std::optional<DbError> store_outcome(Database& db, const std::string& board_id,
                                     const std::string& op_id, const StoredOutcome& outcome) {
    return db.run(
        "INSERT INTO board_op_ids (board_id, op_id, seq, reason, changed) "
        "VALUES (?1, ?2, ?3, ?4, ?5)",
        {board_id, op_id, seq_value(outcome.seq), static_cast<std::int64_t>(outcome.reason),
         std::int64_t{outcome.changed ? 1 : 0}});
}

std::optional<DbError> store_commit(Database& db, const BoardRow& board, const pb::BoardOp& record,
                                    const pb::PageSnapshot& removed, std::int64_t now_ms) {
    // head_seq is set to the record's seq before the record is logged. history_page_of files
    // board-level kinds under an empty page id.
    if (auto error = run_all(
            db,
            {{"UPDATE boards SET head_seq = ?2 WHERE id = ?1", {board.id, seq_value(record.seq())}},
             {"INSERT INTO board_ops (board_id, seq, page_id, record) VALUES (?1, ?2, ?3, ?4)",
              {board.id, seq_value(record.seq()), history_page_of(record.op()),
               blob_of(record)}}})) {
        return error;
    }
    // Every step runs for every record, and each writes only for the kinds it handles. A ClearPage
    // thus touches both objects and clears, and removed is used only by store_clear.
    if (auto error = store_object_changes(db, board.id, record)) return error;
    if (auto error = store_clear(db, board.id, record, removed, now_ms)) return error;
    if (auto error = store_page_changes(db, board, record)) return error;
    return store_board_changes(db, board, record);
}

std::optional<DbError> store_snapshot(Database& db, const std::string& board_id,
                                      const pb::PageSnapshot& snapshot) {
    // INSERT OR REPLACE keeps one snapshot per page; the last one written wins whatever its seq.
    return db.run(
        "INSERT OR REPLACE INTO board_snapshots (board_id, page_id, seq, snapshot) "
        "VALUES (?1, ?2, ?3, ?4)",
        {board_id, snapshot.page_id(), seq_value(snapshot.seq()), blob_of(snapshot)});
}

}  // namespace veltra::server
