/*
 * Numbers each class session's notices by raising a stored per-session counter, then passes the
 * notice and its version to the sink. The order_ lock covers both the database step and the
 * delivery, so notices reach the sink in the order their versions were taken.
 */
#include "realtime/notices.hpp"

namespace veltra::server {

std::optional<std::int64_t> Notices::publish(const Notice& notice) {
    const std::lock_guard lock(order_);
    const auto version = store_.with([&](Database& db) -> std::optional<std::int64_t> {
        auto prepared = db.query(
            "INSERT INTO notice_versions (class_session_id, version) VALUES (?1, 1) "
            "ON CONFLICT (class_session_id) DO UPDATE SET version = version + 1 "
            "RETURNING version",
            {notice.session_id});
        auto* row = std::get_if<Statement>(&prepared);
        if (row == nullptr || !row->step()) return std::nullopt;
        const auto stored = row->integer(0);
        while (row->step()) {
        }  // finish the statement so the new version is committed before it is sent
        if (row->error()) return std::nullopt;
        return stored;
    });
    if (!version) return std::nullopt;
    // The caller's fields are copied first, so a field named type, session_id or version is
    // overwritten by the real value.
    auto message = notice.fields;
    message["type"] = notice.type;
    message["session_id"] = notice.session_id;
    message["version"] = *version;
    sink_.deliver(notice.session_id, message, notice.audience);
    return version;
}

void Notices::publish(const std::vector<Notice>& notices) {
    for (const auto& notice : notices) publish(notice);
}

}  // namespace veltra::server
