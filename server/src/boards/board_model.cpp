/*
 * Converts between stored page snapshots and in-memory page state, and folds committed records
 * into a page. page_from_snapshot and fold_record rebuild a page: start from a snapshot, then fold
 * each later record into it in seq order. page_snapshot and removed_objects go the other way,
 * tagging each object with its owner looked up in an Owners map.
 */
#include "boards/board_model.hpp"

#include "veltra/board/apply.hpp"
#include "veltra/board/wire/proto_convert.hpp"

namespace veltra::server {
namespace {

// An id missing from the map yields an empty owner rather than failing, so objects with no
// recorded owner still serialize.
std::string owner_of(const Owners& owners, const std::string& id) {
    const auto found = owners.find(id);
    return found == owners.end() ? std::string() : found->second;
}

// Seconds scaled to milliseconds plus nanos truncated to whole milliseconds, e.g. 2 s and
// 1'500'000 ns give 2001.
std::int64_t ms_of(const google::protobuf::Timestamp& at) {
    return at.seconds() * 1000 + at.nanos() / 1'000'000;
}

}  // namespace

board::PageState page_from_snapshot(const pb::PageSnapshot& snapshot) {
    board::PageState page = board::new_page(snapshot.seq());
    for (const auto& object : snapshot.objects()) {
        // insert_or_assign means a repeated id in the snapshot keeps its last copy.
        page.objects.insert_or_assign(object.id(), board::from_proto_object(object));
    }
    if (snapshot.has_view()) {
        page.view =
            board::PageView{snapshot.view().x(), snapshot.view().y(), snapshot.view().zoom()};
    }
    return page;
}

pb::PageSnapshot page_snapshot(const board::PageState& page, const Owners& owners,
                               const std::string& page_id, std::uint64_t seq) {
    pb::PageSnapshot snapshot;
    snapshot.set_page_id(page_id);
    snapshot.set_seq(seq);
    for (const board::BObject* object : board::ordered(page)) {
        *snapshot.add_objects() = board::to_proto_object(*object, owner_of(owners, object->id));
    }
    if (page.view) {
        auto& view = *snapshot.mutable_view();
        view.set_x(page.view->x);
        view.set_y(page.view->y);
        view.set_zoom(page.view->zoom);
    }
    return snapshot;
}

pb::PageSnapshot removed_objects(const board::PageState& page, const Owners& owners,
                                 const std::string& page_id,
                                 const google::protobuf::RepeatedPtrField<std::string>& ids) {
    pb::PageSnapshot removed;
    removed.set_page_id(page_id);
    for (const auto& id : ids) {
        const auto found = page.objects.find(id);
        // Ids no longer on the page are skipped without error, so the result can hold fewer
        // objects than ids were given.
        if (found == page.objects.end()) continue;
        *removed.add_objects() = board::to_proto_object(found->second, owner_of(owners, id));
    }
    return removed;
}

void fold_record(board::PageState& page, const pb::BoardOp& record,
                 const pb::PageSnapshot* restored) {
    // A restore is never decoded and applied like other kinds. It only advances seq, taking the
    // max so an older record cannot lower it, and re-adds objects from the removed snapshot.
    if (record.op().has_restore()) {
        page.seq = std::max(page.seq, record.seq());
        if (restored == nullptr) return;
        for (const auto& object : restored->objects()) {
            // An object already present is kept as it is, not overwritten by its removed copy.
            if (!page.objects.contains(object.id())) {
                page.objects.emplace(object.id(), board::from_proto_object(object));
            }
        }
        return;
    }
    board::ApplyContext context;
    context.uid = record.uid();
    context.seq = record.seq();
    context.now_ms = ms_of(record.server_ts());
    context.mode = board::PropsMode::merge;
    board::apply_to_page(page, board::decode_op(record.op()), context);
}

}  // namespace veltra::server
