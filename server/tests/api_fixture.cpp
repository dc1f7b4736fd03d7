#include "api_fixture.hpp"

#include <fstream>

#include "migrations.hpp"
#include "seed.hpp"

namespace veltra::server::testing {
namespace {

using nlohmann::json;

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

std::vector<RecordedNotices::Delivery> RecordedNotices::of_type(const std::string& type) const {
    std::vector<Delivery> found;
    for (const auto& delivery : sent) {
        if (delivery.notice.at("type") == type) found.push_back(delivery);
    }
    return found;
}

void ApiTest::SetUp() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           ("veltra-api-" + std::string(test->test_suite_name()) + "-" + test->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    auto db = std::get<Database>(Database::open((dir_ / "db.sqlite3").string()));
    ASSERT_EQ(migrate(db), std::nullopt);
    ASSERT_EQ(
        load_seed(db, json::parse(read_file(VELTRA_DEMO_SEED)), std::chrono::system_clock::now()),
        std::nullopt);
    store_ = std::make_unique<Store>(std::move(db));
    accounts_ = std::make_unique<Accounts>(*store_, clock_);
    notices_ = std::make_unique<Notices>(*store_, recorded_);
    room_ = std::make_unique<Room>(*store_, *accounts_, clock_, *notices_,
                                   MediaSettings{"ws://127.0.0.1:7880", "devkey", "secret"});
    auto made = make_classroom_api(read_file(VELTRA_SCHEMA_FILE), *accounts_, *room_);
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<ClassroomApi>>(made))
        << std::get<std::string>(made);
    api_ = std::get<std::shared_ptr<ClassroomApi>>(made);
}

json ApiTest::call(const std::string& operation, const json& variables,
                   const std::optional<std::string>& token, const std::string& device) {
    const json body{{"query", documents_.document(operation)},
                    {"operationName", operation},
                    {"variables", variables}};
    auto answer = run_request(*api_, body, CallerHeaders{token, device, "w-test-request"});
    return json::parse(std::get<nlohmann::ordered_json>(answer).dump());
}

json ApiTest::login(const std::string& user, const std::string& password, const std::string& device,
                    const std::string& school) {
    const json input{{"username", user},
                     {"password", password},
                     {"schoolCode", school},
                     {"client", "APP"},
                     {"surface", "CLASSROOM"},
                     {"device", {{"platform", "WINDOWS"}, {"label", "Máy " + device}}}};
    return call("ClassroomLogin", {{"input", input}}, std::nullopt, device);
}

}  // namespace veltra::server::testing
