// Applies a stream of operations and writes the pages they leave, so that the UI's suite can
// require byte-identical pages from both board models.
//
//     veltra_board_replay replace|merge <every>  < operations  > pages
//     veltra_board_replay echo  < operations  > operations
//
// Input: size-delimited BoardOp records: the operation, its sender (uid), its sequence number
// (0 = none) and, in server_ts, the local clock of the apply. Each operation applies to the page
// named by its page id (board-level kinds to the page ""), created empty on first use.
// Output: after every <every> records and after the last one, a size-delimited GetOpsResponse with
// what each operation since the last output changed (PageChange), then each page so far in page
// id order (UTF-16 code units), as a size-delimited PageSnapshot (page id, seq, objects in z order
// without owners, view) followed by a size-delimited GetOpsResponse with the operations that
// restore the rest of the page: its background, then each text lock in id order (sender =
// holder, server_ts = the time it was taken). A change is written as an operation of its kind
// (seq = the record's number) naming what changed: AddObject with the object id, SetProps,
// Delete, Reorder and TextLock with the id, ClearPage with scope ALL (or AUTHORS when partial)
// and the removed ids, Restore with the clear seq, TransformObjects with the ids, an empty
// SetPageBackground or SetView; no kind for none.
// echo writes every record back as this build encodes it, to compare canonical encodings.
#include <google/protobuf/io/zero_copy_stream_impl.h>
#include <google/protobuf/util/delimited_message_util.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veltra/board/apply.hpp"
#include "veltra/board/palette.hpp"
#include "veltra/board/text_runs.hpp"
#include "veltra/board/wire/proto_convert.hpp"
#include "veltra/collab/v1/collab.pb.h"

