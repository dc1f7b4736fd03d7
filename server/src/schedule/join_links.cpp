/*
 * Issues and redeems one-person join links to a class session. A token is a role letter followed
 * by random text, and only its credential digest is stored, so each lookup hashes the presented
 * token. Redeeming runs known_link (rate limit, format and role check, lookup, counting of failed
 * guesses), then problem_of, then ends the caller machine's sign-in sessions and opens a new one
 * scoped to the class. status runs the same checks without touching sessions. Revocations are
 * gathered inside store_.with and announced only after it returns.
 */
#include "schedule/join_links.hpp"

#include "accounts/attempt_limit.hpp"
#include "accounts/credentials.hpp"
#include "accounts/sign_in_sessions.hpp"
#include "schedule/school_time.hpp"

namespace veltra::server {
namespace {

using nlohmann::json;

// These bounds apply to the whole token, role letter included.
constexpr std::size_t min_token_length = 16;
constexpr std::size_t max_token_length = 128;

// A stored link with its class, as far as the rules need it.
struct Link {
    std::string account_id;
    std::string role;
    std::string class_session_id;
    std::string class_status;
    std::int64_t valid_from = 0;
    std::int64_t valid_until = 0;
    bool revoked = false;
    bool account_locked = false;
    // The class description handed back to the client on success and in refusal details.
    json target;
};

// A failed query and an unknown digest both give nullopt, which callers treat as an invalid token.
std::optional<Link> find_link(Database& db, const std::string& token) {
    auto prepared = db.query(
        "SELECT jl.account_id, jl.role, jl.valid_from, jl.valid_until, jl.revoked_at, a.locked, "
        "cs.id, cs.status, cs.subject_id, cs.title, s.name, s.class_name, sc.name, "
        "s.channel_name, cs.starts_at, cs.ends_at, cs.opens_at "
        "FROM join_links jl JOIN class_sessions cs ON cs.id = jl.class_session_id "
        "JOIN subjects s ON s.id = cs.subject_id JOIN schools sc ON sc.code = s.school_code "
        "JOIN accounts a ON a.id = jl.account_id WHERE jl.token_hash = ?1",
        {credential_digest(token)});
    auto* row = std::get_if<Statement>(&prepared);
    if (row == nullptr || !row->step()) return std::nullopt;
    const auto text_or_null = [&](int column) {
        return row->is_null(column) ? json() : json(row->text(column));
    };
    // The integers are column indexes of the SELECT above. A link counts as revoked whenever
    // revoked_at is non-NULL.
    Link link{row->text(0),     row->text(1),         row->text(6),
              row->text(7),     row->integer(2),      row->integer(3),
              !row->is_null(4), row->integer(5) != 0, json()};
    link.target = {{"sessionId", link.class_session_id},
                   {"subjectId", row->text(8)},
                   {"role", link.role},
                   {"title", text_or_null(9)},
                   {"subjectName", row->text(10)},
                   {"className", row->text(11)},
                   {"schoolName", row->text(12)},
                   {"channelName", text_or_null(13)},
                   {"startsAt", iso_time(row->integer(14))},
                   {"endsAt", iso_time(row->integer(15))},
                   {"opensAt", iso_time(row->integer(16))},
                   {"validFrom", iso_time(link.valid_from)},
                   {"validUntil", iso_time(link.valid_until)}};
    return link;
}

// Why a known link cannot be used now: (refusal reason, link state), or nothing when it can.
struct LinkProblem {
    const char* reason;
    const char* state;
    const char* message;
};

// The checks run in priority order: a revoked link that is also past valid_until reports
// LINK_REVOKED. valid_until is exclusive, so now == valid_until is already expired, and valid_from
// is inclusive.
std::optional<LinkProblem> problem_of(const Link& link, std::int64_t now) {
    if (link.revoked || link.class_status == "CANCELLED") {
        return LinkProblem{"LINK_REVOKED", "CANCELLED", "Buổi học đã bị huỷ."};
    }
    if (link.class_status == "ENDED" || now >= link.valid_until) {
        return LinkProblem{"LINK_EXPIRED", "ENDED", "Buổi học đã kết thúc."};
    }
    if (now < link.valid_from) {
        return LinkProblem{"LINK_NOT_YET_VALID", "NOT_YET_VALID", "Buổi học chưa mở."};
    }
    if (link.account_locked) {
        return LinkProblem{"ACCOUNT_LOCKED", "LOCKED",
                           "Tài khoản đang tạm khoá. Nhờ nhà trường hỗ trợ để mở lại."};
    }
    return std::nullopt;
}

Refusal invalid_link() {
    return {"NOT_FOUND", "LINK_INVALID", "Liên kết không đúng hoặc đã hết hạn."};
}

// Guessing tokens is limited per machine; callers without a device key share one allowance.
std::string attempt_key(const CallerHeaders& caller) {
    // Every caller without a device key shares the single key "join-link:-", and with it one
    // allowance.
    return "join-link:" + (caller.device_key ? credential_digest(*caller.device_key) : "-");
}

// The link for a token, or the refusal for a token nobody issued (counted as a guess).
std::variant<Link, Refusal> known_link(Database& db, const std::string& token,
                                       const CallerHeaders& caller, std::int64_t now) {
    const auto key = attempt_key(caller);
    // The limit is checked before any lookup. Only unknown or mismatched tokens are recorded
    // below; a real link refused by problem_of does not use up the allowance.
    if (rate_limited(db, key, now)) {
        // No class details here: they would tell a guesser which token is real.
        return Refusal{"RATE_LIMITED", "RATE_LIMITED", "Đã thử quá nhiều lần."};
    }
    const auto role = join_token_role(token);
    auto link = role ? find_link(db, token) : std::nullopt;
    // The role letter must agree with the stored role. For example, an 's' token whose row says
    // TEACHER is rejected and counted as a guess, just like a malformed token that never reaches
    // the database.
    if (!link || link->role != *role) {
        record_failure(db, key, now);
        return invalid_link();
    }
    return *std::move(link);
}

// Students always go to the lobby and assistants straight into class. The main teacher enters
// class only when it is already OPEN.
std::string destination_of(const Link& link) {
    if (link.role == "STUDENT") return "LOBBY";
    if (link.role == "ASSISTANT" || link.class_status == "OPEN") return "CLASS";
    return "PREP";  // the main teacher prepares before opening the class
}

// What redeeming does to the sessions this machine holds: all end, and the answer tells
// whether the same class was already open here or whose session was replaced.
struct Replacement {
    bool reused = false;
    std::optional<std::string> replaced_full_name;
};

// Without a device key nothing is revoked and reused stays false. Rows come newest first, so
// replaced_full_name is the most recent session of a different account.
Replacement replace_machine_sessions(Database& db, const CallerHeaders& caller, const Link& link,
                                     std::int64_t now, Revocations& revoked) {
    Replacement result;
    if (!caller.device_key) return result;
    auto prepared = db.query(
        "SELECT s.token_hash, s.account_id, s.scope_session_id, a.full_name "
        "FROM sign_in_sessions s JOIN devices d ON d.id = s.device_id "
        "JOIN accounts a ON a.id = s.account_id "
        "WHERE d.device_key_hash = ?1 AND s.revoked_at IS NULL ORDER BY s.created_at DESC",
        {credential_digest(*caller.device_key)});
    Revocations ending;
    if (auto* rows = std::get_if<Statement>(&prepared)) {
        // Every row is read before any revocation runs, so the revocation writes never interleave
        // with this open read.
        while (rows->step()) {
            const bool same_account = rows->text(1) == link.account_id;
            const bool same_class =
                same_account && !rows->is_null(2) && rows->text(2) == link.class_session_id;
            // reused becomes true if any session of the same account was already scoped to this
            // class.
            result.reused = result.reused || same_class;
            if (!same_account && !result.replaced_full_name) {
                result.replaced_full_name = rows->text(3);
            }
            // Opening the same class again is no switch: the old copy just goes quietly.
            ending.emplace_back(rows->text(0), same_class ? "LOGOUT" : "LINK_SWITCH");
        }
    }
    for (const auto& [digest, reason] : ending)
        revoke_sessions(db, SessionsOf::token_digest, digest, reason, now, revoked);
    return result;
}

// The class target travels in the refusal details so the client can still show the class. For
// LINK_NOT_YET_VALID, validFrom is also copied to the top level of the details.
Refusal refusal_for(const LinkProblem& problem, const Link& link) {
    Refusal refusal{"FORBIDDEN", problem.reason, problem.message, {{"target", link.target}}};
    if (std::string_view(problem.reason) == "LINK_NOT_YET_VALID") {
        refusal.details["validFrom"] = link.target["validFrom"];
    }
    return refusal;
}

}  // namespace

// The token is checked for length and the base64url alphabet before its first letter decides the
// role. For example, "s" plus 20 allowed characters gives STUDENT, while a leading 'S' or any '='
// gives nullopt.
std::optional<std::string> join_token_role(std::string_view token) {
    if (token.size() < min_token_length || token.size() > max_token_length) return std::nullopt;
    for (const char c : token) {
        const bool base64url = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                               (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!base64url) return std::nullopt;
    }
    switch (token.front()) {
        case 't':
            return "TEACHER";
        case 'a':
            return "ASSISTANT";
        case 's':
            return "STUDENT";
        default:
            return std::nullopt;
    }
}

std::string create_join_link(Database& db, const NewJoinLink& link, std::int64_t now) {
    // Any role other than TEACHER or ASSISTANT gets the student letter.
    const char prefix = link.role == "TEACHER" ? 't' : link.role == "ASSISTANT" ? 'a' : 's';
    auto token = prefix + random_token();
    create_stored_link(db, token, link, now);
    return token;
}

void create_stored_link(Database& db, const std::string& token, const NewJoinLink& link,
                        std::int64_t now) {
    // INSERT ... SELECT writes nothing when the class id does not exist. A NULL valid_from or
    // valid_until falls back to the class's opens_at or ends_at. Only the digest is stored, so the
    // returned token is the only usable copy.
    db.run(
        "INSERT INTO join_links (token_hash, class_session_id, account_id, role, valid_from, "
        "valid_until, created_at) SELECT ?1, cs.id, ?3, ?4, COALESCE(?5, cs.opens_at), "
        "COALESCE(?6, cs.ends_at), ?7 FROM class_sessions cs WHERE cs.id = ?2",
        {credential_digest(token), link.class_session_id, link.account_id, link.role,
         link.valid_from ? DbValue(*link.valid_from) : DbValue(nullptr),
         link.valid_until ? DbValue(*link.valid_until) : DbValue(nullptr), now});
}

Answer JoinLinks::redeem(const std::string& token, const json& device,
                         const CallerHeaders& caller) {
    const auto now = clock_.now_ms();
    Revocations revoked;
    auto answer = store_.with([&](Database& db) -> Answer {
        auto known = known_link(db, token, caller, now);
        if (auto* refusal = std::get_if<Refusal>(&known)) return *refusal;
        const auto& link = std::get<Link>(known);
        // Problems are checked before any sessions are replaced, so a refused link leaves the
        // machine's sign-ins untouched.
        if (const auto problem = problem_of(link, now)) return refusal_for(*problem, link);
        const auto replaced = replace_machine_sessions(db, caller, link, now, revoked);
        const auto device_id =
            ensure_device(db, link.account_id, device_claim(caller, device), now);
        const auto session_token =
            open_session(db, link.account_id, device_id, link.class_session_id, now);
        return json{{"destination", destination_of(link)},
                    {"reused", replaced.reused},
                    {"replacedFullName",
                     replaced.replaced_full_name ? json(*replaced.replaced_full_name) : json()},
                    {"sessionToken", session_token},
                    {"target", link.target},
                    {"viewer", accounts_.viewer(db, link.account_id, link.class_session_id)}};
    });
    // This runs outside store_.with, after every revocation has been gathered.
    accounts_.announce(revoked);
    return answer;
}

Answer JoinLinks::status(const std::string& token, const CallerHeaders& caller) {
    const auto now = clock_.now_ms();
    return store_.with([&](Database& db) -> Answer {
        auto known = known_link(db, token, caller, now);
        if (auto* refusal = std::get_if<Refusal>(&known)) {
            // An unknown token is answered as state INVALID instead of a refusal, but rate
            // limiting still refuses. A known link always reports its validFrom.
            if (refusal->reason == "LINK_INVALID") return json{{"state", "INVALID"}};
            return *refusal;
        }
        const auto& link = std::get<Link>(known);
        const auto problem = problem_of(link, now);
        return json{{"state", problem ? problem->state : "OK"},
                    {"validFrom", link.target["validFrom"]}};
    });
}

}  // namespace veltra::server
