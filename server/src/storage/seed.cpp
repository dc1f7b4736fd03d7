/*
 * Turns a JSON seed document into database rows: schools, accounts with hashed passwords, subjects
 * with their enrolments and class sessions (plus attendance and stars), and optional join links.
 * The field readers throw SeedError when a field is missing or of the wrong kind, and check()
 * turns a failed insert into one too. The first problem therefore unwinds to insert_seed, which
 * turns it, or any json::exception, into a message. That message reaches in_transaction before
 * commit, so the Transaction drops every row; replace_with_seed first empties the tables inside
 * the same transaction. Session times are minutes relative to a single `now` in milliseconds.
 */
#include "storage/seed.hpp"

#include <fstream>
#include <functional>

#include "accounts/credentials.hpp"
#include "schedule/join_links.hpp"

namespace veltra::server {
namespace {

using nlohmann::json;

// A class opens ten minutes (600000 ms) before it starts; both opens_at and the OPEN status use
// this offset.
constexpr std::int64_t opens_before_start_ms = std::int64_t{10} * 60 * 1000;

// A field of a seed object, reported by name when missing or of the wrong kind.
struct SeedError {
    std::string message;
};

// Throws when `object` isn't a JSON object or lacks `key`, naming the key and dumping the whole
// object so the bad entry can be found in the seed.
const json& need(const json& object, const char* key) {
    if (!object.is_object() || !object.contains(key)) {
        throw SeedError{std::string("thiếu trường \"") + key + "\" trong " + object.dump()};
    }
    return object.at(key);
}

// Only JSON strings pass; a number or boolean under `key` throws instead of being converted.
std::string text(const json& object, const char* key) {
    const auto& value = need(object, key);
    if (!value.is_string()) throw SeedError{std::string("\"") + key + "\" phải là chuỗi"};
    return value.get<std::string>();
}

// An absent or JSON null field becomes SQL NULL; any other non-string value still throws through
// text().
DbValue optional_text(const json& object, const char* key) {
    if (!object.contains(key) || object.at(key).is_null()) return nullptr;
    return text(object, key);
}

// An absent or null field gives SQL NULL; a non-number fails inside get<> with a json::exception,
// which insert_seed also catches.
DbValue optional_integer(const json& object, const char* key) {
    if (!object.contains(key) || object.at(key).is_null()) return nullptr;
    return object.at(key).get<std::int64_t>();
}

// An absent field gives 0 and true gives 1, for the INTEGER flag columns.
std::int64_t flag(const json& object, const char* key) {
    return object.value(key, false) ? 1 : 0;
}

// The first failing insert, such as a duplicate id, aborts the whole seed by the same path as a
// malformed field.
void check(const std::optional<DbError>& error) {
    if (error) throw SeedError{error->message};
}

// deviceLimit falls back to 2 when absent, and the value is bound explicitly.
void insert_school(Database& db, const json& school) {
    check(db.run("INSERT INTO schools (code, name, logo_url, device_limit) VALUES (?1, ?2, ?3, ?4)",
                 {text(school, "code"), text(school, "name"), optional_text(school, "logoUrl"),
                  school.value("deviceLimit", std::int64_t{2})}));
}

// Only the hash is stored, and a failed hash aborts the seed. roles is stored as JSON text, '[]'
// when absent.
void insert_account(Database& db, const json& account) {
    const auto hash = hash_password(text(account, "password"));
    if (!hash) throw SeedError{"không băm được mật khẩu"};
    check(db.run(
        "INSERT INTO accounts (id, school_code, username, full_name, given_name, kind, roles, "
        "grade, gender, password_hash, must_change_password, locked) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
        {text(account, "id"), text(account, "school"), text(account, "username"),
         text(account, "fullName"), text(account, "givenName"), text(account, "kind"),
         account.value("roles", json::array()).dump(), optional_integer(account, "grade"),
         optional_text(account, "gender"), *hash, flag(account, "mustChangePassword"),
         flag(account, "locked")}));
}

// Who took part in a held class and the stars each was given.
void insert_attendance(Database& db, const std::string& session_id, const json& session,
                       std::int64_t at) {
    // Every listed participant gets first_joined_at = `at`, which insert_session passes as the
    // class start.
    for (const auto& account : session.value("participants", json::array())) {
        check(
            db.run("INSERT INTO participations (class_session_id, account_id, first_joined_at) "
                   "VALUES (?1, ?2, ?3)",
                   {session_id, account.get<std::string>(), at}));
    }
    const json stars = session.value("stars", json::object());
    // `stars` maps an account id to a count, and each star gets its own row id built from the
    // session, account and index. Session s1 with {"a7": 2} inserts s1-star-a7-0 and s1-star-a7-1;
    // a count of 0 inserts none.
    for (auto star = stars.begin(); star != stars.end(); ++star) {
        for (std::int64_t i = 0; i < star.value().get<std::int64_t>(); ++i) {
            check(
                db.run("INSERT INTO stars (id, class_session_id, account_id, given_at) "
                       "VALUES (?1, ?2, ?3, ?4)",
                       {session_id + "-star-" + star.key() + "-" + std::to_string(i), session_id,
                        star.key(), at}));
        }
    }
}

void insert_session(Database& db, const std::string& subject_id, const json& session,
                    std::int64_t now_ms) {
    // startsInMinutes may be negative for a class already under way or done. With now_ms N, -5 and
    // minutes 45 give starts N-300000 and ends N+2400000.
    const std::int64_t starts =
        now_ms + need(session, "startsInMinutes").get<std::int64_t>() * 60000;
    const std::int64_t ends = starts + need(session, "minutes").get<std::int64_t>() * 60000;
    // A class nobody opened stays scheduled, also once its time is over.
    const bool held = session.value("held", true);
    // A held class counts as ended when its end is at or before now; ENDED also sets ended_at to
    // the end time and ended_reason to TEACHER.
    const bool ended = held && ends <= now_ms;
    // Otherwise a held class is OPEN from ten minutes before its start. The example above gives
    // opens at N-900000 ≤ N, so OPEN; startsInMinutes 20 gives opens at N+600000, so SCHEDULED.
    const bool open = held && !ended && starts - opens_before_start_ms <= now_ms;
    const auto id = text(session, "id");
    check(db.run(
        "INSERT INTO class_sessions (id, subject_id, title, starts_at, ends_at, opens_at, status, "
        "ended_at, ended_reason) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
        {id, subject_id, optional_text(session, "title"), starts, ends,
         starts - opens_before_start_ms,
         std::string(ended  ? "ENDED"
                     : open ? "OPEN"
                            : "SCHEDULED"),
         ended ? DbValue(ends) : DbValue(nullptr), ended ? DbValue("TEACHER") : DbValue(nullptr)}));
    // Attendance is written for every session, held or not, stamped with the start time.
    insert_attendance(db, id, session, starts);
}

void insert_subject(Database& db, const json& subject, std::int64_t now_ms) {
    const std::string id = text(subject, "id");
    check(db.run(
        "INSERT INTO subjects (id, school_code, name, class_name, grade, language, link_slug, "
        "source, channel_name) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
        {id, text(subject, "school"), text(subject, "name"), text(subject, "className"),
         optional_integer(subject, "grade"), subject.value("language", std::string("VI")),
         optional_text(subject, "linkSlug"), subject.value("source", std::string("SCHOOL")),
         optional_text(subject, "channelName")}));
    // A teacher that is absent or not a string adds no enrolment instead of failing, whereas a
    // non-string student throws in get<>.
    if (subject.contains("teacher") && subject.at("teacher").is_string()) {
        check(db.run("INSERT INTO enrolments (subject_id, account_id, role) VALUES (?1, ?2, ?3)",
                     {id, text(subject, "teacher"), std::string("TEACHER")}));
    }
    for (const auto& student : subject.value("students", json::array())) {
        check(db.run("INSERT INTO enrolments (subject_id, account_id, role) VALUES (?1, ?2, ?3)",
                     {id, student.get<std::string>(), std::string("STUDENT")}));
    }
    // Sessions go in after the subject row they reference.
    for (const auto& session : subject.value("sessions", json::array())) {
        insert_session(db, id, session, now_ms);
    }
}

// Demo join links: the seed holds their tokens (development credentials), the database only
// their digests. Each is valid while its class is.
void insert_join_link(Database& db, const json& link, std::int64_t now_ms) {
    const auto token = text(link, "token");
    // The role comes from the token itself; a token that join_token_role can't read aborts the
    // seed, named by its session.
    const auto role = join_token_role(token);
    if (!role) throw SeedError{"mã liên kết không đúng dạng: " + text(link, "session")};
    create_stored_link(
        db, token,
        {text(link, "session"), text(link, "account"), *role, std::nullopt, std::nullopt}, now_ms);
    // The link counts as stored only when the last statement changed exactly one row; anything
    // else aborts the seed.
    if (db.changes() != 1) throw SeedError{"không lưu được liên kết của " + text(link, "session")};
}

// Inserts the seed's rows inside the caller's transaction.
std::optional<std::string> insert_seed(Database& db, const json& seed, std::int64_t now_ms) {
    // The order follows the references: schools before the accounts in them, accounts before the
    // subject enrolments, and subjects with their sessions before join links. schools, accounts
    // and subjects are required; joinLinks may be absent.
    try {
        for (const auto& school : need(seed, "schools")) insert_school(db, school);
        for (const auto& account : need(seed, "accounts")) insert_account(db, account);
        for (const auto& subject : need(seed, "subjects")) insert_subject(db, subject, now_ms);
        for (const auto& link : seed.value("joinLinks", json::array())) {
            insert_join_link(db, link, now_ms);
        }
    } catch (const SeedError& error) {
        // Nothing is rolled back here: the message returns to in_transaction, whose Transaction
        // undoes the partial inserts.
        return "dữ liệu mẫu không hợp lệ: " + error.message;
    } catch (const json::exception& error) {
        return std::string("dữ liệu mẫu không hợp lệ: ") + error.what();
    }
    return std::nullopt;
}

// Empties every table but the notice version counters: a class session keeps its versions
// going up across a reset, so clients that still hold a version never drop new notices.
std::optional<std::string> clear_data(Database& db) {
    // The names are collected first, and the catalogue statement is closed at the end of the
    // block, before any table is changed.
    std::vector<std::string> tables;
    {
        auto prepared = db.query(
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
            "AND name <> 'notice_versions'");
        if (auto* error = std::get_if<DbError>(&prepared)) return error->message;
        auto& rows = std::get<Statement>(prepared);
        while (rows.step()) tables.push_back(rows.text(0));
    }
    // Rows reference each other; the checks run once every table is empty.
    if (auto error = db.run_script("PRAGMA defer_foreign_keys = ON")) return error->message;
    // Each listed table is emptied row by row; the tables themselves and the schema stay.
    for (const auto& table : tables) {
        // The names come from the database's own catalogue, never from a request.
        if (auto error = db.run_script("DELETE FROM \"" + table + "\"")) return error->message;
    }
    return std::nullopt;
}

// Runs `work` inside one Transaction. A failure returned by `work` comes back before commit, so
// the Transaction rolls the work back when it leaves scope; begin and commit errors come back as
// their messages.
std::optional<std::string> in_transaction(Database& db,
                                          const std::function<std::optional<std::string>()>& work) {
    Transaction transaction(db);
    if (auto error = transaction.begin_error()) return error->message;
    if (auto failure = work()) return failure;
    if (auto error = transaction.commit()) return error->message;
    return std::nullopt;
}

// Milliseconds since the Unix epoch, the unit of every time column the seed fills.
std::int64_t unix_ms(std::chrono::system_clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

}  // namespace

// A query that can't be prepared, such as one with no schools table, also counts as empty;
// otherwise empty means no row came back.
bool is_empty(Database& db) {
    auto prepared = db.query("SELECT 1 FROM schools LIMIT 1");
    if (std::holds_alternative<DbError>(prepared)) return true;
    return !std::get<Statement>(prepared).step();
}

std::optional<std::string> load_seed(Database& db, const json& seed,
                                     std::chrono::system_clock::time_point now) {
    // unix_ms runs once per call, so every session in the seed is placed against the same instant.
    return in_transaction(db, [&] { return insert_seed(db, seed, unix_ms(now)); });
}

std::optional<std::string> replace_with_seed(Database& db, const json& seed,
                                             std::chrono::system_clock::time_point now) {
    // Clearing and inserting share one transaction, so a malformed seed leaves the previous data
    // in place.
    return in_transaction(db, [&]() -> std::optional<std::string> {
        if (auto failure = clear_data(db)) return failure;
        return insert_seed(db, seed, unix_ms(now));
    });
}

std::variant<json, std::string> read_seed_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) return "không đọc được dữ liệu mẫu " + path.string();
    // Parses without exceptions: invalid JSON yields a discarded value, which is reported with the
    // path instead of thrown.
    auto seed = json::parse(in, nullptr, false);
    if (seed.is_discarded()) return "dữ liệu mẫu không phải JSON: " + path.string();
    return seed;
}

}  // namespace veltra::server
