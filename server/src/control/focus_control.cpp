/*
 * Registers the focus-set control action, which changes a class session's focus_on and
 * capture_block settings and announces the change. set_focus checks the body before touching the
 * store. It then reads, merges and writes the settings inside one store.with call, and publishes
 * focus.changed only when that call produced a JSON answer.
 */
#include "control/focus_control.hpp"

#include "room/focus_settings.hpp"
#include "schedule/class_sessions.hpp"

namespace veltra::server {
namespace {

using nlohmann::json;

ControlResult set_focus(Store& store, Notices& notices, const json& body) {
    const auto* session_id = text_member(body, "sessionId");
    if (session_id == nullptr) return bad_control_request("cần sessionId");
    const auto focus_on = flag_member(body, "focusOn");
    const auto capture_block = flag_member(body, "captureBlock");
    // A member that is present but not a boolean is refused rather than treated as left out, and a
    // body with neither member is refused too, so at least one switch is always given.
    const bool mistyped = (body.contains("focusOn") && !focus_on) ||
                          (body.contains("captureBlock") && !capture_block);
    if (mistyped || (!focus_on && !capture_block)) {
        return bad_control_request("cần focusOn hoặc captureBlock là true/false");
    }
    auto result = store.with([&](Database& db) -> ControlResult {
        if (!class_by_id(db, *session_id)) {
            return control_not_found("không có buổi học " + *session_id);
        }
        auto settings = focus_settings(db, *session_id);
        // value_or keeps the stored value of a switch left out: with focusOn false and no
        // captureBlock, a stored capture_block of true stays true.
        settings.focus_on = focus_on.value_or(settings.focus_on);
        settings.capture_block = capture_block.value_or(settings.capture_block);
        // A failed write becomes a conflict, and because the result is then not JSON, no notice is
        // published.
        if (auto error = store_focus_settings(db, *session_id, settings)) {
            return control_conflict(error->message);
        }
        return json{{"sessionId", *session_id},
                    {"focusOn", settings.focus_on},
                    {"captureBlock", settings.capture_block}};
    });
    // Students in the room re-read the session and find the new switches there.
    if (std::holds_alternative<json>(result)) {
        notices.publish({*session_id, "focus.changed", {{"parts", json::array({"session"})}}});
    }
    return result;
}

}  // namespace

void add_focus_actions(DevControl& control, Store& store, Notices& notices) {
    control.add("focus-set",
                "bật/tắt Tập trung và chặn chụp màn hình {sessionId, focusOn, captureBlock}",
                [&store, &notices](const json& body) { return set_focus(store, notices, body); });
}

}  // namespace veltra::server
