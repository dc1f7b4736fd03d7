#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "storage/database.hpp"

namespace veltra::server {

// Focus mode of one class session as the teacher set it; both off until set.
struct FocusSettings {
    bool focus_on = false;
    bool capture_block = false;
};

FocusSettings focus_settings(Database& db, const std::string& session_id);
// Stores the settings; the database's error, if any.
std::optional<DbError> store_focus_settings(Database& db, const std::string& session_id,
                                            const FocusSettings& settings);

// `focusOn` and `captureBlock` of a class session's answer.
void add_focus_settings(Database& db, nlohmann::json& session, const std::string& session_id);

// The focus reports of a class session in the order received: accountId, state, event, reason,
// occurredAt, receivedAt.
nlohmann::json focus_reports(Database& db, const std::string& session_id);

}  // namespace veltra::server
