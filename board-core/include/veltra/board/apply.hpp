#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "veltra/board/object.hpp"
#include "veltra/board/op.hpp"
#include "veltra/board/page_state.hpp"

namespace veltra::board {

enum class ChangeKind {
    none,
    add,
    props,
    remove,
    reorder,
    clear,
    restore,
    background,
    lock,
    transform,
    view,
};

// What one operation did to a page.
struct PageChange {
    ChangeKind kind = ChangeKind::none;
    // add, props, remove, reorder, lock.
    std::string id;
    // clear: the listed ids; transform: the ids that changed.
    std::vector<std::string> ids;
    // clear: the removed objects.
    std::vector<BObject> removed;
    // clear: a scoped clear.
    bool partial = false;
    // restore.
    std::uint64_t clear_seq = 0;
};

// How SetProps treats the fields it carries. Clients replace props whole; the server keeps
// every field the operation leaves absent.
enum class PropsMode { replace, merge };

struct ApplyContext {
    // The sender (text locks).
    std::string uid;
    // The operation's board sequence number, when known.
    std::optional<std::uint64_t> seq;
    // Local time, recorded with text locks.
    std::int64_t now_ms = 0;
    PropsMode mode = PropsMode::replace;
};

// Applies one operation to a page; kinds that change nothing here still advance page.seq.
PageChange apply_to_page(PageState& page, const Op& op, const ApplyContext& context);

// The props a SetProps leaves on a stored object, with the text rules: a text box keeps bold and
// italic the operation omits, and keeps its runs when the operation omits them and they still
// join to the new text.
BProps set_props_result(const BObject& stored, const WireProps& patch, PropsMode mode);

// Applies a transform to one object's props (points, box, rotation, font sizes).
BProps transformed_props(const BObject& object, const IntXf& t);

}  // namespace veltra::board
