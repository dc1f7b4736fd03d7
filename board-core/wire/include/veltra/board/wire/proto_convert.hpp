#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "veltra/board/object.hpp"
#include "veltra/board/op.hpp"
#include "veltra/board/wire_props.hpp"
#include "veltra/collab/v1/op.pb.h"

namespace veltra::board {

namespace pb = veltra::collab::v1;

// Generated messages ↔ the library's wire structs (presence kept field for field).
WireProps from_proto(const pb::ObjectProps& props);
pb::ObjectProps to_proto(const WireProps& props);
WireObject from_proto(const pb::BoardObject& object);
pb::BoardObject to_proto(const WireObject& object);

// Generated messages ↔ memory form.
BProps from_proto_props(const pb::ObjectProps& props);
pb::ObjectProps to_proto_props(const BProps& props);
BObject from_proto_object(const pb::BoardObject& object);
pb::BoardObject to_proto_object(const BObject& object, const std::string& owner = {});

// The page-changing content of an operation; any other kind, including a kind this build does
// not know, becomes OtherKind.
Op decode_op(const pb::Op& op);
// Parses operation bytes; none when they are not a valid Op.
std::optional<pb::Op> parse_op(std::span<const std::uint8_t> bytes);

}  // namespace veltra::board
