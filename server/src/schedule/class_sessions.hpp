#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "storage/database.hpp"

namespace veltra::server {

// A subject (one class of one school) as the room reads it.
struct SubjectRow {
    std::string id;
    std::string name;
    std::string class_name;
    std::string language;
    std::string school_code;
    std::optional<std::string> link_slug;
};

// One class session of a subject.
struct ClassRow {
    std::string id;
    std::string status;  // SCHEDULED, OPEN or ENDED
    std::int64_t starts_at = 0;
    std::int64_t ends_at = 0;
    std::int64_t opens_at = 0;
    std::optional<std::int64_t> ended_at;
    std::optional<std::string> ended_reason;
    bool room_locked = false;
};

// How a caller addresses a class: by subject id or link slug, optionally pinned to one class
// session (channel classes and join links).
struct ClassAddress {
    std::optional<std::string> subject_id;
    std::optional<std::string> slug;
    std::optional<std::string> session_id;
};

// The subject of `address` in `school_code`, or nullopt when there is none there.
std::optional<SubjectRow> find_subject(Database& db, const ClassAddress& address,
                                       const std::string& school_code);
// The subject of a class session, whichever school it belongs to.
std::optional<SubjectRow> subject_of_session(Database& db, const std::string& session_id);

// The class session the address means at `now_ms`: the pinned one, or else the subject's open
// class, else today's next scheduled one, else today's last ended one (school time zone).
std::optional<ClassRow> find_class(Database& db, const SubjectRow& subject,
                                   const std::optional<std::string>& session_id,
                                   std::int64_t now_ms);
std::optional<ClassRow> class_by_id(Database& db, const std::string& session_id);

// The account's role in the subject ("MAIN_TEACHER", "ASSISTANT", "STUDENT"), or nullopt for
// an account that is not in the class.
std::optional<std::string> class_role(Database& db, const std::string& subject_id,
                                      const std::string& account_id);

// The device the account is in the class on, when it is in the room now.
std::optional<std::string> present_device(Database& db, const std::string& session_id,
                                          const std::string& account_id);

// {removalId, removedAt, readmitted} of the account's removal from the class, or null.
nlohmann::json removal_json(Database& db, const std::string& session_id,
                            const std::string& account_id);

// The class session as the schema's ClassSession, seen by `viewer_id` with `role`.
nlohmann::json class_session_json(Database& db, const SubjectRow& subject, const ClassRow& row,
                                  const std::string& viewer_id, const std::string& role);

// The subject's next scheduled class after `now_ms` other than `except_id`, as a Lesson.
nlohmann::json next_lesson_json(Database& db, const SubjectRow& subject,
                                const std::string& except_id, std::int64_t now_ms);

// A teacher or classmate as the schema's RoomPerson, or null.
nlohmann::json room_person_json(Database& db, const std::string& account_id);
// The account enrolled in the subject with `role` ("TEACHER", "ASSISTANT"), or null.
nlohmann::json staff_json(Database& db, const std::string& subject_id, const char* role);

// How long an admission or a readmission may be used to enter.
inline constexpr std::int64_t admission_life_ms = std::int64_t{2} * 60 * 1000;
// How long after leaving a client may come back with its rejoin token without waiting.
inline constexpr std::int64_t rejoin_grace_ms = std::int64_t{60} * 1000;

}  // namespace veltra::server
