#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "accounts/accounts.hpp"
#include "boards/boards.hpp"
#include "catalogue_documents.hpp"
#include "control/dev_control.hpp"
#include "http/classroom_api.hpp"
#include "realtime/notices.hpp"
#include "room/room.hpp"
#include "schedule/join_links.hpp"
#include "schedule/schedule.hpp"

namespace veltra::server::testing {

// Keeps every notice the server sends, with its audience, instead of a socket.
class RecordedNotices : public NoticeSink {
  public:
    struct Delivery {
        std::string session_id;
        nlohmann::json notice;
        NoticeAudience audience;
    };
    void deliver(const std::string& session_id, const nlohmann::json& notice,
                 const NoticeAudience& audience) override {
        sent.push_back({session_id, notice, audience});
    }
    // The notices of this type, oldest first.
    [[nodiscard]] std::vector<Delivery> of_type(const std::string& type) const;

    std::vector<Delivery> sent;
};

// The server's GraphQL service and control actions over a freshly seeded database, called with
// the app's own documents the way the HTTP layer would. The seed is laid out around `seeded_at`
// (by default the moment the test starts), the server clock can be moved with `set_now`, and
// notices are recorded.
class ApiFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

  public:  // also for the tables of cases that change the server through a fixture reference
    // Seeds the database as if the server first started at `at` and sets the clock there.
    void seed_at(std::int64_t at_ms);
    // Closes the database and every service on it, and opens them again on the same files.
    void reopen(const DbOptions& options = {});

    nlohmann::json call(const std::string& operation,
                        const nlohmann::json& variables = nlohmann::json::object(),
                        const std::optional<std::string>& token = std::nullopt,
                        const std::optional<std::string>& device = "device-key-1");
    nlohmann::json login(const std::string& user, const std::string& password,
                         const std::string& device = "device-key-1",
                         const std::string& school = "demo");
    // The session token of a signed-in student (fails the test otherwise).
    std::string sign_in(const std::string& user, const std::string& device = "device-key-1",
                        const std::string& school = "demo");
    // A control action's JSON result, or {"error": message, "status": HTTP status}.
    nlohmann::json control(const std::string& action, const nlohmann::json& body);
    // Runs SQL against the database (for facts other areas of the server write).
    void sql(const std::string& statement, const std::vector<DbValue>& params = {});

    void set_now(std::int64_t ms);
    [[nodiscard]] std::int64_t now() const { return clock_.now_ms(); }
    // Names of the revoked sessions as the realtime hub would be told: reason per token.
    [[nodiscard]] const Revocations& announced() const { return announced_; }

  protected:
    std::filesystem::path dir_;
    ServerClock clock_;
    std::unique_ptr<Store> store_;
    std::unique_ptr<Accounts> accounts_;
    std::unique_ptr<Schedule> schedule_;
    std::unique_ptr<JoinLinks> join_links_;
    RecordedNotices recorded_;
    std::unique_ptr<Notices> notices_;
    std::unique_ptr<Room> room_;
    std::unique_ptr<Boards> boards_;
    std::shared_ptr<ClassroomApi> api_;
    DevControl control_;
    Revocations announced_;
    std::vector<std::pair<std::string, std::string>> closed_classes_;
    CatalogueDocuments documents_{VELTRA_API_DIR};

  private:
    void build(std::int64_t seeded_at_ms);
    void close_services();
    void assemble(Database db);
};

// Unix milliseconds of an ISO UTC time written in a test.
std::int64_t at(const char* iso);

}  // namespace veltra::server::testing
