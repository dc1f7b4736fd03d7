/*
 * Wraps a SQLite connection. Database opens and configures it, prepares statements, and keeps
 * finished ones in an idle cache keyed by SQL text. Statement owns one prepared statement and,
 * when released, hands it back to that cache instead of finalising it. Transaction, Savepoint and
 * ReadTransaction are scope guards that begin on construction and, unless committed or released,
 * roll back (or, for reads, commit) in their destructors. Failures come back as DbError values,
 * and a Statement keeps a pointer to its Database, so that Database must outlive it and stay at
 * the same address.
 */
#include "storage/database.hpp"

#include <utility>

namespace veltra::server {
namespace {

// The busy timeout lets SQLite retry for up to 5 seconds on a locked database before reporting
// SQLITE_BUSY.
constexpr int busy_timeout_ms = 5000;

DbError error_of(sqlite3* db) {
    return DbError{sqlite3_errmsg(db)};
}

// Parameter indexes start at 1. SQLITE_TRANSIENT makes SQLite copy text and blob bytes, so the
// DbValue need not outlive the binding.
int bind(sqlite3_stmt* statement, int index, const DbValue& value) {
    return std::visit(
        [&](const auto& v) -> int {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
                return sqlite3_bind_null(statement, index);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return sqlite3_bind_int64(statement, index, v);
            } else if constexpr (std::is_same_v<T, double>) {
                return sqlite3_bind_double(statement, index, v);
            } else if constexpr (std::is_same_v<T, DbBlob>) {
                return sqlite3_bind_blob(statement, index, v.bytes.data(),
                                         static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
            } else {
                return sqlite3_bind_text(statement, index, v.data(), static_cast<int>(v.size()),
                                         SQLITE_TRANSIENT);
            }
        },
        value);
}

}  // namespace

Statement::Statement(Statement&& other) noexcept
    : statement_(std::exchange(other.statement_, nullptr)),
      db_(other.db_),
      cache_(other.cache_),
      sql_(std::move(other.sql_)),
      error_(std::move(other.error_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        release();
        statement_ = std::exchange(other.statement_, nullptr);
        db_ = other.db_;
        cache_ = other.cache_;
        sql_ = std::move(other.sql_);
        error_ = std::move(other.error_);
    }
    return *this;
}

Statement::~Statement() {
    release();
}

// Hands a cached statement back along with its SQL text, or finalises it when there is no cache.
// Clearing statement_ makes a second call, or the destructor after a move, a no-op.
void Statement::release() {
    if (statement_ == nullptr) return;
    if (cache_ == nullptr) {
        sqlite3_finalize(statement_);
    } else {
        cache_->keep(std::move(sql_), statement_);
    }
    statement_ = nullptr;
}

// Returns true for each row and false at the end or on failure, keeping the failure in error_.
// Loops that never check error() treat a failure as the end of the rows.
bool Statement::step() {
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) error_ = error_of(db_);
    return false;
}

bool Statement::is_null(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(statement_, column);
}

double Statement::real(int column) const {
    return sqlite3_column_double(statement_, column);
}

// The length comes from sqlite3_column_bytes, so embedded zero bytes are kept. A NULL column gives
// an empty string, the same as empty text; use is_null to tell them apart.
std::string Statement::text(int column) const {
    const auto* data = sqlite3_column_text(statement_, column);
    if (data == nullptr) return {};
    return {reinterpret_cast<const char*>(data),
            static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))};
}

std::string Statement::blob(int column) const {
    const auto* data = sqlite3_column_blob(statement_, column);
    if (data == nullptr) return {};
    return {static_cast<const char*>(data),
            static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))};
}

std::variant<Database, DbError> Database::open(const std::string& path, const DbOptions& options) {
    sqlite3* raw = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    const char* vfs = options.vfs.empty() ? nullptr : options.vfs.c_str();
    // sqlite3_open_v2 can hand back a handle even when it fails, and that handle needs closing.
    // sqlite3_close(nullptr) does nothing.
    if (sqlite3_open_v2(path.c_str(), &raw, flags, vfs) != SQLITE_OK) {
        DbError error = raw ? error_of(raw) : DbError{"không mở được cơ sở dữ liệu"};
        sqlite3_close(raw);
        return error;
    }
    Database db(raw, path, options);
    sqlite3_busy_timeout(raw, busy_timeout_ms);
    // FULL syncs the WAL at every commit, so that a commit that returned is on disk.
    const char* synchronous = options.durability == Durability::each_commit ? "FULL" : "NORMAL";
    // WAL lets readers continue while one writer commits. foreign_keys is a per-connection
    // setting, so every opened connection sets it, including those from open_again.
    if (auto error = db.run_script(std::string("PRAGMA journal_mode=WAL; PRAGMA synchronous=") +
                                   synchronous + "; PRAGMA foreign_keys=ON;")) {
        return *error;
    }
    return db;
}

