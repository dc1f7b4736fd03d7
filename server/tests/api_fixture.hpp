#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "accounts.hpp"
#include "catalogue_documents.hpp"
#include "classroom_api.hpp"
#include "notices.hpp"
#include "room.hpp"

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

// The server's GraphQL service over a freshly seeded database, called with the app's own
// documents the way the HTTP layer would. The clock can be shifted; notices are recorded.
class ApiTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override { std::filesystem::remove_all(dir_); }

    nlohmann::json call(const std::string& operation,
                        const nlohmann::json& variables = nlohmann::json::object(),
                        const std::optional<std::string>& token = std::nullopt,
                        const std::string& device = "device-key-1");
    nlohmann::json login(const std::string& user, const std::string& password,
                         const std::string& device = "device-key-1",
                         const std::string& school = "demo");

    std::filesystem::path dir_;
    ServerClock clock_;
    std::unique_ptr<Store> store_;
    std::unique_ptr<Accounts> accounts_;
    RecordedNotices recorded_;
    std::unique_ptr<Notices> notices_;
    std::unique_ptr<Room> room_;
    std::shared_ptr<ClassroomApi> api_;
    CatalogueDocuments documents_{VELTRA_API_DIR};
};

}  // namespace veltra::server::testing
