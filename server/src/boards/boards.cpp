/*
 * Decides, orders and stores the operations sent to class boards and student workspaces, and
 * serves board state for joins, history and JSON views. Each submission goes onto the commits_
 * queue. commit_batch takes a batch under mutex_ in one transaction, with one savepoint per
 * operation. In submit_locked a repeated op id gets its stored answer back; otherwise decide runs
 * the checks, canonicalize fills in what the server chooses, and commit writes the record at
 * head_seq + 1 and folds it into the page cache. Outcomes go back to the waiting senders and
 * committed records to listener_. Page snapshots and WAL checkpoints run on a separate
 * housekeeping connection.
 */
#include "boards/boards.hpp"

#include <algorithm>
#include <future>
#include <limits>

#include "accounts/accounts.hpp"
#include "boards/board_model.hpp"
#include "boards/board_storage.hpp"
#include "schedule/class_sessions.hpp"
#include "schedule/school_time.hpp"
#include "veltra/board/apply.hpp"
#include "veltra/board/constants.hpp"
#include "veltra/board/int_xf.hpp"
#include "veltra/board/math_check.hpp"
#include "veltra/board/props_codec.hpp"
#include "veltra/board/text_runs.hpp"
#include "veltra/board/wire/proto_convert.hpp"

namespace veltra::server {
namespace {

using nlohmann::json;
using Kind = pb::Op::KindCase;
using Verdict = std::optional<pb::RejectReason>;

// Linear search; the lists here are writers, authors and staff of one session.
bool contains(const std::vector<std::string>& items, const std::string& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

// True only while a removal row for this session and account has no readmission time; no row, or a
// failed query, counts as not removed.
bool removed_from_class(Database& db, const std::string& session_id,
                        const std::string& account_id) {
    return first_row(db,
                     "SELECT 1 FROM removals WHERE class_session_id = ?1 AND account_id = ?2 AND "
                     "readmitted_at IS NULL",
                     {session_id, account_id}, [](Statement&) { return true; })
        .value_or(false);
}

// What the checks of one operation look at.
struct Context {
    // The connection of the running batch, so every check sees the rows earlier operations of the
    // same batch wrote.
    Database& db;
    const BoardRow& board;
    const Sender& sender;
    std::int64_t now_ms;
    // Taken from target_page_of even for operations that act on no page.
    std::string page_id;           // the page the operation acts on
    // Points into the page cache entry; null when the page has no row, so object checks then skip
    // model-based tests such as the pin.
    const board::PageState* page;  // its model, when the page exists
};

// Staff skip the ownership, page and write-permission tests below, but not the size, closed-board
// or server-only tests.
bool is_staff(const Context& context) {
    return context.sender.role == BoardRole::staff;
}

// The order matters: size and closed board come first, so even staff cannot write a closed board
// or send an oversized op.
Verdict check_sender(const Context& context, const pb::Op& op, std::size_t encoded_bytes) {
    if (encoded_bytes > board::op_max_bytes) return pb::REJECT_REASON_OP_TOO_LARGE;
    if (context.board.facts.closed) return pb::REJECT_REASON_BOARD_CLOSED;
    if (is_server_only(op)) return pb::REJECT_REASON_NO_PERMISSION;
    if (is_staff(context)) return std::nullopt;
    // A kind this server does not know (a newer client's) cannot be checked: only staff, whose
    // operations need no check, may pass one on. An operation of no kind at all does nothing.
    if (op.kind_case() == Kind::KIND_NOT_SET) {
        // A protobuf with no kind set but unknown fields came from a newer schema; a truly empty
        // one is refused as unspecified rather than for permission.
        return op.GetReflection()->GetUnknownFields(op).empty() ? pb::REJECT_REASON_UNSPECIFIED
                                                                : pb::REJECT_REASON_NO_PERMISSION;
    }
    // Past this point the sender is a student or a workspace owner.
    if (is_staff_only(op)) return pb::REJECT_REASON_NO_PERMISSION;
    // Sent out of the class: nothing is written until readmission, also from a connection
    // opened before.
    if (removed_from_class(context.db, context.board.session_id, context.sender.uid)) {
        return pb::REJECT_REASON_NO_PERMISSION;
    }
    // may_write also refuses a closed board, though that case already returned above.
    if (!may_write(context.board.facts, context.sender.uid, context.sender.role)) {
        return pb::REJECT_REASON_NO_PERMISSION;
    }
    // Page management on a workspace is left to its owner; a student on a class board never passes
    // this.
    if (manages_pages(op) && context.sender.role != BoardRole::owner) {
        return pb::REJECT_REASON_NO_PERMISSION;
    }
    return std::nullopt;
}

// Commands that act on what the sender saw are refused once they are older than their window:
// the sender has already taken them back.
Verdict check_timing(const Context& context, const pb::Op& op) {
    // A zero sent_ms means the client gave no send time, so no age can be measured and nothing is
    // stale.
    if (op.sent_ms() == 0) return std::nullopt;
    // The send time is moved onto the server clock with the sender's offset. Example: now 10 000,
    // sent_ms 9 000, offset 200 gives age 10 000 − 9 200 = 800 ms.
    const std::int64_t age =
        context.now_ms - (static_cast<std::int64_t>(op.sent_ms()) + context.sender.clock_offset_ms);
    if (op.has_set_permission() && age > Boards::permission_stale_ms)
        return pb::REJECT_REASON_STALE;
    if (op.has_clear_page() && age > Boards::clear_stale_ms) return pb::REJECT_REASON_STALE;
    return std::nullopt;
}

// Page-level checks run before the kind-specific ones, so an unknown or deleted page wins over any
// object fault.
Verdict check_page(const Context& context, const pb::Op& op) {
    if (!acts_on_page(op)) return std::nullopt;
    const std::string page_id = target_page_of(op);
    const auto page = find_page(context.db, context.board.id, page_id);
    // find_page also returns deleted pages; a nonzero deleted_seq makes them unknown here.
    if (!page || page->deleted_seq != 0) return pb::REJECT_REASON_UNKNOWN_PAGE;
    if (!changes_objects(op)) return std::nullopt;
    const auto& current = context.board.current_page_id;
    // On a class board a student may only draw on the page the teacher has current; with no
    // current page set any live page is allowed.
    if (context.sender.role == BoardRole::student && context.board.facts.kind == "CLASS" &&
        !current.empty() && current != page_id) {
        return pb::REJECT_REASON_WRONG_PAGE;
    }
    // The sender built the op on a page state older than the last clear. Example: base_seq 40 and
    // cleared_seq 42 give PAGE_CHANGED, while base_seq 42 passes.
    if (op.base_seq() < page->cleared_seq) return pb::REJECT_REASON_PAGE_CHANGED;
    return std::nullopt;
}

// Looks only in the cached page model, which holds live objects; null when the page was not
// cached.
const board::BObject* live_object(const Context& context, const std::string& id) {
    if (context.page == nullptr) return nullptr;
    const auto found = context.page->objects.find(id);
    return found == context.page->objects.end() ? nullptr : &found->second;
}

// An existing object of the page the sender may change: a student only its own and unpinned.
Verdict check_object(const Context& context, const pb::Op& op, const std::string& id,
                     bool deleted_is_ok) {
    // The object row is read from the database, so it also knows deleted objects and their owners.
    const auto row = find_object(context.db, context.board.id, id);
    // An id that exists on another page is treated as unknown on this one.
    if (!row || row->page_id != target_page_of(op)) return pb::REJECT_REASON_UNKNOWN_OBJECT;
    if (row->deleted_seq != 0) {
        // deleted_is_ok lets a Delete of an already deleted object pass as a no-op; the other
        // kinds are refused.
        return deleted_is_ok ? std::nullopt : Verdict(pb::REJECT_REASON_OBJECT_DELETED);
    }
    if (is_staff(context)) return std::nullopt;
    const auto* object = live_object(context, id);
    // Without a cached model the pin cannot be read and the object counts as unpinned.
    const bool pinned = object != nullptr && object->props.locked.value_or(false);
    if (row->owner_id != context.sender.uid || pinned) return pb::REJECT_REASON_NO_PERMISSION;
    return std::nullopt;
}

// Runs the shared formula validator on the wire form of the properties; any fault other than ok
// becomes MATH_INVALID.
Verdict check_formulas(const board::WireProps& props) {
    return board::check_math(props) == board::MathFault::ok
               ? std::nullopt
               : Verdict(pb::REJECT_REASON_MATH_INVALID);
}

// Values that no client draws: text past its length, and the highlighter's yellow on anything
// but a highlight.
Verdict check_values(const pb::ObjectProps& props, board::ObjectType type) {
    // Text length is counted in UTF-16 units, the same unit text_max is compared against.
    if (props.has_text() && board::utf16_length(props.text()) > board::text_max) {
        return pb::REJECT_REASON_OP_TOO_LARGE;
    }
    if (props.has_color() && props.color() == "yellow" && type != board::ObjectType::highlight) {
        return pb::REJECT_REASON_UNSPECIFIED;
    }
    return std::nullopt;
}

// Runs for staff as well; only the staff-props test depends on the role.
Verdict check_add_object(const Context& context, const pb::Op& op) {
    const auto& object = op.add_object().object();
    // An empty id could not be found again by later operations.
    if (object.id().empty()) return pb::REJECT_REASON_UNSPECIFIED;
    if (!is_staff(context) && has_staff_props(object.props())) {
        return pb::REJECT_REASON_NO_PERMISSION;
    }
    // An id names one object for the life of the board, deleted or not, whoever sends it: a
    // second AddObject would silently replace what others drew or bring back what was erased.
    if (const auto existing = find_object(context.db, context.board.id, object.id())) {
        // The two answers tell the sender whether the id belongs to an erased object or to a live
        // one.
        return existing->deleted_seq != 0 ? pb::REJECT_REASON_OBJECT_DELETED
                                          : pb::REJECT_REASON_NO_PERMISSION;
    }
    // The proto's numeric type is cast straight to board::ObjectType for the highlight test.
    if (auto verdict =
            check_values(object.props(), static_cast<board::ObjectType>(object.type()))) {
        return verdict;
    }
    // Formulas are checked on the object's properties as sent, since there is no stored object to
    // merge with.
    return check_formulas(board::from_proto(object.props()));
}

// Ownership and existence come first, through check_object with deleted objects refused.
Verdict check_set_props(const Context& context, const pb::Op& op) {
    const auto& set = op.set_props();
    if (auto verdict = check_object(context, op, set.id(), false)) return verdict;
    if (!is_staff(context) && has_staff_props(set.props())) {
        return pb::REJECT_REASON_NO_PERMISSION;
    }
    const auto* stored = live_object(context, set.id());
    // Without a cached model there is no stored type or properties to merge, so value and formula
    // checks are skipped.
    if (stored == nullptr) return std::nullopt;
    if (auto verdict = check_values(set.props(), stored->type)) return verdict;
    // The formula check runs on the object as it would look after the merge, so a partial update
    // cannot leave an invalid formula behind.
    const auto merged =
        board::set_props_result(*stored, board::from_proto(set.props()), board::PropsMode::merge);
    return check_formulas(board::to_wire_props(merged));
}

Verdict check_transform(const Context& context, const pb::Op& op) {
    const auto& transform = op.transform_objects();
    const auto& ids = transform.ids();
    // The id count is capped before any per-id database lookup.
    if (static_cast<std::size_t>(ids.size()) > board::xf_max_ids)
        return pb::REJECT_REASON_OP_TOO_LARGE;
    // Out of range, every client skips it: it would only take a seq and a broadcast.
    const board::IntXf xf{.a = transform.a(),
                          .b = transform.b(),
                          .c = transform.c(),
                          .d = transform.d(),
                          .e = transform.e(),
                          .f = transform.f(),
                          .rot = transform.rotation(),
                          .scale = transform.scale()};
    // Refused even for staff, since no client would apply it.
    if (!board::xf_valid(xf)) return pb::REJECT_REASON_UNSPECIFIED;
    if (is_staff(context)) return std::nullopt;
    // Students need to own every live object they move; one foreign object refuses the whole
    // transform.
    for (const auto& id : ids) {
        const auto row = find_object(context.db, context.board.id, id);
        // Deleted and unknown ids are skipped by the transform itself.
        if (row && row->deleted_seq == 0 && row->owner_id != context.sender.uid) {
            return pb::REJECT_REASON_NO_PERMISSION;
        }
    }
    return std::nullopt;
}

Verdict check_add_page(const Context& context, const pb::Op& op) {
    const auto& add = op.add_page();
    // find_page also finds deleted pages, so a page id can never be used twice on a board.
    if (add.page_id().empty() || find_page(context.db, context.board.id, add.page_id())) {
        return pb::REJECT_REASON_UNSPECIFIED;
    }
    if (has_server_page_fields(add)) return pb::REJECT_REASON_NO_PERMISSION;
    // Only live pages count against page_max; deleted pages keep their rows but free a slot.
    if (live_page_count(context.db, context.board.id) >= board::page_max) {
        return pb::REJECT_REASON_PAGE_LIMIT;
    }
    return std::nullopt;
}

// Used for DeletePage and SetCurrentPage, which name their page directly.
Verdict check_live_page(const Context& context, const std::string& page_id) {
    const auto page = find_page(context.db, context.board.id, page_id);
    if (!page || page->deleted_seq != 0) return pb::REJECT_REASON_UNKNOWN_PAGE;
    return std::nullopt;
}

Verdict check_delete_page(const Context& context, const pb::Op& op) {
    if (auto verdict = check_live_page(context, op.delete_page().page_id())) return verdict;
    // A board always keeps at least one live page: with exactly one, deleting it is refused.
    if (live_page_count(context.db, context.board.id) <= 1) return pb::REJECT_REASON_PAGE_LIMIT;
    return std::nullopt;
}

Verdict check_restore(const Context& context, const pb::Op& op) {
    // The clear is identified by the seq of the record that made it.
    const auto clear = find_clear(context.db, context.board.id, op.restore().clear_seq());
    // The restore must name a clear on its own page, not yet restored, and within undo_window_ms
    // of when the clear was made; all failures share UNDO_EXPIRED.
    if (!clear || clear->page_id != target_page_of(op) || clear->restored_seq != 0 ||
        context.now_ms - clear->cleared_at > Boards::undo_window_ms) {
        return pb::REJECT_REASON_UNDO_EXPIRED;
    }
    return std::nullopt;
}

// Each case passes to a check the id field of its own kind.
Verdict check_kind(const Context& context, const pb::Op& op) {
    switch (op.kind_case()) {
        case Kind::kAddObject:
            return check_add_object(context, op);
        case Kind::kSetProps:
            return check_set_props(context, op);
        case Kind::kDelete:
            return check_object(context, op, op.delete_().id(), true);
        case Kind::kReorder:
            return check_object(context, op, op.reorder().id(), false);
        case Kind::kTextLock:
            return check_object(context, op, op.text_lock().id(), false);
        case Kind::kTransformObjects:
            return check_transform(context, op);
        case Kind::kAddPage:
            return check_add_page(context, op);
        case Kind::kDeletePage:
            return check_delete_page(context, op);
        case Kind::kSetCurrentPage:
            return check_live_page(context, op.set_current_page().page_id());
        case Kind::kRestore:
            return check_restore(context, op);
        // Kinds with no entry here need nothing beyond the sender, timing and page checks.
        default:
            return std::nullopt;
    }
}

// The first failing check decides the reason; later checks are not run.
Verdict decide(const Context& context, const pb::Op& op, std::size_t encoded_bytes) {
    // An op with no id is refused and, since reject stores nothing for an empty id, it is never
    // remembered.
    if (op.op_id().empty()) return pb::REJECT_REASON_UNSPECIFIED;
    if (auto verdict = check_sender(context, op, encoded_bytes)) return verdict;
    if (auto verdict = check_timing(context, op)) return verdict;
    if (auto verdict = check_page(context, op)) return verdict;
    return check_kind(context, op);
}

// How many live objects of a page hold each z key.
using ZKeys = std::map<std::string, std::size_t, std::less<>>;

// A z key no other live object of the page holds: colliding keys get a numbered suffix, which
// keeps the new object just above the one it collided with.
std::string free_z_key(const board::PageState& page, const ZKeys& keys, const std::string& key,
                       const std::string& id) {
    // When the object itself already holds a key, that holding is not counted against it.
    const auto self = page.objects.find(id);
    const auto others_holding = [&](const std::string& candidate) {
        const auto found = keys.find(candidate);
        std::size_t holders = found == keys.end() ? 0 : found->second;
        // Subtracts the object's own holding only when the candidate is its current key.
        if (self != page.objects.end() && self->second.z_key == candidate && holders > 0) --holders;
        return holders;
    };
    std::string candidate = key;
    // Tries key, then key.1, key.2 and so on. Example: with "m" held once by another object and
    // "m.1" free, the result is "m.1".
    for (int n = 1; others_holding(candidate) > 0; ++n) candidate = key + "." + std::to_string(n);
    return candidate;
}

// Rebuilds the counts from scratch; used after loading a page and after folds that change many
// objects at once.
void index_z_keys(const board::PageState& page, ZKeys& keys) {
    keys.clear();
    for (const auto& [id, object] : page.objects) ++keys[object.z_key];
}

// Adjusts the count for one object's current key; an object missing from the page, such as one not
// yet added or already removed, changes nothing.
void count_z_key(const board::PageState& page, ZKeys& keys, const std::string& id, bool added) {
    const auto found = page.objects.find(id);
    if (found == page.objects.end()) return;
    const auto key = keys.find(found->second.z_key);
    if (added) {
        // A key is counted even when it had no entry before; the lookup above is used only when
        // decrementing.
        ++keys[found->second.z_key];
    } else if (key != keys.end() && --key->second == 0) {
        // Keys that reach zero are erased, so every key in the map has at least one holder.
        keys.erase(key);
    }
}

// The one object whose z key an operation may change, when it touches one alone.
const std::string* keyed_object(const pb::Op& op) {
    if (op.has_add_object()) return &op.add_object().object().id();
    if (op.has_delete_()) return &op.delete_().id();
    if (op.has_reorder()) return &op.reorder().id();
    return nullptr;
}

// Folds a record into a page and keeps the page's z keys counted.
void fold_indexed(board::PageState& page, ZKeys& keys, const pb::BoardOp& record,
                  const pb::PageSnapshot* restored) {
    // The object's old key is uncounted before the fold and its new key counted after, so an add,
    // delete or reorder moves one count.
    const std::string* id = keyed_object(record.op());
    if (id != nullptr) count_z_key(page, keys, *id, false);
    fold_record(page, record, restored);
    if (id != nullptr) {
        count_z_key(page, keys, *id, true);
    } else if (record.op().has_clear_page() || record.op().has_restore()) {
        index_z_keys(page, keys);
    }
}

// Every account enrolled in the session's subject with a role other than STUDENT.
std::vector<std::string> staff_of_session(Database& db, const std::string& session_id) {
    std::vector<std::string> staff;
    for_each_row(db,
                 "SELECT e.account_id FROM enrolments e JOIN class_sessions cs ON cs.subject_id = "
                 "e.subject_id WHERE cs.id = ?1 AND e.role != 'STUDENT'",
                 {session_id}, [&](Statement& row) { staff.push_back(row.text(0)); });
    return staff;
}

// The objects a clear removes at commit, bottom first.
std::vector<std::string> cleared_ids(const Context& context, const pb::ClearPage& clear) {
    std::vector<std::string> ids;
    if (context.page == nullptr) return ids;
    // Objects with no owner row get an empty owner.
    const auto owners = page_owners(context.db, context.board.id, context.page_id);
    const std::vector<std::string> authors(clear.authors().begin(), clear.authors().end());
    const auto staff = staff_of_session(context.db, context.board.session_id);
    for (const board::BObject* object : board::ordered(*context.page)) {
        const auto found = owners.find(object->id);
        const std::string owner = found == owners.end() ? std::string() : found->second;
        // STUDENTS takes every object whose owner is not staff, including objects with an empty
        // owner; AUTHORS takes those owned by a listed author; any other scope takes everything.
        const bool taken = clear.scope() == pb::CLEAR_SCOPE_STUDENTS  ? !contains(staff, owner)
                           : clear.scope() == pb::CLEAR_SCOPE_AUTHORS ? contains(authors, owner)
                                                                      : true;
        if (taken) ids.push_back(object->id);
    }
    return ids;
}

// Applies additions, then removals, to the current writers. Example: writers [a, b], add [c, a],
// remove [b] give [a, c]. A uid in both lists ends up removed.
std::vector<std::string> applied_writers(const board::Perm& perm, const pb::SetPermission& set) {
    std::vector<std::string> writers = perm.writers;
    for (const auto& uid : set.add()) {
        if (!contains(writers, uid)) writers.push_back(uid);
    }
    std::erase_if(writers, [&](const std::string& uid) {
        return std::find(set.remove().begin(), set.remove().end(), uid) != set.remove().end();
    });
    return writers;
}

// Fills what the server decides into the operation; true when that changed it.
bool canonicalize(const Context& context, const ZKeys* z_keys, pb::Op& op) {
    // The serialized form before any edits; the result compares it with the form after, so even a
    // no-op edit reports unchanged.
    const std::string before = op.SerializeAsString();
    if (op.has_add_object()) {
        auto& object = *op.mutable_add_object()->mutable_object();
        // Only staff may name the author uid of a new object; for others it is cleared before
        // commit.
        if (!is_staff(context)) object.clear_uid();
        // The z key is only made unique when the page is cached; otherwise the client's key is
        // kept.
        if (context.page != nullptr && z_keys != nullptr) {
            object.set_z_key(free_z_key(*context.page, *z_keys, object.z_key(), object.id()));
        }
    } else if (op.has_clear_page()) {
        const auto ids = cleared_ids(context, op.clear_page());
        auto& clear = *op.mutable_clear_page();
        // Any ids the client sent are discarded and replaced with the server's list.
        clear.clear_object_ids();
        for (const auto& id : ids) clear.add_object_ids(id);
    } else if (op.has_set_permission()) {
        auto& set = *op.mutable_set_permission();
        // A delta is turned into a full writers list plus the current writers_auto, so every
        // client can apply the record without knowing the earlier state. Without add or remove the
        // writers field is left as sent.
        if (set.add_size() > 0 || set.remove_size() > 0) {
            const auto writers = applied_writers(context.board.facts.perm, set);
            set.clear_writers();
            for (const auto& uid : writers) set.add_writers(uid);
            set.set_writers_auto(context.board.facts.perm.writers_auto);
            set.clear_add();
            set.clear_remove();
        }
        // The mode is always cleared in the stored record.
        set.set_mode(pb::PERMISSION_MODE_UNSPECIFIED);
    }
    return op.SerializeAsString() != before;
}

// Splits milliseconds into a protobuf Timestamp. Example: 1 234 ms gives seconds 1 and nanos 234
// 000 000.
google::protobuf::Timestamp timestamp_of(std::int64_t ms) {
    google::protobuf::Timestamp at;
    at.set_seconds(ms / 1000);
    at.set_nanos(static_cast<std::int32_t>(ms % 1000) * 1'000'000);
    return at;
}

// The canonical op is attached only when canonicalize changed the sender's op, so the sender can
// replace its local copy.
pb::ServerFrame ack_frame(const std::string& op_id, std::uint64_t seq, const pb::Op* canonical) {
    pb::ServerFrame frame;
    auto& ack = *frame.mutable_ack();
    ack.set_op_id(op_id);
    ack.set_seq(seq);
    if (canonical != nullptr) *ack.mutable_canonical() = *canonical;
    return frame;
}

pb::ServerFrame reject_frame(const std::string& op_id, pb::RejectReason reason) {
    pb::ServerFrame frame;
    auto& reject = *frame.mutable_reject();
    reject.set_op_id(op_id);
    reject.set_reason(reason);
    // Each reject frame counts one operation.
    reject.set_n(1);
    return frame;
}

// The objects a restore puts back: those its clear removed.
std::optional<pb::PageSnapshot> restore_source(Database& db, const std::string& board_id,
                                               const pb::BoardOp& record) {
    // Only restore records have a source; any other record folds with a null source.
    if (!record.op().has_restore()) return std::nullopt;
    auto clear = find_clear(db, board_id, record.op().restore().clear_seq());
    if (!clear) return std::nullopt;
    // Moves the snapshot out of the local clear row rather than copying it.
    return std::move(clear->removed);
}

// Passed as a limit that is not reached in practice, so load_page reads every record after the
// snapshot.
constexpr std::size_t all_records = std::numeric_limits<std::uint32_t>::max();

struct LoadedPage {
    board::PageState page;
    std::size_t folded = 0;  // records folded in since the stored snapshot
};

// A page as its stored snapshot and the records after it make it.
LoadedPage load_page(Database& db, const std::string& board_id, const std::string& page_id) {
    LoadedPage loaded;
    std::uint64_t since = 0;
    if (const auto stored = stored_snapshot(db, board_id, page_id)) {
        loaded.page = page_from_snapshot(*stored);
        since = stored->seq();
    }
    // committed_ops filters to this page, so other pages' records are never folded here.
    for (const auto& record : committed_ops(db, board_id, since, all_records, page_id)) {
        const auto restored = restore_source(db, board_id, record);
        fold_record(loaded.page, record, restored ? &*restored : nullptr);
        // The count lets page_cache continue the snapshot cadence from the stored snapshot instead
        // of from zero.
        ++loaded.folded;
    }
    return loaded;
}

// A newline separates the two ids, so distinct pairs give distinct keys as long as neither id
// holds one.
std::string page_key(const std::string& board_id, const std::string& page_id) {
    return board_id + '\n' + page_id;
}

// Fields the board has no data for are sent as null or false with fixed values.
json page_json(const PageRow& page) {
    return {{"id", page.page_id},
            {"idx", page.idx},
            {"clearedSeq", page.cleared_seq},
            {"deletedSeq", page.deleted_seq},
            {"thumbnailUrl", nullptr},
            {"assigned", false},
            {"backgroundUrl", nullptr},
            {"title", nullptr},
            {"background", page.background ? json(*page.background) : json(nullptr)},
            {"broadcastId", nullptr},
            {"dueAt", nullptr},
            {"workDoneAt", nullptr},
            {"workDoneLate", false},
            {"sourceIdx", nullptr},
            {"shareId", nullptr},
            {"link", nullptr}};
}

// A formula family by name ("PHYSICS"); null while the class's subject decides.
json family_json(pb::SubjectFamily family) {
    // Unspecified is shown as null so the client falls back to the class's subject.
    if (family == pb::SUBJECT_FAMILY_UNSPECIFIED) return nullptr;
    constexpr std::string_view prefix = "SUBJECT_FAMILY_";
    // The enum name without its prefix. Example: SUBJECT_FAMILY_PHYSICS gives "PHYSICS".
    return pb::SubjectFamily_Name(family).substr(prefix.size());
}

json stage_json(const BoardRow& row) {
    // The stage is only in the live settings once the teacher has set one.
    if (!row.live.has_stage()) return nullptr;
    const auto& stage = row.live.stage();
    const auto text_or_null = [](const std::string& text) {
        return text.empty() ? json(nullptr) : json(text);
    };
    // A stage with a share id is a screen share; without one it shows a board.
    return {{"kind", stage.share_id().empty() ? "BOARD" : "SCREEN"},
            {"boardId", text_or_null(stage.board_id())},
            {"shareId", text_or_null(stage.share_id())},
            {"sharerId", text_or_null(stage.share_uid())},
            {"changedBy", text_or_null(stage.by_uid())}};
}

json board_row_json(Database& db, const BoardRow& row, bool can_write, std::int64_t now_ms) {
    json pages = json::array();
    // Deleted pages are listed too, marked by their deletedSeq.
    for (const auto& page : live_and_deleted_pages(db, row.id)) pages.push_back(page_json(page));
    const auto& perm = row.facts.perm;
    return {
        {"id", row.id},
        {"sessionId", row.session_id},
        {"pages", pages},
        {"serverNow", iso_time(now_ms)},
        {"currentPageId", row.current_page_id.empty() ? json(nullptr) : json(row.current_page_id)},
        {"writers", perm.writers},
        {"writersAuto", perm.writers_auto},
        {"stageAccountId", perm.stage.empty() ? json(nullptr) : json(perm.stage)},
        {"permissionVersion", perm.version},
        {"followTeacher", row.view_locked},
        // Unset options keep their defaults: authors hidden, spotlight sound and reading aloud on.
        {"showAuthors", row.options.has_show_authors() && row.options.show_authors()},
        {"spotlightSound", !row.options.has_spotlight_sound() || row.options.spotlight_sound()},
        {"readAloud", !row.options.has_read_aloud() || row.options.read_aloud()},
        {"mathFamily", family_json(row.options.math_family())},
        {"headSeq", row.facts.head_seq},
        {"closedAt", row.closed_at ? json(iso_time(*row.closed_at)) : json(nullptr)},
        {"canWrite", can_write},
        {"visible", row.visible},
        {"kind", row.facts.kind},
        {"ownerId", row.facts.owner_id.empty() ? json(nullptr) : json(row.facts.owner_id)},
        {"title", nullptr},
        {"stage", stage_json(row)},
        {"groupId", nullptr},
        {"groupEnded", false},
        {"tabs", json::array()}};
}

// When the subject has several TEACHER enrolments, the first row the query returns is used.
std::optional<std::string> main_teacher_of(Database& db, const std::string& session_id) {
    return first_row(db,
                     "SELECT e.account_id FROM enrolments e JOIN class_sessions cs ON "
                     "cs.subject_id = e.subject_id WHERE cs.id = ?1 AND e.role = 'TEACHER'",
                     {session_id}, [](Statement& row) { return row.text(0); });
}

// Null when the session has no subject or the account has no enrolment in it.
std::optional<std::string> role_in_session(Database& db, const std::string& session_id,
                                           const std::string& account_id) {
    const auto subject = subject_of_session(db, session_id);
    if (!subject) return std::nullopt;
    return class_role(db, subject->id, account_id);
}

}  // namespace

// A closed board is read-only for everyone, staff included.
bool may_write(const BoardFacts& facts, const std::string& uid, BoardRole role) {
    if (facts.closed) return false;
    if (role == BoardRole::staff) return true;
    // A workspace takes writes only from its owner role, never from other students.
    if (facts.kind == "WORKSPACE") return role == BoardRole::owner;
    // Later arrivals count as writers while the teacher lets everyone write.
    return facts.perm.writers_auto || board::student_can_write(facts.perm, uid);
}

// The wire form of the board's current permission facts; an absent owner uid becomes an empty
// string.
pb::Permission permission_of(const BoardFacts& facts) {
    pb::Permission perm;
    for (const auto& uid : facts.perm.writers) perm.add_writers(uid);
    perm.set_version(facts.perm.version);
    perm.set_writers_auto(facts.perm.writers_auto);
    perm.set_stage_uid(facts.perm.stage);
    perm.set_owner_uid(facts.perm.owner_uid.value_or(""));
    return perm;
}

// Staff enrolment is checked before removal, so staff are never turned away as removed. A session
// scope, when given, must match the board's own session.
std::variant<BoardRole, EntryRefusal> Boards::role_of(const std::string& board_id,
                                                      const std::string& account_id,
                                                      const std::string& scope_session_id) {
    return store_.with([&](Database& db) -> std::variant<BoardRole, EntryRefusal> {
        const auto board = find_board(db, board_id);
        if (!board) return EntryRefusal{close_no_board, "no such board"};
        if (!scope_session_id.empty() && scope_session_id != board->session_id) {
            return EntryRefusal{close_forbidden, "forbidden"};
        }
        const auto role = role_in_session(db, board->session_id, account_id);
        if (!role) return EntryRefusal{close_forbidden, "forbidden"};
        // Any enrolment role other than STUDENT counts as staff.
        if (*role != "STUDENT") return BoardRole::staff;
        if (removed_from_class(db, board->session_id, account_id)) {
            // A removed student gets the no-board close code, the same as for a missing board.
            return EntryRefusal{close_no_board, "left the room"};
        }
        if (board->facts.kind == "WORKSPACE") {
            if (board->facts.owner_id != account_id) {
                return EntryRefusal{close_forbidden, "forbidden"};
            }
            return BoardRole::owner;
        }
        // On a class board a student gets the plain student role; only a workspace can make its
        // owner.
        return BoardRole::student;
    });
}

// Runs on the separate read connection; when that connection cannot be used the result is
// unspecified.
pb::SubjectFamily Boards::lesson_math_family(const std::string& board_id) {
    return reads_
        .with([&](Database& db) { return veltra::server::lesson_math_family(db, board_id); })
        .value_or(pb::SUBJECT_FAMILY_UNSPECIFIED);
}

std::vector<std::string> Boards::board_ids_of(const std::string& session_id) {
    return store_.with([&](Database& db) { return board_ids_of_session(db, session_id); });
}

// Holding mutex_, which commit_batch also holds while it commits and publishes, keeps a batch from
// landing between reading head_seq here and running join, so records published after join come
// after the reported head.
std::optional<pb::HelloOk> Boards::greet(const std::string& board_id, const std::string& uid,
                                         BoardRole role,
                                         const std::function<void(const pb::HelloOk&)>& join) {
    const std::lock_guard lock(mutex_);
    const auto board = store_.with([&](Database& db) { return find_board(db, board_id); });
    if (!board) return std::nullopt;
    pb::HelloOk hello;
    hello.set_proto_version(1);
    hello.set_head_seq(board->facts.head_seq);
    *hello.mutable_perm() = permission_of(board->facts);
    // can_write is computed per viewer from the same rules the write checks use.
    hello.set_can_write(may_write(board->facts, uid, role));
    hello.set_is_teacher(role == BoardRole::staff);
    hello.set_current_page_id(board->current_page_id);
    hello.set_closed(board->facts.closed);
    hello.set_hidden(!board->visible);
    hello.set_view_locked(board->view_locked);
    // Merging after the fields above lets the stored live settings add the showcase, stage and
    // playbacks.
    hello.MergeFrom(board->live);  // the showcase, stage and playbacks
    *hello.mutable_server_now() = timestamp_of(clock_.now_ms());
    // join sees the finished hello except for nothing added later; it runs before the lock is
    // released.
    join(hello);
    return hello;
}

// Three connections are set up: reads_ opens one on demand, and the writer and housekeeping
// connections are opened here. A failed open leaves that optional empty and commit_batch then
// falls back to the store's own connection.
Boards::Boards(Store& store, ServerClock& clock)
    : store_(store),
      clock_(clock),
      reads_([&store] { return store.with([](Database& db) { return db.open_again(); }); }),
      chores_([this](std::vector<Chore>& chores) { keep_house(chores); }),
      commits_([this](std::vector<Submission>& batch) { commit_batch(batch); }) {
    auto opened = store_.with([](Database& db) { return db.open_again(); });
    if (auto* db = std::get_if<Database>(&opened)) {
        // Checkpoints copy the WAL into the database: the second thread does that, so that no
        // batch ever waits for one.
        db->run("PRAGMA wal_autocheckpoint=0");
        // Only the writer connection has automatic checkpoints turned off; the housekeeper runs
        // them on request.
        writer_ = std::move(*db);
    }
    opened = store_.with([](Database& db) { return db.open_again(); });
    if (auto* db = std::get_if<Database>(&opened)) housekeeper_ = std::move(*db);
}

Boards::~Boards() = default;

void Boards::enqueue(Submission submission) {
    commits_.push(std::move(submission));
}

// Blocks the calling thread until the commit thread settles this submission; the callback fills
// the promise the caller waits on.
Outcome Boards::submit(const std::string& board_id, const Sender& sender, const pb::Op& op,
                       std::size_t encoded_bytes) {
    std::promise<Outcome> settled;
    auto outcome = settled.get_future();
    enqueue({board_id, sender, op, encoded_bytes,
             [&settled](const Outcome& done) { settled.set_value(done); }});
    return outcome.get();
}

void Boards::drain() {
    // The queue keeps its order: an operation for no board is settled after all before it.
    submit("", {}, pb::Op(), 0);
}

// Decisions are collected first and delivered only after the transaction's end, so no sender hears
// of a commit that then fails.
void Boards::commit_batch(std::vector<Submission>& batch) {
    std::vector<Decided> decided;
    decided.reserve(batch.size());
    // The lock covers the batch, settling and publishing, so greet, workspace creation and class
    // board changes never interleave with a batch.
    const std::lock_guard lock(mutex_);
    const auto run = [&](Database& db) {
        Transaction transaction(db);
        if (!transaction.begin_error()) {
            // Submissions are decided in queue order, each seeing the rows of those before it.
            for (const auto& submission : batch) decided.push_back(submit_in_batch(db, submission));
            if (!transaction.commit()) return;
        }
        // Nothing of the batch is on disk: every sender sends again, and the pages in memory,
        // which already hold the batch, are read again from the database.
        pages_.clear();
        // Marks every submission as a storage failure with no committed record, so none of them is
        // published below.
        decided.assign(batch.size(), Decided{{{}, std::nullopt, true}, {}});
    };
    if (writer_) {
        run(*writer_);
    } else {
        store_.with(run);
    }
    for (std::size_t i = 0; i < batch.size(); ++i) {
        batch[i].settled(decided[i].outcome);
        publish(batch[i].board_id, decided[i]);
        // Only committed operations count toward the next checkpoint.
        if (decided[i].outcome.committed) ++since_checkpoint_;
    }
    if (since_checkpoint_ >= checkpoint_every) {
        // A chore with an empty page id asks the housekeeper for a WAL checkpoint.
        chores_.push({});
        since_checkpoint_ = 0;
    }
}

// One operation of a batch, on a savepoint of its own: a failure of its rows takes back only
// them, and its sender is told to send it again.
Boards::Decided Boards::submit_in_batch(Database& db, const Submission& submission) {
    Savepoint savepoint(db);
    // Any savepoint failure turns into a storage failure with no reply and no committed record.
    if (savepoint.begin_error()) return {{{}, std::nullopt, true}, {}};
    auto decided = submit_locked(db, submission.board_id, submission.sender, submission.op,
                                 submission.encoded_bytes);
    // A storage failure inside the operation, or a failed release, both report storage_failed so
    // the sender sends again.
    if (decided.outcome.storage_failed || savepoint.release()) {
        return {{{}, std::nullopt, true}, {}};
    }
    return decided;
}

// Repeats, rejects and storage failures carry no committed record and are never published.
void Boards::publish(const std::string& board_id, const Decided& decided) {
    if (listener_ && decided.outcome.committed) {
        listener_(board_id, *decided.outcome.committed, decided.facts);
    }
}

// Runs on the chores_ thread with its own connection; with no housekeeping connection every chore
// is dropped.
void Boards::keep_house(std::vector<Chore>& chores) {
    if (!housekeeper_) return;
    Database& db = *housekeeper_;
    for (const auto& chore : chores) {
        if (chore.page_id.empty()) {
            // Passive mode copies what it can without waiting for readers or writers.
            db.run("PRAGMA wal_checkpoint(PASSIVE)");
            continue;
        }
        std::optional<pb::PageSnapshot> snapshot;
        {
            // The read transaction keeps the snapshot, the records after it and the owners from
            // one consistent state of the database.
            const ReadTransaction reading(db);
            const auto loaded = load_page(db, chore.board_id, chore.page_id);
            // The snapshot is labelled with the seq of the last record folded into the page.
            snapshot = page_snapshot(loaded.page, page_owners(db, chore.board_id, chore.page_id),
                                     chore.page_id, loaded.page.seq);
        }
        // Written after the read transaction has ended.
        store_snapshot(db, chore.board_id, *snapshot);
    }
}

Boards::Decided Boards::submit_locked(Database& db, const std::string& board_id,
                                      const Sender& sender, const pb::Op& op,
                                      std::size_t encoded_bytes) {
    // An op id already answered on this board gets the same answer again, and no new record: a
    // retried send after a lost reply cannot apply twice.
    if (const auto known = find_outcome(db, board_id, op.op_id())) {
        Decided repeated;
        if (known->seq == 0) {
            repeated.outcome.reply = reject_frame(op.op_id(), known->reason);
        } else {
            // The canonical op is sent back only when the first commit changed it and its record
            // is still found.
            const auto record = committed_op(db, board_id, known->seq);
            repeated.outcome.reply = ack_frame(op.op_id(), known->seq,
                                               known->changed && record ? &record->op() : nullptr);
        }
        // The repeat has no committed record, so it is not published again.
        return repeated;
    }
    const auto board = find_board(db, board_id);
    // A missing board is refused without storing an outcome, since no board row exists to hold it.
    if (!board) return {{reject_frame(op.op_id(), pb::REJECT_REASON_UNSPECIFIED), {}, false}, {}};
    const std::string page_id = target_page_of(op);
    // The page cache is only loaded for an existing page; a missing page leaves the model null and
    // check_page refuses the op.
    const bool has_page = acts_on_page(op) && find_page(db, board_id, page_id).has_value();
    PageCache* cache = has_page ? &page_cache(db, board_id, page_id) : nullptr;
    const Context context{
        db, *board, sender, clock_.now_ms(), page_id, cache != nullptr ? &cache->page : nullptr};
    // Refusals are stored by reject, so a repeat of the same op id is refused the same way.
    if (const auto reason = decide(context, op, encoded_bytes)) {
        return reject(db, board_id, op.op_id(), *reason);
    }
    // The sender's op is left as sent; the copy gets the server's fields.
    pb::Op canonical = op;
    const bool changed =
        canonicalize(context, cache != nullptr ? &cache->z_keys : nullptr, canonical);
    return commit(db, *board, sender, std::move(canonical), changed);
}

// Returns a reply with no committed record and no storage failure.
Boards::Decided Boards::reject(Database& db, const std::string& board_id, const std::string& op_id,
                               pb::RejectReason reason) {
    // A refusal is final too: the same operation sent again gets the same answer.
    if (!op_id.empty()) store_outcome(db, board_id, op_id, {0, reason, false});
    return {{reject_frame(op_id, reason), std::nullopt, false}, {}};
}

// Writes the record at head_seq + 1 and its outcome, then folds it into the page cache. Any failed
// write returns a storage failure so the savepoint around it is rolled back.
Boards::Decided Boards::commit(Database& db, const BoardRow& board, const Sender& sender, pb::Op op,
                               bool changed) {
    const std::int64_t now = clock_.now_ms();
    pb::BoardOp record;
    record.set_seq(board.facts.head_seq + 1);
    record.set_uid(sender.uid);
    const auto sent_at = static_cast<std::int64_t>(op.sent_ms()) + sender.clock_offset_ms;
    // late marks operations that reached the server more than late_flush_ms after they were sent,
    // on the server clock; ops with no send time are never late.
    record.set_late(op.sent_ms() != 0 && now - sent_at > late_flush_ms);
    *record.mutable_server_ts() = timestamp_of(now);
    *record.mutable_op() = std::move(op);

    const std::string page_id = target_page_of(record.op());
    pb::PageSnapshot removed;
    // A clear stores the objects it takes, read from the page model before the fold, so a later
    // restore can put them back with their owners.
    if (record.op().has_clear_page()) {
        removed = removed_objects(page_cache(db, board.id, page_id).page,
                                  page_owners(db, board.id, page_id), page_id,
                                  record.op().clear_page().object_ids());
    }
    std::optional<DbError> error = store_commit(db, board, record, removed, now);
    if (!error)
        error = store_outcome(db, board.id, record.op().op_id(), {record.seq(), {}, changed});
    // The board is read again so the published facts include the new head and any permission
    // change.
    const auto after = error ? std::nullopt : find_board(db, board.id);
    if (!after) return {{{}, std::nullopt, true}, {}};
    // Folding happens only after both writes succeeded, so the cache never holds a record that
    // failed to write.
    fold_committed(db, board.id, record);
    const auto* canonical = changed ? &record.op() : nullptr;
    return {{ack_frame(record.op().op_id(), record.seq(), canonical), record}, after->facts};
}

// Loads a page on first use and keeps it for later operations; entries live until pages_ is
// cleared after a failed transaction.
Boards::PageCache& Boards::page_cache(Database& db, const std::string& board_id,
                                      const std::string& page_id) {
    const std::string key = page_key(board_id, page_id);
    if (const auto found = pages_.find(key); found != pages_.end()) return found->second;
    auto loaded = load_page(db, board_id, page_id);
    // since_snapshot starts at the number of records folded past the stored snapshot, so a long
    // tail leads to a new snapshot sooner.
    PageCache cache{std::move(loaded.page), loaded.folded, {}};
    index_z_keys(cache.page, cache.z_keys);
    return pages_.emplace(key, std::move(cache)).first->second;
}

void Boards::fold_committed(Database& db, const std::string& board_id, const pb::BoardOp& record) {
    if (!acts_on_page(record.op())) return;
    const std::string page_id = target_page_of(record.op());
    PageCache& cache = page_cache(db, board_id, page_id);
    // A page loaded after the commit already holds this record.
    if (cache.page.seq >= record.seq()) return;
    const auto restored = restore_source(db, board_id, record);
    fold_indexed(cache.page, cache.z_keys, record, restored ? &*restored : nullptr);
    // Every snapshot_every folds of one page, the housekeeper is asked to write a fresh snapshot.
    if (++cache.since_snapshot < snapshot_every) return;
    chores_.push({board_id, page_id});
    cache.since_snapshot = 0;
}

std::optional<pb::GetOpsResponse> Boards::history(const std::string& board_id, std::uint64_t since,
                                                  std::uint32_t limit, const std::string& page_id) {
    // A zero limit takes the default page size; any other limit is capped at ops_page_max.
    const std::size_t size = limit == 0 ? ops_page_default : std::min(limit, ops_page_max);
    return reads_
        .with([&](Database& db) -> std::optional<pb::GetOpsResponse> {
            const ReadTransaction reading(db);
            const auto board = find_board(db, board_id);
            if (!board) return std::nullopt;
            // One record more than asked is read to learn whether more follow. Example: size 50
            // and 51 records give more = true and 50 records returned.
            auto records = committed_ops(db, board_id, since, size + 1, page_id);
            pb::GetOpsResponse response;
            // head_seq is read in the same read transaction as the records, so it is never behind
            // them.
            response.set_head_seq(board->facts.head_seq);
            response.set_more(records.size() > size);
            records.resize(std::min(records.size(), size));
            for (auto& record : records) *response.add_ops() = std::move(record);
            return response;
        })
        .value_or(std::nullopt);
}

// Rebuilt from the database on the read connection, not from the writer's page cache.
std::optional<pb::PageSnapshot> Boards::snapshot(const std::string& board_id,
                                                 const std::string& page_id) {
    return reads_
        .with([&](Database& db) -> std::optional<pb::PageSnapshot> {
            const ReadTransaction reading(db);
            const auto board = find_board(db, board_id);
            const auto page = find_page(db, board_id, page_id);
            if (!board || !page || page->deleted_seq != 0) return std::nullopt;
            return page_snapshot(load_page(db, board_id, page_id).page,
                                 page_owners(db, board_id, page_id), page_id,
                                 board->facts.head_seq);
        })
        .value_or(std::nullopt);
}

json Boards::board_json(const std::string& board_id, const std::string& viewer_id,
                        const std::string& scope_session_id) {
    const auto role = role_of(board_id, viewer_id, scope_session_id);
    // Any refusal, of whatever kind, gives a null view.
    if (std::holds_alternative<EntryRefusal>(role)) return nullptr;
    return store_.with([&](Database& db) -> json {
        const auto board = find_board(db, board_id);
        if (!board) return nullptr;
        // The board is read again in a separate access, after the role check.
        return board_row_json(db, *board,
                              may_write(board->facts, viewer_id, std::get<BoardRole>(role)),
                              clock_.now_ms());
    });
}

json Boards::class_board_json(const std::string& session_id, const std::string& viewer_id) {
    // A class board is found with an empty owner id.
    const auto board_id =
        store_.with([&](Database& db) { return find_board_id(db, session_id, "CLASS", ""); });
    return board_id ? board_json(*board_id, viewer_id) : json(nullptr);
}

Answer Boards::ensure_workspace(const std::string& session_id, const std::string& account_id,
                                const std::string& scope_session_id) {
    // A session-scoped caller may only get a workspace in its own session.
    if (!scope_session_id.empty() && scope_session_id != session_id) {
        return Refusal{"FORBIDDEN", "OUT_OF_SCOPE", "Phiên này chỉ dành cho lớp khác"};
    }
    std::optional<std::string> board_id;
    {
        // Under the lock, the look-up and the creation cannot race with a second request for the
        // same student.
        const std::lock_guard lock(mutex_);
        const auto made = store_.with([&](Database& db) -> std::variant<std::string, Refusal> {
            const auto role = role_in_session(db, session_id, account_id);
            // No enrolment counts as not a student too.
            if (role != "STUDENT") {
                return Refusal{"FORBIDDEN", "NOT_A_STUDENT", "Chỉ học sinh của lớp có bảng riêng"};
            }
            // An existing workspace is returned instead of creating a second one.
            if (auto existing = find_board_id(db, session_id, "WORKSPACE", account_id)) {
                return *existing;
            }
            auto created = create_board(db, session_id, "WORKSPACE", account_id, account_id);
            if (!created) return Refusal{"INTERNAL", "", "Không tạo được bảng riêng"};
            return *created;
        });
        if (const auto* refusal = std::get_if<Refusal>(&made)) return *refusal;
        board_id = std::get<std::string>(made);
    }
    // The JSON view is built after the lock is released.
    return board_json(*board_id, account_id);
}

// The board row and its first page are made in one transaction; the first page is committed as an
// AddPage from the author with the staff role, bypassing the checks in decide.
std::optional<std::string> Boards::create_board(Database& db, const std::string& session_id,
                                                const std::string& kind,
                                                const std::string& owner_id,
                                                const std::string& author_id) {
    const std::int64_t now = clock_.now_ms();
    BoardRow row;
    // Board and page ids are UUIDv7 from the server clock.
    row.id = uuid_v7(now);
    row.session_id = session_id;
    row.facts.kind = kind;
    row.facts.owner_id = owner_id;
    // The board and its first page exist together or not at all.
    Transaction transaction(db);
    // insert_board returns an error on failure, so a truthy result means the row was not written.
    if (transaction.begin_error() || insert_board(db, row, now)) return std::nullopt;
    pb::Op first;
    first.set_op_id(server_op_id());
    first.mutable_add_page()->set_page_id(uuid_v7(now));
    const auto board = find_board(db, row.id);
    if (!board) return std::nullopt;
    const auto decided = commit(db, *board, {author_id, BoardRole::staff, 0}, first, false);
    // Both a failed commit of the page and a failed transaction end in nothing; pages_ is cleared
    // because commit may already have cached the new page.
    if (!decided.outcome.committed || transaction.commit()) {
        pages_.clear();
        return std::nullopt;
    }
    return row.id;
}

// The prefix keeps server-made op ids apart from the ids clients send.
std::string Boards::server_op_id() {
    return "server-" + uuid_v7(clock_.now_ms());
}

// Reopens the existing class board by clearing its closed time, or creates one with the session's
// teacher as author of the first page.
std::variant<json, std::string> Boards::open_class_board(const std::string& session_id) {
    std::optional<std::string> teacher;
    std::optional<std::string> board_id;
    {
        const std::lock_guard lock(mutex_);
        const auto failure = store_.with([&](Database& db) -> std::optional<std::string> {
            teacher = main_teacher_of(db, session_id);
            // A session with no TEACHER enrolment cannot get a class board.
            if (!teacher) return "không có buổi học này";
            board_id = find_board_id(db, session_id, "CLASS", "");
            if (board_id) {
                set_board_closed(db, *board_id, std::nullopt);
                return std::nullopt;
            }
            board_id = create_board(db, session_id, "CLASS", "", *teacher);
            if (!board_id) return "không mở được bảng lớp";
            return std::nullopt;
        });
        if (failure) return *failure;
    }
    // The view is returned as the teacher sees it.
    return board_json(*board_id, *teacher);
}

// Writes the closed time directly on the board row, under the same lock that batches take.
std::variant<json, std::string> Boards::close_class_board(const std::string& session_id) {
    const std::lock_guard lock(mutex_);
    return store_.with([&](Database& db) -> std::variant<json, std::string> {
        const auto board_id = find_board_id(db, session_id, "CLASS", "");
        if (!board_id) return std::string("lớp chưa mở bảng");
        if (set_board_closed(db, *board_id, clock_.now_ms())) {
            return std::string("không đóng được bảng lớp");
        }
        return json{{"boardId", *board_id}, {"closed", true}};
    });
}

// Sends the op through the normal queue as staff with no clock offset; any outcome other than a
// commit, rejected or failed, gives the same error text.
std::variant<json, std::string> Boards::submit_as_teacher(const std::string& session_id,
                                                          const std::string& board_id,
                                                          const pb::Op& op) {
    const auto teacher_id =
        store_.with([&](Database& db) { return main_teacher_of(db, session_id).value_or(""); });
    const auto outcome = submit(board_id, {teacher_id, BoardRole::staff, 0}, op, op.ByteSizeLong());
    if (!outcome.committed) return std::string("bảng không nhận thao tác của giáo viên");
    return json{{"boardId", board_id}, {"seq", outcome.committed->seq()}};
}

// Only enrolled students can be added to or removed from the writers.
std::variant<json, std::string> Boards::set_writer(const std::string& session_id,
                                                   const std::string& student_id, bool allow) {
    const auto refusal = store_.with([&](Database& db) -> std::optional<std::string> {
        if (role_in_session(db, session_id, student_id) != "STUDENT") {
            return "không phải học sinh của lớp";
        }
        return std::nullopt;
    });
    if (refusal) return *refusal;
    pb::Op op;
    op.set_op_id(server_op_id());
    auto& set = *op.mutable_set_permission();
    (allow ? set.add_add() : set.add_remove())->assign(student_id);
    return submit_to_class_board(session_id, op);
}

std::variant<json, std::string> Boards::set_class_board_visible(const std::string& session_id,
                                                                bool visible) {
    pb::Op op;
    op.set_op_id(server_op_id());
    op.mutable_set_board_visible()->set_visible(visible);
    return submit_to_class_board(session_id, op);
}

std::variant<json, std::string> Boards::submit_to_class_board(const std::string& session_id,
                                                              const pb::Op& op) {
    const auto board_id =
        store_.with([&](Database& db) { return find_board_id(db, session_id, "CLASS", ""); });
    if (!board_id) return std::string("lớp chưa mở bảng");
    return submit_as_teacher(session_id, *board_id, op);
}

// Makes sure the student has a workspace, creating one if needed, then adds a new assigned page to
// it as the teacher.
std::variant<json, std::string> Boards::assign_work_page(const std::string& session_id,
                                                         const std::string& student_id,
                                                         const std::string& title) {
    const auto workspace = ensure_workspace(session_id, student_id, "");
    if (const auto* refusal = std::get_if<Refusal>(&workspace)) return refusal->message;
    const auto now = clock_.now_ms();
    pb::Op op;
    op.set_op_id(server_op_id());
    auto& add = *op.mutable_add_page();
    add.set_page_id(uuid_v7(now));
    add.set_idx(std::numeric_limits<std::uint32_t>::max());  // after the last page
    add.set_assigned(true);
    add.set_title(title);
    // The broadcast id is a fresh UUIDv7, separate from the page id.
    add.set_broadcast_id(uuid_v7(now));
    // The workspace id is read from the board JSON that ensure_workspace returned.
    auto answer = submit_as_teacher(session_id, std::get<json>(workspace)["id"], op);
    // On success the answer also names the new page.
    if (auto* done = std::get_if<json>(&answer)) (*done)["pageId"] = add.page_id();
    return answer;
}

}  // namespace veltra::server
