#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "storage/database.hpp"

namespace veltra::server {

// A student's place in the waiting room of one class, for one device.
struct LobbyEntry {
    std::string id;
    std::string session_id;
    std::string account_id;
    std::string device_id;
    std::string device_label;
    std::string reason;  // FIRST, REJOIN, OTHER_DEVICE, LEFT_FOCUS
    std::string status;  // WAITING, ADMITTED, LEFT, EXPIRED, USED
    std::int64_t requested_at = 0;
    std::optional<std::int64_t> left_class_at;  // when the student had left the class
};

// The entry as the schema's LobbyEntry.
nlohmann::json lobby_entry_json(const LobbyEntry& entry);

std::optional<LobbyEntry> find_lobby_entry(Database& db, const std::string& entry_id);

// The entry this device holds in the class: waiting, or admitted and still valid at `now_ms`.
std::optional<LobbyEntry> held_lobby_entry(Database& db, const std::string& session_id,
                                           const std::string& account_id,
                                           const std::string& device_id, std::int64_t now_ms);

// A new waiting entry.
std::optional<LobbyEntry> add_lobby_entry(Database& db, LobbyEntry entry, std::int64_t now_ms);

// What can happen to an entry: the teacher admits a waiting one; the student leaves a waiting
// or admitted one; the teacher or the server expires a waiting one.
enum class LobbyMove { admit, leave, expire };

// Applies `move` to the entry; true when the entry was in a state that allows it.
bool move_lobby_entry(Database& db, const std::string& entry_id, LobbyMove move,
                      std::int64_t now_ms);

// Uses this device's valid admission to enter; true when there was one.
bool take_admission(Database& db, const std::string& session_id, const std::string& account_id,
                    const std::string& device_id, std::int64_t now_ms);

// Expires every waiting entry of the class (of one account when `account_id` is given) and
// returns the ids that expired.
std::vector<std::string> expire_waiting(Database& db, const std::string& session_id,
                                        const std::optional<std::string>& account_id);

}  // namespace veltra::server
