#pragma once

#include <string>

#include "veltra/collab/v1/op.pb.h"

namespace veltra::server {

namespace pb = veltra::collab::v1;

// Who writes an operation on a board. Staff of the lesson may do everything a client may send;
// the owner of a workspace manages its pages; other students draw.
enum class BoardRole { student, owner, staff };

// Kinds only the server itself writes; a client sending one is refused.
bool is_server_only(const pb::Op& op);
// Kinds only staff may send.
bool is_staff_only(const pb::Op& op);
// Kinds that act on the page of `Op.page_id` (the page must exist and be live).
bool acts_on_page(const pb::Op& op);
// Kinds that change objects: a student may send them only on the current page of a class
// board, and they are refused once the page was cleared after the sender's base.
bool changes_objects(const pb::Op& op);
// Page-management kinds a workspace owner may send (staff may too).
bool manages_pages(const pb::Op& op);
// The page a page-level operation acts on (`Op.page_id`; a ClearPage may name it in its body).
std::string target_page_of(const pb::Op& op);
// The page an operation is filed under in the history: its page for page kinds, the added or
// deleted page for page management, empty for board-level kinds.
std::string history_page_of(const pb::Op& op);
// Props fields a student may never send (pinning, trace text).
bool has_staff_props(const pb::ObjectProps& props);
// AddPage fields only the server fills.
bool has_server_page_fields(const pb::AddPage& add);

}  // namespace veltra::server
