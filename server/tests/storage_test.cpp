/*
 * Tests the SQLite storage layer and the credential helpers against a real database file in a
 * temporary folder per test. The Storage fixture wipes and recreates that folder around each test.
 * Its open() reopens the same db.sqlite3, so a test can close the database and read it back from
 * disk. Its count() reads the first column of the first result row. Each test runs migrate before
 * inserting or seeding, since the tables come from it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "accounts/credentials.hpp"
#include "storage/database.hpp"
#include "storage/migrations.hpp"
#include "storage/seed.hpp"
#include "test_dir.hpp"

namespace veltra::server {
namespace {

// A real SQLite database in a temporary folder.
class Storage : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = testing::test_path("veltra-storage");
        // Clearing first means leftovers from an earlier run with the same process id and test
        // name cannot affect this test.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    Database open() {
        auto opened = Database::open((dir_ / "db.sqlite3").string());
        // std::get throws if open returned its error alternative instead of a Database, so the
        // test stops rather than using a missing database.
        return std::move(std::get<Database>(opened));
    }
    static std::int64_t count(Database& db, const std::string& sql) {
        auto statement = std::move(std::get<Statement>(db.query(sql)));
        statement.step();
        return statement.integer(0);
    }
    static nlohmann::json demo_seed() {
        std::ifstream in(VELTRA_DEMO_SEED);
        return nlohmann::json::parse(in);
    }

    std::filesystem::path dir_;
};

TEST_F(Storage, MigrationsRunOnceAndKeepData) {
    {
        // This inner scope destroys the first Database, so the second open must find the migrated
        // schema and the inserted school on disk.
        auto db = open();
        ASSERT_EQ(migrate(db), std::nullopt);
        ASSERT_EQ(db.run("INSERT INTO schools (code, name) VALUES (?1, ?2)",
                         {std::string("x"), std::string("X")}),
                  std::nullopt);
    }
    auto db = open();
    // Migrating an up-to-date database must add nothing and drop nothing.
    ASSERT_EQ(migrate(db), std::nullopt);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM schools"), 1);
    EXPECT_EQ(count(db, "PRAGMA user_version"), latest_schema_version());
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM pragma_journal_mode WHERE journal_mode = 'wal'"), 1);
}

TEST_F(Storage, DemoSeedLoadsWithHashedPasswordsAndLessonsAroundNow) {
    auto db = open();
    ASSERT_EQ(migrate(db), std::nullopt);
    ASSERT_TRUE(is_empty(db));
    // The seed places lessons relative to this time, which gives one OPEN and one ENDED session
    // below.
    const auto now = std::chrono::system_clock::now();
    ASSERT_EQ(load_seed(db, demo_seed(), now), std::nullopt);
    EXPECT_FALSE(is_empty(db));

    auto statement = std::move(std::get<Statement>(
        db.query("SELECT password_hash, must_change_password FROM accounts WHERE username = ?1",
                 {std::string("binh.tran")})));
    ASSERT_TRUE(statement.step());
    EXPECT_TRUE(password_matches(statement.text(0), "doimatkhau1"));
    EXPECT_FALSE(password_matches(statement.text(0), "doimatkhau2"));
    // The stored hash must not contain the plain password anywhere.
    EXPECT_EQ(statement.text(0).find("doimatkhau1"), std::string::npos);
    EXPECT_EQ(statement.integer(1), 1);

    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM accounts WHERE locked = 1"), 1);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM class_sessions WHERE status = 'OPEN'"), 1);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM class_sessions WHERE status = 'ENDED'"), 1);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM schools"), 2);
}

TEST_F(Storage, AMalformedSeedLeavesTheDatabaseEmpty) {
    auto db = open();
    ASSERT_EQ(migrate(db), std::nullopt);
    auto seed = demo_seed();
    // Earlier sections load before this subject fails, so an empty database afterwards shows the
    // whole load is undone.
    seed["subjects"][1].erase("className");  // schools and accounts before it were fine
    const auto error = load_seed(db, seed, std::chrono::system_clock::now());
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find("className"), std::string::npos);
    EXPECT_TRUE(is_empty(db));
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM accounts"), 0);
}

TEST(Credentials, TokensAreRandomAndStoredOnlyAsDigests) {
    const auto a = random_token();
    const auto b = random_token();
    EXPECT_EQ(a.size(), 43U);
    EXPECT_NE(a, b);
    // Tokens may use only the URL-safe base64 alphabet, with no padding.
    EXPECT_EQ(
        a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
        std::string::npos);
    // BLAKE2b with a 32-byte digest, in lower-case hex.
    EXPECT_EQ(credential_digest("abc"),
              "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319");
    // Different tokens must give different digests, so a stored digest identifies one token.
    EXPECT_NE(credential_digest(a), credential_digest(b));
}

}  // namespace
}  // namespace veltra::server
