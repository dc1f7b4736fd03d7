#include "storage/migrations.hpp"

#include <array>
#include <string>

namespace veltra::server {
namespace {

// Schema steps, oldest first. Never edit a step that has shipped: add a new one.
constexpr std::array<const char*, 7> steps{
    // 1: schools, accounts and their sign-in state, the timetable and class sessions.
    R"sql(
CREATE TABLE schools (
    code TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    logo_url TEXT,
    device_limit INTEGER NOT NULL DEFAULT 2
);
CREATE TABLE accounts (
    id TEXT PRIMARY KEY,
    school_code TEXT NOT NULL REFERENCES schools(code),
    username TEXT NOT NULL,
    full_name TEXT NOT NULL,
    given_name TEXT NOT NULL,
    kind TEXT NOT NULL,
    roles TEXT NOT NULL DEFAULT '[]',
    grade INTEGER,
    gender TEXT,
    password_hash TEXT NOT NULL,
    must_change_password INTEGER NOT NULL DEFAULT 0,
    locked INTEGER NOT NULL DEFAULT 0,
    UNIQUE (school_code, username)
);
CREATE TABLE devices (
    id TEXT PRIMARY KEY,
    account_id TEXT NOT NULL REFERENCES accounts(id),
    device_key_hash TEXT NOT NULL,
    label TEXT NOT NULL,
    platform TEXT NOT NULL,
    first_seen_at INTEGER NOT NULL,
    last_seen_at INTEGER NOT NULL,
    UNIQUE (account_id, device_key_hash)
);
CREATE TABLE sign_in_sessions (
    token_hash TEXT PRIMARY KEY,
    account_id TEXT NOT NULL REFERENCES accounts(id),
    device_id TEXT REFERENCES devices(id),
    scope_session_id TEXT,
    created_at INTEGER NOT NULL,
    revoked_at INTEGER,
    revoked_reason TEXT
);
CREATE INDEX sign_in_sessions_by_account ON sign_in_sessions(account_id);
CREATE TABLE tickets (
    ticket_hash TEXT PRIMARY KEY,
    kind TEXT NOT NULL,
    account_id TEXT NOT NULL REFERENCES accounts(id),
    device_limit INTEGER,
    expires_at INTEGER NOT NULL,
    used_at INTEGER
);
CREATE TABLE sign_in_attempts (
    key TEXT PRIMARY KEY,
    window_start INTEGER NOT NULL,
    failures INTEGER NOT NULL
);
CREATE TABLE subjects (
    id TEXT PRIMARY KEY,
    school_code TEXT NOT NULL REFERENCES schools(code),
    name TEXT NOT NULL,
    class_name TEXT NOT NULL,
    grade INTEGER,
    language TEXT NOT NULL DEFAULT 'VI',
    link_slug TEXT,
    source TEXT NOT NULL DEFAULT 'SCHOOL',
    channel_name TEXT
);
CREATE TABLE enrolments (
    subject_id TEXT NOT NULL REFERENCES subjects(id),
    account_id TEXT NOT NULL REFERENCES accounts(id),
    role TEXT NOT NULL,
    PRIMARY KEY (subject_id, account_id)
);
CREATE TABLE class_sessions (
    id TEXT PRIMARY KEY,
    subject_id TEXT NOT NULL REFERENCES subjects(id),
    title TEXT,
    starts_at INTEGER NOT NULL,
    ends_at INTEGER NOT NULL,
    opens_at INTEGER NOT NULL,
    status TEXT NOT NULL DEFAULT 'SCHEDULED',
    ended_at INTEGER,
    ended_reason TEXT
);
CREATE INDEX class_sessions_by_subject ON class_sessions(subject_id, starts_at);
CREATE TABLE notice_versions (
    class_session_id TEXT PRIMARY KEY,
    version INTEGER NOT NULL
);
)sql",
    // 2: the room's state as the teacher sets it: a locked room, and students removed from it.
    R"sql(
ALTER TABLE class_sessions ADD COLUMN room_locked INTEGER NOT NULL DEFAULT 0;
CREATE TABLE removals (
    class_session_id TEXT NOT NULL REFERENCES class_sessions(id),
    account_id TEXT NOT NULL REFERENCES accounts(id),
    removed_at INTEGER NOT NULL,
    PRIMARY KEY (class_session_id, account_id)
);
)sql",
    // 3: personal join links (kept as digests), who took part in a class and the stars given.
    R"sql(
CREATE TABLE join_links (
    token_hash TEXT PRIMARY KEY,
    class_session_id TEXT NOT NULL REFERENCES class_sessions(id),
    account_id TEXT NOT NULL REFERENCES accounts(id),
    role TEXT NOT NULL,
    valid_from INTEGER NOT NULL,
    valid_until INTEGER NOT NULL,
    created_at INTEGER NOT NULL,
    revoked_at INTEGER
);
CREATE INDEX join_links_by_session ON join_links(class_session_id);
CREATE TABLE participations (
    class_session_id TEXT NOT NULL REFERENCES class_sessions(id),
    account_id TEXT NOT NULL REFERENCES accounts(id),
    first_joined_at INTEGER NOT NULL,
    PRIMARY KEY (class_session_id, account_id)
);
CREATE TABLE stars (
    id TEXT PRIMARY KEY,
    class_session_id TEXT NOT NULL REFERENCES class_sessions(id),
    account_id TEXT NOT NULL REFERENCES accounts(id),
    reason TEXT,
    given_at INTEGER NOT NULL,
    given_by TEXT REFERENCES accounts(id)
);
CREATE INDEX stars_by_session ON stars(class_session_id, account_id);
)sql",
    // 4: waiting entries, who is in a class on which device, focus reports, readmissions.
    R"sql(
