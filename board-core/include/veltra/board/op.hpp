#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "veltra/board/int_xf.hpp"
#include "veltra/board/page_state.hpp"
#include "veltra/board/wire_props.hpp"

namespace veltra::board {

// The operation kinds that change a page, in wire form. Every other kind (board-level kinds and
// kinds this code does not know) is an OtherKind that applies nothing.
struct AddObjectKind {
    std::optional<WireObject> object;
};
struct SetPropsKind {
    std::string id;
    std::optional<WireProps> props;
};
struct DeleteKind {
    std::string id;
};
struct ReorderKind {
    std::string id;
    std::string z_key;
};
// Scope values as on the wire: 0 unspecified (= all), 1 all, 2 students, 3 authors.
struct ClearPageKind {
    std::int32_t scope = 0;
    std::vector<std::string> authors;
    std::vector<std::string> object_ids;
};
struct RestoreKind {
    std::uint64_t clear_seq = 0;
};
struct SetPageBackgroundKind {
    std::int32_t background = 0;
};
struct TextLockKind {
    std::string id;
    bool lock = false;
};
struct TransformObjectsKind {
    std::vector<std::string> ids;
    IntXf xf;
};
struct SetViewKind {
    std::optional<PageView> view;
    std::uint64_t sent_ms = 0;
};
// The wire field number of the kind; 0 when the operation had no kind this code knows.
struct OtherKind {
    std::int32_t field = 0;
};

using OpKind = std::variant<OtherKind, AddObjectKind, SetPropsKind, DeleteKind, ReorderKind,
                            ClearPageKind, RestoreKind, SetPageBackgroundKind, TextLockKind,
                            TransformObjectsKind, SetViewKind>;

struct Op {
    std::string op_id;
    std::string page_id;
    OpKind kind;
};

// ClearPage scope ALL or unspecified.
bool clears_all(const ClearPageKind& clear);
// The owner of an added object: the object's uid when set, else the sender.
std::string add_owner_of(const Op& op, const std::string& sender);

}  // namespace veltra::board
