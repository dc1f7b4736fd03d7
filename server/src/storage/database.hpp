#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace veltra::server {

// A failure reported by SQLite, with its message.
struct DbError {
    std::string message;
};

// Bytes bound as a BLOB (encoded messages), as opposed to a std::string bound as TEXT.
struct DbBlob {
    std::string bytes;
};

// A value bound to a statement parameter. Every statement is parameterised: outside input
// never becomes part of SQL text.
using DbValue = std::variant<std::nullptr_t, std::int64_t, double, std::string, DbBlob>;

class Database;

// When a commit reaches stable storage. The server answers a write only after its commit, so
// with `each_commit` everything it ever confirmed survives a power cut; `at_checkpoint` (the
// previous setting) keeps WAL commits in the operating system's cache until the next
// checkpoint and can lose them.
enum class Durability { each_commit, at_checkpoint };

struct DbOptions {
    Durability durability = Durability::each_commit;
    std::string vfs;  // the SQLite VFS to open the file with (empty: the default)
};

// One prepared statement; rows are read with step() and the column accessors. A statement
// of the connection's cache goes back to it, reset, when it goes out of scope.
class Statement {
  public:
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    ~Statement();

    // Advances to the next row: true with a row, false when done; errors are remembered and
    // reported by error().
    bool step();
    [[nodiscard]] const std::optional<DbError>& error() const { return error_; }

    [[nodiscard]] bool is_null(int column) const;
    [[nodiscard]] std::int64_t integer(int column) const;
    [[nodiscard]] double real(int column) const;
    [[nodiscard]] std::string text(int column) const;
    [[nodiscard]] std::string blob(int column) const;

  private:
    friend class Database;
    Statement(sqlite3_stmt* statement, sqlite3* db, Database* cache, std::string_view sql)
        : statement_(statement), db_(db), cache_(cache), sql_(sql) {}
    void release();

    sqlite3_stmt* statement_ = nullptr;
    sqlite3* db_ = nullptr;
    Database* cache_ = nullptr;  // the connection that keeps it prepared
    std::string sql_;
    std::optional<DbError> error_;
};

// An open SQLite database in WAL mode. One connection per thread that uses it. Statements
// stay prepared for the life of the connection: the same SQL is parsed once.
class Database {
  public:
    static std::variant<Database, DbError> open(const std::string& path,
                                                const DbOptions& options = {});
    // Another connection to the same file with the same options.
    [[nodiscard]] std::variant<Database, DbError> open_again() const;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    ~Database();

    // Prepares a statement and binds `params` to its ?1, ?2… parameters.
    std::variant<Statement, DbError> query(std::string_view sql,
                                           const std::vector<DbValue>& params = {});
    // Runs a statement that returns no rows of interest.
    std::optional<DbError> run(std::string_view sql, const std::vector<DbValue>& params = {});
    // Runs a script of several statements without parameters (schema changes).
    std::optional<DbError> run_script(const std::string& sql);

    [[nodiscard]] std::int64_t changes() const;

  private:
    friend class Statement;
    Database(sqlite3* db, std::string path, DbOptions options)
        : db_(db), path_(std::move(path)), options_(std::move(options)) {}
    // Keeps an idle statement for the next query of the same SQL.
    void keep(std::string sql, sqlite3_stmt* statement);
    void close();

    sqlite3* db_ = nullptr;
    std::string path_;
    DbOptions options_;
    std::map<std::string, sqlite3_stmt*, std::less<>> idle_;
};

// Commits on commit(); rolls back when it goes out of scope uncommitted.
class Transaction {
  public:
    explicit Transaction(Database& db);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction() noexcept;
    [[nodiscard]] const std::optional<DbError>& begin_error() const { return begin_error_; }
    std::optional<DbError> commit();

  private:
    Database& db_;
    bool open_ = false;
    std::optional<DbError> begin_error_;
};

// A nested transaction: rolled back alone, without the work around it, unless released.
class Savepoint {
  public:
    explicit Savepoint(Database& db);
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;
    ~Savepoint() noexcept;
    [[nodiscard]] const std::optional<DbError>& begin_error() const { return begin_error_; }
    std::optional<DbError> release();

  private:
    Database& db_;
    bool open_ = false;
    std::optional<DbError> begin_error_;
};

// Reads that see one state of the database, however many statements they take.
class ReadTransaction {
  public:
    explicit ReadTransaction(Database& db) : db_(db) { open_ = !db_.run("BEGIN"); }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;
    ~ReadTransaction() noexcept;

  private:
    Database& db_;
    bool open_ = false;
};

// Runs `read` on the first row of a query, or gives nullopt when there is none.
template <class Read>
auto first_row(Database& db, std::string_view sql, const std::vector<DbValue>& params, Read read)
    -> std::optional<decltype(read(std::declval<Statement&>()))> {
    auto prepared = db.query(sql, params);
    auto* row = std::get_if<Statement>(&prepared);
    if (row == nullptr || !row->step()) return std::nullopt;
    return read(*row);
}

// Runs `read` on every row of a query; the error of the query, if any.
template <class Read>
std::optional<DbError> for_each_row(Database& db, std::string_view sql,
                                    const std::vector<DbValue>& params, Read read) {
    auto prepared = db.query(sql, params);
    if (auto* error = std::get_if<DbError>(&prepared)) return *error;
    auto& rows = std::get<Statement>(prepared);
    while (rows.step()) read(rows);
    return rows.error();
}

}  // namespace veltra::server