CREATE TABLE lobby_entries (
    id TEXT PRIMARY KEY,
    class_session_id TEXT NOT NULL REFERENCES class_sessions(id),
    account_id TEXT NOT NULL REFERENCES accounts(id),
    device_id TEXT NOT NULL REFERENCES devices(id),
    reason TEXT NOT NULL,
    status TEXT NOT NULL,
    requested_at INTEGER NOT NULL,
    admitted_at INTEGER,
    left_class_at INTEGER
);
CREATE INDEX lobby_entries_by_session ON lobby_entries(class_session_id, status);
CREATE TABLE presence (
    class_session_id TEXT NOT NULL REFERENCES class_sessions(id),
    account_id TEXT NOT NULL REFERENCES accounts(id),
    device_id TEXT NOT NULL REFERENCES devices(id),
    joined_at INTEGER NOT NULL,
    left_at INTEGER,
    rejoin_token_hash TEXT,
    PRIMARY KEY (class_session_id, account_id)
);
CREATE TABLE focus_reports (
    id INTEGER PRIMARY KEY,
    class_session_id TEXT NOT NULL REFERENCES class_sessions(id),
    account_id TEXT NOT NULL REFERENCES accounts(id),
    device_id TEXT REFERENCES devices(id),
    state TEXT,
    event TEXT,
    reason TEXT,
    occurred_at TEXT,
    received_at INTEGER NOT NULL
);
ALTER TABLE removals ADD COLUMN removal_id TEXT;
ALTER TABLE removals ADD COLUMN readmitted_at INTEGER;
)sql",
    // 5: boards (the class board and the students' workspaces), their pages and permissions,
    // the history of committed operations, the outcome of every operation id, who owns each
    // object, the clears that can still be undone, and page snapshots.
    R"sql(
CREATE TABLE boards (
    id TEXT PRIMARY KEY,
    class_session_id TEXT NOT NULL REFERENCES class_sessions(id),
    kind TEXT NOT NULL,
    owner_id TEXT NOT NULL DEFAULT '',
    head_seq INTEGER NOT NULL DEFAULT 0,
    current_page_id TEXT,
    writers TEXT NOT NULL DEFAULT '[]',
    writers_auto INTEGER NOT NULL DEFAULT 0,
    stage_uid TEXT NOT NULL DEFAULT '',
    perm_version INTEGER NOT NULL DEFAULT 0,
    visible INTEGER NOT NULL DEFAULT 1,
    view_locked INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL,
    closed_at INTEGER,
    UNIQUE (class_session_id, kind, owner_id)
);
CREATE TABLE board_pages (
    board_id TEXT NOT NULL REFERENCES boards(id),
    page_id TEXT NOT NULL,
    idx INTEGER NOT NULL,
    added_seq INTEGER NOT NULL,
    deleted_seq INTEGER NOT NULL DEFAULT 0,
    cleared_seq INTEGER NOT NULL DEFAULT 0,
    background TEXT,
    PRIMARY KEY (board_id, page_id)
);
CREATE TABLE board_ops (
    board_id TEXT NOT NULL REFERENCES boards(id),
    seq INTEGER NOT NULL,
    page_id TEXT NOT NULL,
    record BLOB NOT NULL,
    PRIMARY KEY (board_id, seq)
);
CREATE INDEX board_ops_by_page ON board_ops(board_id, page_id, seq);
CREATE TABLE board_op_ids (
    board_id TEXT NOT NULL REFERENCES boards(id),
    op_id TEXT NOT NULL,
    seq INTEGER NOT NULL,
    reason INTEGER NOT NULL,
    changed INTEGER NOT NULL,
    PRIMARY KEY (board_id, op_id)
);
CREATE TABLE board_objects (
    board_id TEXT NOT NULL REFERENCES boards(id),
    object_id TEXT NOT NULL,
    page_id TEXT NOT NULL,
    owner_id TEXT NOT NULL,
    deleted_seq INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (board_id, object_id)
);
CREATE TABLE board_clears (
    board_id TEXT NOT NULL REFERENCES boards(id),
    seq INTEGER NOT NULL,
    page_id TEXT NOT NULL,
    cleared_at INTEGER NOT NULL,
    removed BLOB NOT NULL,
    restored_seq INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (board_id, seq)
);
CREATE TABLE board_snapshots (
    board_id TEXT NOT NULL REFERENCES boards(id),
    page_id TEXT NOT NULL,
    seq INTEGER NOT NULL,
    snapshot BLOB NOT NULL,
    PRIMARY KEY (board_id, page_id)
);
)sql",
    // 6: the teacher's Focus switches of a class session.
    R"sql(
