#include "boards/unreadable_op.hpp"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <algorithm>
#include <cstdint>

#include "veltra/collab/v1/sync.pb.h"

namespace veltra::server {
namespace {

namespace pb = veltra::collab::v1;
using google::protobuf::internal::WireFormatLite;

// Longer op ids are not ids a client makes.
constexpr std::size_t op_id_max_bytes = 128;

bool is_field(std::uint32_t tag, int number) {
    return WireFormatLite::GetTagFieldNumber(tag) == number &&
           WireFormatLite::GetTagWireType(tag) == WireFormatLite::WIRETYPE_LENGTH_DELIMITED;
}

// Skips fields until the length-delimited field `number`; false when the bytes end first or
// do not decode.
bool seek_field(google::protobuf::io::CodedInputStream& in, int number) {
    for (std::uint32_t tag = in.ReadTag(); tag != 0; tag = in.ReadTag()) {
        if (is_field(tag, number)) return true;
        if (!WireFormatLite::SkipField(&in, tag)) return false;
    }
    return false;
}

}  // namespace

std::optional<std::string> op_id_of_unreadable(std::string_view frame) {
    google::protobuf::io::CodedInputStream in(reinterpret_cast<const std::uint8_t*>(frame.data()),
                                              static_cast<int>(frame.size()));
    std::uint32_t length = 0;
    if (!seek_field(in, pb::ClientFrame::kOpFieldNumber) || !in.ReadVarint32(&length)) {
        return std::nullopt;
    }
    // The operation may go on past the bytes at hand; its op id comes first on the wire.
    in.PushLimit(static_cast<int>(std::min<std::uint32_t>(length, INT32_MAX)));
    std::string op_id;
    if (!seek_field(in, pb::Op::kOpIdFieldNumber) || !WireFormatLite::ReadString(&in, &op_id) ||
        op_id.empty() || op_id.size() > op_id_max_bytes) {
        return std::nullopt;
    }
    return op_id;
}

}  // namespace veltra::server
