#pragma once

#include <map>
#include <string>

#include "veltra/board/page_state.hpp"
#include "veltra/collab/v1/collab.pb.h"

namespace veltra::server {

namespace pb = veltra::collab::v1;

// Object id → owner account.
using Owners = std::map<std::string, std::string, std::less<>>;

// The page a snapshot describes, ready for the operations after its seq.
board::PageState page_from_snapshot(const pb::PageSnapshot& snapshot);
// The page's live objects bottom first, each with its owner, and its class view.
pb::PageSnapshot page_snapshot(const board::PageState& page, const Owners& owners,
                               const std::string& page_id, std::uint64_t seq);
// The listed objects of the page (those a clear takes away), with their owners.
pb::PageSnapshot removed_objects(const board::PageState& page, const Owners& owners,
                                 const std::string& page_id,
                                 const google::protobuf::RepeatedPtrField<std::string>& ids);
// Folds one committed operation into its page with the server's rules. A restore puts back
// the objects its clear removed (`restored`) that are still absent.
void fold_record(board::PageState& page, const pb::BoardOp& record,
                 const pb::PageSnapshot* restored);

}  // namespace veltra::server
