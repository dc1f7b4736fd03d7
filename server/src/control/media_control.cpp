/*
 * Registers four control actions that script the media room of a class session through
 * MediaStandIn: putting in, updating or taking out a participant, marking one as speaking, setting
 * a connection quality, and disconnecting one with a reason. Every action first goes through
 * target_of, which needs the session id and an identity member and checks in the store that the
 * class exists. The session id itself is the room key passed to the media object. Boolean members
 * go through flag_or or flag_member, so a mistyped value is refused rather than read as false.
 */
#include "control/media_control.hpp"

#include "schedule/class_sessions.hpp"

namespace veltra::server {
namespace {

using nlohmann::json;

// The class session and the participant identity a body names.
struct Target {
    std::string room;
    std::string identity;
};

// identity_key differs by action: media-disconnect names its participant accountId, and the others
// name it identity. Both members must be text before the store is read.
std::variant<Target, ControlRefusal> target_of(Store& store, const json& body,
                                               const char* identity_key) {
    const auto* session_id = text_member(body, "sessionId");
    const auto* identity = text_member(body, identity_key);
    if (session_id == nullptr || identity == nullptr) {
        return bad_control_request(std::string("cần sessionId và ") + identity_key);
    }
    if (!store.with([&](Database& db) { return class_by_id(db, *session_id); })) {
        return control_not_found("không có buổi học " + *session_id);
    }
    return Target{*session_id, *identity};
}

// A member that must be true or false when present.
std::variant<bool, ControlRefusal> flag_or(const json& body, const char* key, bool fallback) {
    // An absent member yields the fallback. A member that is present but not a boolean yields a
    // refusal, which the caller returns before touching the media room.
    if (!body.contains(key)) return fallback;
    const auto flag = flag_member(body, key);
    if (!flag) return bad_control_request(std::string(key) + " phải là true hoặc false");
    return *flag;
}

ControlResult put_participant(Store& store, MediaStandIn& media, const json& body) {
    auto target = target_of(store, body, "identity");
    if (auto* refusal = std::get_if<ControlRefusal>(&target)) return *refusal;
    const auto& [room, identity] = std::get<Target>(target);
    const auto present = flag_or(body, "present", true);
    const auto mic = flag_or(body, "mic", true);
    const auto cam = flag_or(body, "cam", true);
    // All three flags are parsed before any is checked, and the first refusal in the order
    // present, mic, cam is the one returned.
    for (const auto* flag : {&present, &mic, &cam}) {
        if (const auto* refusal = std::get_if<ControlRefusal>(flag)) return *refusal;
    }
    // present false takes the participant out and ignores mic, cam and name. Taking out someone
    // who is not in the room is answered as not found.
    if (!std::get<bool>(present)) {
        if (!media.remove_participant(room, identity)) {
            return control_not_found(identity + " không ở trong phòng");
        }
        return json{{"identity", identity}, {"present", false}};
    }
    const auto* name = text_member(body, "name");
    // The display name defaults to the identity when name is absent or not text. The last two
    // fields are always passed as false and nullopt by this action.
    media.put_participant(room, {identity, name != nullptr ? *name : identity, std::get<bool>(mic),
                                 std::get<bool>(cam), false, std::nullopt});
    return json{{"identity", identity},
                {"present", true},
                {"mic", std::get<bool>(mic)},
                {"cam", std::get<bool>(cam)}};
}

}  // namespace

// store and media are captured by reference into the registered actions, so both must outlive
// them; only media-disconnect also captures the clock.
void add_media_actions(DevControl& control, Store& store, const ServerClock& clock,
                       MediaStandIn& media) {
    control.add(
        "media-participant",
        "người trong phòng hình và tiếng {sessionId, identity, name?, present?, mic?, cam?}",
        [&store, &media](const json& body) { return put_participant(store, media, body); });
    control.add("media-speaking", "người trong phòng đang nói {sessionId, identity, speaking}",
                [&store, &media](const json& body) -> ControlResult {
                    auto target = target_of(store, body, "identity");
                    if (auto* refusal = std::get_if<ControlRefusal>(&target)) return *refusal;
                    const auto speaking = flag_member(body, "speaking");
                    if (!speaking) return bad_control_request("cần speaking là true hoặc false");
                    const auto& [room, identity] = std::get<Target>(target);
                    // set_speaking reports whether the identity is in the room, and a false return
                    // becomes not found.
                    if (!media.set_speaking(room, identity, *speaking)) {
                        return control_not_found(identity + " không ở trong phòng");
                    }
                    return json{{"identity", identity}, {"speaking", *speaking}};
                });
    control.add("media-quality",
                "chất lượng kết nối {sessionId, identity, quality: excellent|good|poor|lost}",
                [&store, &media](const json& body) -> ControlResult {
                    auto target = target_of(store, body, "identity");
                    if (auto* refusal = std::get_if<ControlRefusal>(&target)) return *refusal;
                    const auto* quality = text_member(body, "quality");
                    // A missing or non-text quality, or one that is_stand_in_quality rejects, is
                    // refused before the media room is touched.
                    if (quality == nullptr || !is_stand_in_quality(*quality)) {
                        return bad_control_request("quality là excellent, good, poor hoặc lost");
                    }
                    const auto& [room, identity] = std::get<Target>(target);
                    media.set_quality(room, identity, *quality);
                    return json{{"identity", identity}, {"quality", *quality}};
                });
    control.add("media-disconnect",
                "ngắt học sinh khỏi phòng hình và tiếng {sessionId, accountId, reason: duplicate|"
                "removed|roomDeleted|other|lost}",
                [&store, &clock, &media](const json& body) -> ControlResult {
                    auto target = target_of(store, body, "accountId");
                    if (auto* refusal = std::get_if<ControlRefusal>(&target)) return *refusal;
                    const auto* reason = text_member(body, "reason");
                    // The reason text must pass is_stand_in_leave_reason, and it is echoed back
                    // unchanged in the answer.
                    if (reason == nullptr || !is_stand_in_leave_reason(*reason)) {
                        return bad_control_request(
                            "reason là duplicate, removed, roomDeleted, other hoặc lost");
                    }
                    const auto& [room, identity] = std::get<Target>(target);
                    // The time is passed in whole seconds: now_ms of 90500 gives 90, with integer
                    // division dropping the fraction.
                    media.disconnect(room, identity, *reason, clock.now_ms() / 1000);
                    return json{{"accountId", identity}, {"reason", *reason}};
                });
}

}  // namespace veltra::server