namespace {

namespace board = veltra::board;
namespace pb = veltra::collab::v1;
using google::protobuf::io::FileInputStream;
using google::protobuf::io::FileOutputStream;
using google::protobuf::util::ParseDelimitedFromZeroCopyStream;
using google::protobuf::util::SerializeDelimitedToZeroCopyStream;

using Pages = std::map<std::string, board::PageState>;

constexpr std::int64_t ms_per_s = 1000;
constexpr std::int64_t ns_per_ms = 1'000'000;

std::int64_t ms_of(const google::protobuf::Timestamp& t) {
    return t.seconds() * ms_per_s + t.nanos() / ns_per_ms;
}

google::protobuf::Timestamp timestamp_of(std::int64_t ms) {
    google::protobuf::Timestamp t;
    t.set_seconds(ms / ms_per_s);
    t.set_nanos(static_cast<std::int32_t>(ms % ms_per_s * ns_per_ms));
    return t;
}

template <typename Map>
std::vector<std::string> keys_in_unit_order(const Map& map) {
    std::vector<std::string> keys;
    keys.reserve(map.size());
    for (const auto& entry : map) keys.push_back(entry.first);
    std::sort(keys.begin(), keys.end(), board::utf16_less);
    return keys;
}

pb::PageSnapshot snapshot_of(const std::string& page_id, const board::PageState& page) {
    pb::PageSnapshot snapshot;
    snapshot.set_page_id(page_id);
    snapshot.set_seq(page.seq);
    for (const board::BObject* object : board::ordered(page)) {
        *snapshot.add_objects() = board::to_proto_object(*object);
    }
    if (page.view) {
        pb::PageView& view = *snapshot.mutable_view();
        view.set_x(page.view->x);
        view.set_y(page.view->y);
        view.set_zoom(page.view->zoom);
    }
    return snapshot;
}

pb::GetOpsResponse rest_of(const std::string& page_id, const board::PageState& page) {
    pb::GetOpsResponse rest;
    if (page.background) {
        pb::Op& op = *rest.add_ops()->mutable_op();
        op.set_page_id(page_id);
        op.mutable_set_page_background()->set_background(
            static_cast<pb::PageBackground>(board::background_value(*page.background)));
    }
    for (const std::string& id : keys_in_unit_order(page.locks)) {
        pb::BoardOp& record = *rest.add_ops();
        record.set_uid(page.locks.at(id));
        const auto at = page.lock_at.find(id);
        if (at != page.lock_at.end()) *record.mutable_server_ts() = timestamp_of(at->second);
        pb::Op& op = *record.mutable_op();
        op.set_page_id(page_id);
        op.mutable_text_lock()->set_id(id);
        op.mutable_text_lock()->set_lock(true);
    }
    return rest;
}

// The change of the record numbered `number`, as described above.
pb::BoardOp change_record(const board::PageChange& change, std::uint64_t number) {
    using board::ChangeKind;
    pb::BoardOp record;
    record.set_seq(number);
    pb::Op& op = *record.mutable_op();
    switch (change.kind) {
        case ChangeKind::none:
            break;
        case ChangeKind::add:
            op.mutable_add_object()->mutable_object()->set_id(change.id);
            break;
        case ChangeKind::props:
            op.mutable_set_props()->set_id(change.id);
            break;
        case ChangeKind::remove:
            op.mutable_delete_()->set_id(change.id);
            break;
        case ChangeKind::reorder:
            op.mutable_reorder()->set_id(change.id);
            break;
        case ChangeKind::lock:
            op.mutable_text_lock()->set_id(change.id);
            break;
        case ChangeKind::clear: {
            pb::ClearPage& clear = *op.mutable_clear_page();
            clear.set_scope(change.partial ? pb::CLEAR_SCOPE_AUTHORS : pb::CLEAR_SCOPE_ALL);
            for (const std::string& id : change.ids) clear.add_object_ids(id);
            break;
        }
        case ChangeKind::restore:
            op.mutable_restore()->set_clear_seq(change.clear_seq);
            break;
        case ChangeKind::background:
            op.mutable_set_page_background();
            break;
        case ChangeKind::transform:
            for (const std::string& id : change.ids) op.mutable_transform_objects()->add_ids(id);
            break;
        case ChangeKind::view:
            op.mutable_set_view();
            break;
    }
    return record;
}

bool write_pages(const Pages& pages, FileOutputStream& out) {
    for (const std::string& page_id : keys_in_unit_order(pages)) {
        const board::PageState& page = pages.at(page_id);
        if (!SerializeDelimitedToZeroCopyStream(snapshot_of(page_id, page), &out) ||
            !SerializeDelimitedToZeroCopyStream(rest_of(page_id, page), &out)) {
            return false;
        }
    }
    return true;
}

board::PageChange apply(Pages& pages, const pb::BoardOp& record, board::PropsMode mode) {
    board::ApplyContext context;
    context.uid = record.uid();
    context.seq = record.seq();
    context.now_ms = ms_of(record.server_ts());
    context.mode = mode;
    return board::apply_to_page(pages[record.op().page_id()], board::decode_op(record.op()),
                                context);
}

int usage() {
    std::cerr << "usage: veltra_board_replay replace|merge <every>  < operations  > pages\n"
                 "       veltra_board_replay echo  < operations  > operations\n";
    return 2;
}

// Calls on_record with every record of stdin and its 1-based number, then on_end with the count;
// 1 when a record does not parse or a call fails.
template <typename OnRecord, typename OnEnd>
int each_record(OnRecord on_record, OnEnd on_end) {
    FileInputStream in(STDIN_FILENO);
    std::uint64_t count = 0;
    bool clean_eof = false;
    for (;;) {
        // Parsing merges into the message, so every record starts from a fresh one.
        pb::BoardOp record;
        if (!ParseDelimitedFromZeroCopyStream(&record, &in, &clean_eof)) break;
        if (!on_record(record, ++count)) return 1;
    }
    if (!clean_eof) {
        std::cerr << "veltra_board_replay: record " << count + 1 << " does not parse\n";
        return 1;
    }
    return on_end(count) ? 0 : 1;
}

int replay(board::PropsMode mode, std::uint64_t every) {
    FileOutputStream out(STDOUT_FILENO);
    Pages pages;
    pb::GetOpsResponse changes;
    const auto write = [&] {
        const bool ok =
            SerializeDelimitedToZeroCopyStream(changes, &out) && write_pages(pages, out);
        changes.Clear();
        return ok;
    };
    return each_record(
        [&](const pb::BoardOp& record, std::uint64_t number) {
            *changes.add_ops() = change_record(apply(pages, record, mode), number);
            return number % every != 0 || write();
        },
        [&](std::uint64_t count) { return (count % every == 0 || write()) && out.Close(); });
}

int echo() {
    FileOutputStream out(STDOUT_FILENO);
    return each_record(
        [&](const pb::BoardOp& record, std::uint64_t /*number*/) {
            return SerializeDelimitedToZeroCopyStream(record, &out);
        },
        [&](std::uint64_t /*count*/) { return out.Close(); });
}

std::optional<std::uint64_t> positive(std::string_view text) {
    std::uint64_t value = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
    if (parsed.ec != std::errc{} || parsed.ptr != text.data() + text.size() || value == 0) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "echo") return echo();
    if (args.size() != 2 || (args[0] != "replace" && args[0] != "merge")) return usage();
    const auto every = positive(args[1]);
    if (!every) return usage();
    return replay(args[0] == "merge" ? board::PropsMode::merge : board::PropsMode::replace, *every);
}
