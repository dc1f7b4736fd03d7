/*
 * Registers the teacher's room actions and two realtime test switches on the control object. Each
 * database action goes through RoomActions::run, which opens a transaction, lets the action
 * collect notices into a pending list, and commits. It publishes those notices only if the action
 * answered with JSON, so a refusal leaves nothing written and sends nothing. for_student adds a
 * check that the body names an existing class session and a student of its subject. One
 * RoomActions object is shared by every registered lambda through a shared_ptr, while the store,
 * clock, notices and hub are held by reference and must outlive the registered actions.
 */
#include "control/room_control.hpp"

#include "accounts/accounts.hpp"
#include "room/lobby.hpp"
#include "schedule/class_sessions.hpp"

namespace veltra::server {
namespace {

using nlohmann::json;

// The student `account_id` of the class `session_id`, both named by the body.
std::variant<std::pair<std::string, std::string>, ControlRefusal> class_and_student(
    Database& db, const json& body) {
    const auto* session_id = text_member(body, "sessionId");
    const auto* account_id = text_member(body, "accountId");
    if (session_id == nullptr || account_id == nullptr) {
        return bad_control_request("cần sessionId và accountId");
    }
    // The account must hold the STUDENT role in the subject the session belongs to. Teachers and
    // assistants of that class are refused as not found, just like accounts with no enrolment.
    const auto subject = subject_of_session(db, *session_id);
    if (!subject) return control_not_found("không có buổi học " + *session_id);
    if (class_role(db, subject->id, *account_id) != "STUDENT") {
        return control_not_found(*account_id + " không phải học sinh của lớp này");
    }
    return std::pair{*session_id, *account_id};
}

// A control action's work on the database: the result, and the notices to send once it is
// stored.
using RoomWork = std::function<ControlResult(Database&, std::vector<Notice>&)>;

// The actions that write times read clock_ once, before entering run, so every row and id one call
// writes shares a single timestamp.
class RoomActions {
  public:
    RoomActions(Store& store, const ServerClock& clock, Notices& notices, RemovalListener removed)
        : store_(store), clock_(clock), notices_(notices), removed_(std::move(removed)) {}

    ControlResult admit(const json& body);
    ControlResult expire(const json& body);
    ControlResult lock(const json& body, bool locked);
    ControlResult remove(const json& body);
    ControlResult readmit(const json& body);
    ControlResult send(const json& body);
    ControlResult teacher_presence(const json& body);
    ControlResult supersede(const json& body);

  private:
    // Runs `work(db, notices, session_id, account_id)` for the class and student the body names.
    template <class Work>
    ControlResult for_student(const json& body, Work&& work) {
        // The session and student checks run inside the same transaction as the work, so the
        // checks and the writes see the same data.
        return run([&](Database& db, std::vector<Notice>& notices) -> ControlResult {
            auto named = class_and_student(db, body);
            if (auto* refusal = std::get_if<ControlRefusal>(&named)) return *refusal;
            const auto& [session_id, account_id] = std::get<0>(named);
            return work(db, notices, session_id, account_id);
        });
    }

    // Runs `work` in one transaction: a refusal changes nothing and sends nothing.
    ControlResult run(const RoomWork& work) {
        std::vector<Notice> pending;
        auto result = store_.with([&](Database& db) -> ControlResult {
            Transaction transaction(db);
            // When the transaction cannot begin, the answer is a conflict and the work never runs.
            if (auto error = transaction.begin_error()) return control_conflict(error->message);
            auto done = work(db, pending);
            // Returning before commit leaves the transaction uncommitted, so a refusal keeps none
            // of the writes the work made.
            if (std::holds_alternative<ControlRefusal>(done)) return done;
            // A commit failure is also a conflict, and because it is not JSON, the pending notices
            // are dropped with it.
            if (auto error = transaction.commit()) return control_conflict(error->message);
            return done;
        });
        // Publishing happens after store_.with returns, outside the database call.
        if (std::holds_alternative<json>(result)) notices_.publish(pending);
        return result;
    }

