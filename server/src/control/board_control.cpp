/*
 * Registers the teacher's board actions on the control API. Each action reads sessionId from the
 * body and calls one Boards method, which returns either a JSON result or an error message.
 * result_of turns that message into a 409. Actions that change what students see (board-open,
 * board-close, board-visible) also publish a "session.changed" notice for the "board" part after
 * they succeed. board-grant and work-assign publish nothing.
 */
#include "control/board_control.hpp"

namespace veltra::server {
namespace {

using nlohmann::json;

// Any message from a Boards call becomes a 409 conflict. A JSON outcome is moved through
// unchanged.
ControlResult result_of(std::variant<json, std::string> outcome) {
    if (auto* message = std::get_if<std::string>(&outcome)) return control_conflict(*message);
    return std::get<json>(std::move(outcome));
}

// Runs `action(session_id)` for the body's class.
template <class Action>
ControlResult for_class(const json& body, Action&& action) {
    const auto* session_id = text_member(body, "sessionId");
    // A missing or empty sessionId is a 400, and the action does not run.
    if (session_id == nullptr) return bad_control_request("cần sessionId");
    return result_of(action(*session_id));
}

// The same, and once done the class hears that its board changed: students already in class
// read it again at once instead of at their next poll.
template <class Action>
ControlResult for_class_board(Notices& notices, const json& body, Action&& action) {
    auto result = for_class(body, std::forward<Action>(action));
    // The notice is sent only on success. Dereferencing sessionId here is valid only because
    // for_class returns JSON only after finding a non-empty sessionId.
    if (std::holds_alternative<json>(result)) {
        notices.publish({*text_member(body, "sessionId"),
                         "session.changed",
                         {{"parts", json::array({"board"})}}});
    }
    return result;
}

}  // namespace

void add_board_actions(DevControl& control, Boards& boards, Notices& notices) {
    control.add("board-open", "Mở (hoặc mở lại) bảng lớp của buổi học",
                [&boards, &notices](const json& body) {
                    return for_class_board(notices, body, [&](const std::string& id) {
                        return boards.open_class_board(id);
                    });
                });
    control.add("board-close", "Đóng bảng lớp: mọi thao tác sau đó bị từ chối",
                [&boards, &notices](const json& body) {
                    return for_class_board(notices, body, [&](const std::string& id) {
                        return boards.close_class_board(id);
                    });
                });
    // accountId is checked before sessionId, so a body missing both reports accountId.
    control.add("board-grant", "Cho (hoặc thôi cho) một học sinh viết trên bảng lớp",
                [&boards](const json& body) {
                    const auto* account_id = text_member(body, "accountId");
                    if (account_id == nullptr)
                        return ControlResult(bad_control_request("cần accountId"));
                    // allow defaults to true when it is absent or not a boolean, so {"sessionId",
                    // "accountId"} alone grants writing.
                    const bool allow = flag_member(body, "allow").value_or(true);
                    return for_class(body, [&](const std::string& id) {
                        return boards.set_writer(id, *account_id, allow);
                    });
                });
    control.add("board-visible", "Cho học sinh thấy (hoặc ẩn) bảng lớp {sessionId, visible}",
                [&boards, &notices](const json& body) {
                    const auto visible = flag_member(body, "visible");
                    // visible has no default: it must be a boolean, or the request is a 400.
                    if (!visible) return ControlResult(bad_control_request("cần visible"));
                    return for_class_board(notices, body, [&](const std::string& id) {
                        return boards.set_class_board_visible(id, *visible);
                    });
                });
    control.add("work-assign",
                "Giao một trang vào bài làm của học sinh {sessionId, accountId, title}",
                [&boards](const json& body) {
                    const auto* account_id = text_member(body, "accountId");
                    if (account_id == nullptr)
                        return ControlResult(bad_control_request("cần accountId"));
                    const auto* title = text_member(body, "title");
                    // title is optional. An absent or empty title reaches assign_work_page as "".
                    const std::string page_title = title != nullptr ? *title : "";
                    return for_class(body, [&](const std::string& id) {
                        return boards.assign_work_page(id, *account_id, page_title);
                    });
                });
}

}  // namespace veltra::server