CREATE TABLE focus_settings (
    class_session_id TEXT PRIMARY KEY REFERENCES class_sessions(id),
    focus_on INTEGER NOT NULL DEFAULT 0,
    capture_block INTEGER NOT NULL DEFAULT 0
);
)sql",
    // 7: the teacher's latest board settings, for whoever joins later: the showcase, the stage
    // source with its frame and the media playbacks (a HelloOk holding only those), and the
    // display options (a SetBoardOptions holding every field ever set).
    R"sql(
ALTER TABLE boards ADD COLUMN live_settings BLOB;
ALTER TABLE boards ADD COLUMN options BLOB;
)sql",
};

// Reads the applied-step counter on this connection; a newly created SQLite file reports 0, so it
// runs every step.
std::optional<std::int64_t> schema_version(Database& db) {
    auto prepared = db.query("PRAGMA user_version");
    // A statement that can't be prepared gives nullopt rather than a guessed version, which
    // migrate turns into an error.
    if (std::holds_alternative<DbError>(prepared)) return std::nullopt;
    auto& statement = std::get<Statement>(prepared);
    // No row, including a failed step, also gives nullopt; otherwise column 0 holds the counter.
    if (!statement.step()) return std::nullopt;
    return statement.integer(0);
}

}  // namespace

// Returns nullopt once the schema is at or beyond the last step, or else the first error met,
// which stops the loop with the earlier steps already committed.
std::optional<DbError> migrate(Database& db) {
    const auto current = schema_version(db);
    // Stopping here instead of assuming 0 keeps a connection that can't read the counter from
    // running step 1's CREATE TABLE statements again over tables that already exist.
    if (!current) return DbError{"không đọc được phiên bản lược đồ"};
    // The counter is the index of the next script: at version 3 the loop runs steps[3] through
    // steps[6] (schema steps 4 to 7) and leaves user_version at 7. A stored value equal to or
    // above steps.size() runs nothing and counts as success.
    for (auto version = static_cast<std::size_t>(*current); version < steps.size(); ++version) {
        // A new Transaction for each step: any return below that comes before commit() leaves it
        // uncommitted, and it rolls back on leaving scope. That undoes the step's script together
        // with its version bump, so the next migrate retries the same step.
        Transaction transaction(db);
        if (auto error = transaction.begin_error()) return error;
        // run_script rather than run, because one step holds several statements separated by
        // semicolons; a script error returns here with the step rolled back.
        if (auto error = db.run_script(steps[version])) return error;
        // PRAGMA takes no parameters; the value is our own step number.
        if (auto error = db.run_script("PRAGMA user_version = " + std::to_string(version + 1))) {
            // A failed bump also rolls back the step's script, so the schema never changes without
            // its counter.
            return error;
        }
        // Only a successful commit makes the step and its new user_version visible; the next
        // iteration then starts from version + 1.
        if (auto error = transaction.commit()) return error;
    }
    // Reached when every pending step has committed, or when none were pending.
    return std::nullopt;
}

// Equals the user_version that migrate leaves on success (seven with the scripts above), so a
// caller can compare it with a database's counter; each script added to `steps` raises it by one.
std::int64_t latest_schema_version() {
    // The array's size is fixed at compile time, so this value matches the loop bound migrate
    // uses.
    return static_cast<std::int64_t>(steps.size());
}

}  // namespace veltra::server