    Store& store_;
    const ServerClock& clock_;
    Notices& notices_;
    // The listener may be empty; remove tests it before calling it.
    RemovalListener removed_;
};

// Answers nullopt when the class session exists, and otherwise the not-found refusal that callers
// return as is.
std::optional<ControlRefusal> require_class(Database& db, const std::string& session_id) {
    if (class_by_id(db, session_id)) return std::nullopt;
    return control_not_found("không có buổi học " + session_id);
}

ControlResult RoomActions::admit(const json& body) {
    const auto* entry_id = text_member(body, "entryId");
    if (entry_id == nullptr) return bad_control_request("cần entryId");
    const auto now = clock_.now_ms();
    return run([&](Database& db, std::vector<Notice>& notices) -> ControlResult {
        const auto entry = find_lobby_entry(db, *entry_id);
        if (!entry) return control_not_found("không có chỗ chờ " + *entry_id);
        // A false return means the entry exists but is no longer waiting, for example one already
        // admitted or expired. That is a conflict rather than not found.
        if (!move_lobby_entry(db, *entry_id, LobbyMove::admit, now)) {
            return control_conflict("chỗ chờ không còn ở trạng thái WAITING");
        }
        // Only the waiting device learns of its admission; staff re-read the list.
        notices.push_back({entry->session_id,
                           "admitted",
                           {{"entry_id", entry->id}},
                           {entry->account_id, entry->device_id}});
        // lobby.changed goes to the whole session with no fields.
        notices.push_back({entry->session_id, "lobby.changed"});
        return json{{"entryId", entry->id}, {"status", "ADMITTED"}};
    });
}

ControlResult RoomActions::expire(const json& body) {
    const auto* entry_id = text_member(body, "entryId");
    const auto* session_id = text_member(body, "sessionId");
    // Exactly one of the two is accepted. When both are given or neither is, the two null tests
    // compare equal and the body is refused.
    if ((entry_id == nullptr) == (session_id == nullptr)) {
        return bad_control_request("cần đúng một trong entryId và sessionId");
    }
    const auto now = clock_.now_ms();
    return run([&](Database& db, std::vector<Notice>& notices) -> ControlResult {
        std::vector<std::string> expired;
        std::string session;
        if (entry_id != nullptr) {
            const auto entry = find_lobby_entry(db, *entry_id);
            if (!entry) return control_not_found("không có chỗ chờ " + *entry_id);
            if (!move_lobby_entry(db, *entry_id, LobbyMove::expire, now)) {
                return control_conflict("chỗ chờ không còn ở trạng thái WAITING");
            }
            expired.push_back(*entry_id);
            session = entry->session_id;
        } else {
            if (auto missing = require_class(db, *session_id)) return *missing;
            // With no account, expire_waiting closes every waiting entry of the session and
            // returns their ids. When nothing was waiting, the answer is an empty list.
            expired = expire_waiting(db, *session_id, std::nullopt);
            session = *session_id;
        }
        // lobby.changed is sent only when at least one entry expired.
        if (!expired.empty()) notices.push_back({session, "lobby.changed"});
        return json{{"expired", expired}};
    });
}

// Locking expires every waiting entry (unlocking does not bring them back); students in the
// room re-read the session, staff the lock and the list.
ControlResult RoomActions::lock(const json& body, bool locked) {
    const auto* session_id = text_member(body, "sessionId");
    if (session_id == nullptr) return bad_control_request("cần sessionId");
    return run([&](Database& db, std::vector<Notice>& notices) -> ControlResult {
        if (auto missing = require_class(db, *session_id)) return *missing;
        // room_locked is stored as 1 or 0. The class check just above makes sure the update has a
        // row to change.
        if (auto error = db.run("UPDATE class_sessions SET room_locked = ?2 WHERE id = ?1",
                                {*session_id, std::int64_t{locked ? 1 : 0}})) {
            return control_conflict(error->message);
        }
        // Unlocking expires nothing and answers with expired as an empty list. Locking returns the
        // ids of every entry that was waiting.
        const auto expired =
            locked ? expire_waiting(db, *session_id, std::nullopt) : std::vector<std::string>{};
        // The notices go out in the order lock change, then lobby change if any, then session
        // change.
        notices.push_back({*session_id, "room.lock.changed", {{"locked", locked}}});
        if (!expired.empty()) notices.push_back({*session_id, "lobby.changed"});
        notices.push_back({*session_id, "session.changed", {{"parts", json::array({"session"})}}});
        return json{{"sessionId", *session_id}, {"locked", locked}, {"expired", expired}};
    });
}

ControlResult RoomActions::remove(const json& body) {
    const auto now = clock_.now_ms();
    // This is filled inside the transaction and read only after the transaction committed, so that
    // the removal listener can be told.
    std::pair<std::string, std::string> sent_out;
    auto result = for_student(
        body,
        [&](Database& db, std::vector<Notice>& notices, const std::string& session_id,
            const std::string& account_id) -> ControlResult {
            // Each removal gets a fresh id. Removing the same student again overwrites the row
            // through the upsert, with a new id and readmitted_at cleared, so an earlier
            // readmission no longer counts.
            const auto removal_id = uuid_v7(now);
            if (auto error = db.run(
                    "INSERT INTO removals (class_session_id, account_id, removed_at, removal_id, "
                    "readmitted_at) VALUES (?1, ?2, ?3, ?4, NULL) "
                    "ON CONFLICT (class_session_id, account_id) DO UPDATE SET removed_at = "
                    "excluded.removed_at, removal_id = excluded.removal_id, readmitted_at = NULL",
                    {session_id, account_id, now, removal_id})) {
                return control_conflict(error->message);
            }
            // This closes the student's open presence row at the removal time. A student who is
            // not in the room matches no row.
            db.run(
                "UPDATE presence SET left_at = ?3 WHERE class_session_id = ?1 AND account_id = ?2 "
                "AND left_at IS NULL",
                {session_id, account_id, now});
            // Only this student's waiting entries expire, so a removed student cannot be admitted
            // from the lobby afterwards.
            const auto expired = expire_waiting(db, session_id, account_id);
            sent_out = {session_id, account_id};
            // participant.removed targets the account with an empty device id, while
            // roster.changed goes to the whole session.
            notices.push_back({session_id,
                               "participant.removed",
                               {{"removal_id", removal_id}},
                               {account_id, ""}});
            notices.push_back({session_id, "roster.changed"});
            if (!expired.empty()) notices.push_back({session_id, "lobby.changed"});
            return json{{"removalId", removal_id}};
        });
    // The listener runs after the notices are published, only for a committed removal, and outside
    // the store.
    if (std::holds_alternative<json>(result) && removed_) removed_(sent_out.first, sent_out.second);
    return result;
}

ControlResult RoomActions::readmit(const json& body) {
    const auto now = clock_.now_ms();
    return for_student(
        body,
        [&](Database& db, std::vector<Notice>& notices, const std::string& session_id,
            const std::string& account_id) -> ControlResult {
            // removal_json is null when the student has no removal row. Readmitting twice is not
            // refused: the row still exists, and readmitted_at is overwritten with the later time.
            const auto removal = removal_json(db, session_id, account_id);
            if (removal.is_null()) return control_not_found(account_id + " chưa bị mời ra");
            db.run(
                "UPDATE removals SET readmitted_at = ?3 WHERE class_session_id = ?1 "
                "AND account_id = ?2",
                {session_id, account_id, now});
            // The removal id read from the stored row is echoed in both the notice and the answer,
            // so a readmission names the removal it undoes.
            notices.push_back({session_id,
                               "participant.readmitted",
                               {{"removal_id", removal.at("removalId")}},
                               {account_id, ""}});
            return json{{"removalId", removal.at("removalId")}};
        });
}

// Any notice to a class session, for tests and the teacher console: the type and its fields as
// given, to every watcher or only to one account or one device.
ControlResult RoomActions::send(const json& body) {
    const auto* session_id = text_member(body, "sessionId");
    const auto* type = text_member(body, "type");
    if (session_id == nullptr || type == nullptr) {
        return bad_control_request("cần sessionId và type");
    }
    // fields defaults to an empty object when absent, and a value that is present but not an
    // object, such as an array, is refused.
    const auto fields = body.value("fields", json::object());
    if (!fields.is_object()) return bad_control_request("fields phải là một đối tượng JSON");
    const auto* account_id = text_member(body, "accountId");
    const auto* device_id = text_member(body, "deviceId");
    // A device target needs its account. An account alone is allowed, and then the device part of
    // the target is left empty.
    if (device_id != nullptr && account_id == nullptr) {
        return bad_control_request("deviceId cần kèm accountId");
    }
    const Notice notice{
        *session_id,
        *type,
        fields,
        {account_id != nullptr ? *account_id : "", device_id != nullptr ? *device_id : ""}};
    // The class check is a separate store call and publish runs after it, with no transaction, so
    // this action does not go through run.
    const bool known =
        store_.with([&](Database& db) { return class_by_id(db, *session_id); }).has_value();
    if (!known) return control_not_found("không có buổi học " + *session_id);
    const auto version = notices_.publish(notice);
    // publish returns the stored notice version, or nothing when the version could not be stored.
    if (!version) return control_conflict("không lưu được phiên bản thông báo");
    return json{{"version", *version}};
}

// The main teacher of the class enters or leaves the room from the console's own device, so the
// students see them arrive, or see them away while the class runs.
ControlResult RoomActions::teacher_presence(const json& body) {
    const auto* session_id = text_member(body, "sessionId");
    const auto present = flag_member(body, "present");
    if (session_id == nullptr || !present) {
        return bad_control_request("cần sessionId và present là true hoặc false");
    }
    const auto now = clock_.now_ms();
    return run([&](Database& db, std::vector<Notice>& notices) -> ControlResult {
        const auto subject = subject_of_session(db, *session_id);
        if (!subject) return control_not_found("không có buổi học " + *session_id);
        // With no ORDER BY, a subject that has several teachers uses whichever teacher row the
        // query yields first.
        const auto teacher = first_row(
            db, "SELECT account_id FROM enrolments WHERE subject_id = ?1 AND role = 'TEACHER'",
            {subject->id}, [](Statement& row) { return row.text(0); });
        if (!teacher) return control_not_found("lớp chưa có giáo viên");
        // The console device id is built from the teacher's account, so teacher t1 becomes
        // console-t1. INSERT OR IGNORE keeps an existing row of that id.
        const auto device = "console-" + *teacher;
        // Not a digest of any device key: nobody can sign in as this device.
        db.run(
            "INSERT OR IGNORE INTO devices (id, account_id, device_key_hash, label, platform, "
            "first_seen_at, last_seen_at) VALUES (?1, ?2, 'console', 'Bảng điều khiển', 'console', "
            "?3, ?3)",
            {device, *teacher, now});
        // present true inserts a presence row, or if one exists for this session and teacher,
        // reopens it by clearing left_at and keeps its earlier joined_at and device. present false
        // closes the open row, and matches nothing if none is open.
        const auto error =
            *present ? db.run(
                           "INSERT INTO presence (class_session_id, account_id, device_id, "
                           "joined_at, left_at) VALUES (?1, ?2, ?3, ?4, NULL) ON CONFLICT "
                           "(class_session_id, account_id) DO UPDATE SET left_at = NULL",
                           {*session_id, *teacher, device, now})
                     : db.run(
                           "UPDATE presence SET left_at = ?3 WHERE class_session_id = ?1 AND "
                           "account_id = ?2 AND left_at IS NULL",
                           {*session_id, *teacher, now});
        if (error) return control_conflict(error->message);
        // Both host.changed and roster.changed go to the whole session, whether the teacher
        // arrived or left.
        notices.push_back({*session_id, "host.changed"});
        notices.push_back({*session_id, "roster.changed"});
        return json{{"sessionId", *session_id}, {"present", *present}};
    });
}

// Another device of the student took the seat: the device in class learns which one.
ControlResult RoomActions::supersede(const json& body) {
    // deviceLabel is optional and read before the transaction; any non-text value counts as
    // absent.
    const auto* label = text_member(body, "deviceLabel");
    return for_student(
        body,
        [&](Database& db, std::vector<Notice>& notices, const std::string& session_id,
            const std::string& account_id) -> ControlResult {
            // present_device gives the student's device now in class. Without one, the answer is a
            // conflict, not a not found, since the class and the student both exist.
            const auto device = present_device(db, session_id, account_id);
            if (!device) return control_conflict(account_id + " không ở trong lớp");
            const auto device_label = label != nullptr ? *label : std::string("Máy khác");
            // The notice targets only the account's device that is in class, not the account's
            // other devices.
            notices.push_back({session_id,
                               "device.superseded",
                               {{"device_label", device_label}},
                               {account_id, *device}});
            return json{{"accountId", account_id}, {"deviceLabel", device_label}};
        });
}

}  // namespace

void add_room_actions(DevControl& control, Store& store, const ServerClock& clock, Notices& notices,
                      RealtimeHub& hub, RemovalListener removed) {
    // The shared_ptr keeps RoomActions alive as long as any registered lambda holds a copy of it.
    auto actions = std::make_shared<RoomActions>(store, clock, notices, std::move(removed));
    control.add("lobby-admit", "cho một chỗ chờ vào lớp {entryId}",
                [actions](const json& body) { return actions->admit(body); });
    control.add("lobby-expire", "đóng chỗ chờ {entryId} hoặc mọi chỗ chờ của {sessionId}",
                [actions](const json& body) { return actions->expire(body); });
    control.add("room-lock", "khoá lớp {sessionId}",
                [actions](const json& body) { return actions->lock(body, true); });
    control.add("room-unlock", "mở khoá lớp {sessionId}",
                [actions](const json& body) { return actions->lock(body, false); });
    control.add("student-remove", "mời học sinh ra khỏi lớp {sessionId, accountId}",
                [actions](const json& body) { return actions->remove(body); });
    control.add("student-readmit", "cho học sinh vào lại {sessionId, accountId}",
                [actions](const json& body) { return actions->readmit(body); });
    control.add("teacher-presence", "giáo viên vào lớp hoặc tạm rời lớp {sessionId, present}",
                [actions](const json& body) { return actions->teacher_presence(body); });
    control.add("device-supersede",
                "học sinh chuyển sang máy khác {sessionId, accountId, deviceLabel?}",
                [actions](const json& body) { return actions->supersede(body); });
    control.add("notice-send", "gửi thông báo {sessionId, type, fields?, accountId?, deviceId?}",
                [actions](const json& body) { return actions->send(body); });
    // These two switches act on the hub directly, with no store, transaction or notice involved.
    control.add("pongs-drop", "ngừng trả lời ping {on}", [&hub](const json& body) -> ControlResult {
        const auto on = flag_member(body, "on");
        if (!on) return bad_control_request("cần on là true hoặc false");
        hub.drop_pongs(*on);
        return json{{"on", *on}};
    });
    control.add("bus-health", "đặt tình trạng bus {ok}", [&hub](const json& body) -> ControlResult {
        const auto ok = flag_member(body, "ok");
        if (!ok) return bad_control_request("cần ok là true hoặc false");
        hub.set_bus_ok(*ok);
        return json{{"ok", *ok}};
    });
}

}  // namespace veltra::server
