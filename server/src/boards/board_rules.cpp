/*
 * Sorts operation kinds for permission and routing checks: which kinds only the server or only
 * staff may write, which act on a page or its objects, which manage pages, and which page an
 * operation targets or is filed under. Each test switches on the kind case, so any kind not listed
 * is false, except in acts_on_page, where it falls through to changes_objects.
 */
#include "boards/board_rules.hpp"

namespace veltra::server {

using Kind = pb::Op::KindCase;

bool is_server_only(const pb::Op& op) {
    switch (op.kind_case()) {
        case Kind::kSetWorkDone:
        case Kind::kSetAssignmentState:
        case Kind::kTabsChanged:
            return true;
        default:
            return false;
    }
}

bool is_staff_only(const pb::Op& op) {
    switch (op.kind_case()) {
        case Kind::kClearPage:
        case Kind::kRestore:
        case Kind::kSetPageBackground:
        case Kind::kSetPermission:
        case Kind::kSetBoardVisible:
        case Kind::kSetView:
        case Kind::kSetViewLock:
        case Kind::kSetBoardOptions:
        case Kind::kSetShowcase:
        case Kind::kSetStageSource:
        case Kind::kSetPlayback:
        case Kind::kSetStageFrame:
            return true;
        default:
            return false;
    }
}

bool changes_objects(const pb::Op& op) {
    switch (op.kind_case()) {
        case Kind::kAddObject:
        case Kind::kSetProps:
        case Kind::kDelete:
        case Kind::kReorder:
        case Kind::kTextLock:
        case Kind::kTransformObjects:
            return true;
        default:
            return false;
    }
}

bool acts_on_page(const pb::Op& op) {
    switch (op.kind_case()) {
        case Kind::kClearPage:
        case Kind::kRestore:
        case Kind::kSetPageBackground:
        case Kind::kSetView:
            return true;
        default:
            // Every object-changing kind also counts as acting on a page, so it inherits the
            // page-must-exist check.
            return changes_objects(op);
    }
}

bool manages_pages(const pb::Op& op) {
    switch (op.kind_case()) {
        case Kind::kAddPage:
        case Kind::kDeletePage:
        case Kind::kSetCurrentPage:
            return true;
        default:
            return false;
    }
}

std::string target_page_of(const pb::Op& op) {
    // The ClearPage body's page is used only when Op.page_id is empty; a non-empty page_id always
    // wins.
    if (op.page_id().empty() && op.has_clear_page()) return op.clear_page().page_id();
    return op.page_id();
}

std::string history_page_of(const pb::Op& op) {
    // Page kinds are filed under their target page first, so an operation carrying both a page id
    // and an AddPage body goes under the page id.
    if (acts_on_page(op)) return target_page_of(op);
    if (op.has_add_page()) return op.add_page().page_id();
    if (op.has_delete_page()) return op.delete_page().page_id();
    return {};
}

// Only a field that is both present and true counts.
bool has_staff_props(const pb::ObjectProps& props) {
    // Sending them off is what every client does when it writes all its fields.
    return (props.has_locked() && props.locked()) || (props.has_trace() && props.trace());
}

bool has_server_page_fields(const pb::AddPage& add) {
    // Any non-default value counts; an empty id or a zero due time or index passes as unset.
    return !add.background_asset_id().empty() || add.due_at_ms() != 0 || !add.share_id().empty() ||
           add.source_idx() != 0;
}

}  // namespace veltra::server