std::variant<Database, DbError> Database::open_again() const {
    return open(path_, options_);
}

Database::Database(Database&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      path_(std::move(other.path_)),
      options_(std::move(other.options_)),
      idle_(std::exchange(other.idle_, {})) {}

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
        path_ = std::move(other.path_);
        options_ = std::move(other.options_);
        idle_ = std::exchange(other.idle_, {});
    }
    return *this;
}

Database::~Database() {
    close();
}

// Cached statements are finalised before closing, since sqlite3_close refuses while unfinalised
// statements remain. A moved-from Database holds null, which sqlite3_close ignores.
void Database::close() {
    for (const auto& [sql, statement] : idle_) sqlite3_finalize(statement);
    idle_.clear();
    sqlite3_close(db_);
}

void Database::keep(std::string sql, sqlite3_stmt* statement) {
    // Reset and cleared bindings mean the next query starts from the first row with every
    // parameter null.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    // A statement prepared again while this one was in use (a nested query) is not kept twice.
    if (!idle_.emplace(std::move(sql), statement).second) sqlite3_finalize(statement);
}

std::variant<Statement, DbError> Database::query(std::string_view sql,
                                                 const std::vector<DbValue>& params) {
    sqlite3_stmt* raw = nullptr;
    // A cache hit removes the statement from idle_, so a nested query with the same SQL text
    // prepares a fresh one instead of sharing it.
    if (const auto idle = idle_.find(sql); idle != idle_.end()) {
        raw = idle->second;
        idle_.erase(idle);
    } else if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                  SQLITE_PREPARE_PERSISTENT, &raw, nullptr) != SQLITE_OK) {
        return error_of(db_);
    }
    // The Statement is built before binding, so that a binding failure still hands the raw
    // statement back to the cache.
    Statement statement(raw, db_, this, sql);
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (bind(raw, static_cast<int>(i + 1), params[i]) != SQLITE_OK) return error_of(db_);
    }
    return statement;
}

// Steps to completion, discarding any rows, and returns the stepping error if there was one.
std::optional<DbError> Database::run(std::string_view sql, const std::vector<DbValue>& params) {
    auto prepared = query(sql, params);
    if (auto* error = std::get_if<DbError>(&prepared)) return *error;
    auto& statement = std::get<Statement>(prepared);
    while (statement.step()) {
    }
    return statement.error();
}

// sqlite3_exec runs several semicolon-separated statements, with no parameters.
std::optional<DbError> Database::run_script(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return {};
    DbError error{message ? message : "lỗi cơ sở dữ liệu"};
    sqlite3_free(message);
    return error;
}

std::int64_t Database::changes() const {
    return sqlite3_changes64(db_);
}

Transaction::Transaction(Database& db) : db_(db) {
    // IMMEDIATE takes the write lock at BEGIN, waiting up to the busy timeout, so later writes
    // inside the transaction do not fail on a lock upgrade. When BEGIN fails, open_ stays false
    // and the destructor does nothing.
    begin_error_ = db_.run("BEGIN IMMEDIATE");
    open_ = !begin_error_;
}

Transaction::~Transaction() noexcept {
    if (!open_) return;
    try {
        db_.run("ROLLBACK");
    } catch (...) {  // SQLite rolls an unfinished transaction back when the connection closes
    }
}

std::optional<DbError> Transaction::commit() {
    auto error = db_.run("COMMIT");
    // A failed COMMIT leaves open_ true, so the destructor still rolls back.
    if (!error) open_ = false;
    return error;
}

Savepoint::Savepoint(Database& db) : db_(db) {
    // Every Savepoint uses the name "step". ROLLBACK TO and RELEASE act on the most recent
    // savepoint of that name, so nested guards must end in reverse order.
    begin_error_ = db_.run("SAVEPOINT step");
    open_ = !begin_error_;
}

ReadTransaction::~ReadTransaction() noexcept {
    if (!open_) return;
    try {
        db_.run("COMMIT");
    } catch (...) {  // a read leaves nothing to keep; the next BEGIN on this connection fails
    }
}

Savepoint::~Savepoint() noexcept {
    if (!open_) return;
    try {
        // ROLLBACK TO undoes the changes but leaves the savepoint on the stack; the RELEASE that
        // follows removes it.
        db_.run("ROLLBACK TO step");
        db_.run("RELEASE step");
    } catch (...) {  // the transaction around it rolls back with it
    }
}

std::optional<DbError> Savepoint::release() {
    auto error = db_.run("RELEASE step");
    if (!error) open_ = false;
    return error;
}

}  // namespace veltra::server
