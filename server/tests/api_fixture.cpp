/*
 * Builds the world each API test runs in: a fresh directory and a migrated SQLite database seeded
 * around a chosen moment. It then wires services over one Store and one shared ServerClock, builds
 * the GraphQL API from the schema file, and registers the control actions. Notices go to
 * RecordedNotices, while revocations and closed classes are collected in vectors. Services are
 * released in the reverse of their building order because later ones hold references to earlier
 * ones. reopen and seed_at reuse that teardown and assembly.
 */
#include "api_fixture.hpp"

#include <fstream>

#include "control/account_control.hpp"
#include "control/board_control.hpp"
#include "control/schedule_control.hpp"
#include "schedule/school_time.hpp"
#include "storage/migrations.hpp"
#include "storage/seed.hpp"
#include "test_dir.hpp"

namespace veltra::server::testing {
namespace {

using nlohmann::json;

// Reads the whole file; a missing file gives an empty string because the failed stream yields an
// empty range.
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::int64_t system_now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// Keeps the order in which notices were sent. at() throws for a notice without a "type".
std::vector<RecordedNotices::Delivery> RecordedNotices::of_type(const std::string& type) const {
    std::vector<Delivery> found;
    for (const auto& delivery : sent) {
        if (delivery.notice.at("type") == type) found.push_back(delivery);
    }
    return found;
}

// value() throws when the text does not parse, which fails the test.
std::int64_t at(const char* iso) {
    return parse_iso_time(iso).value();
}

void ApiFixture::SetUp() {
    // The seed is laid out around the real current time.
    build(system_now_ms());
}

void ApiFixture::TearDown() {
    // Services, and with them the database, are closed before the directory is removed.
    close_services();
    std::filesystem::remove_all(dir_);
}

void ApiFixture::close_services() {
    // Runs in the reverse of the assembly order. control_ goes first because its actions hold
    // references to the store and services.
    control_ = DevControl();
    api_.reset();
    room_.reset();
    boards_.reset();
    notices_.reset();
    join_links_.reset();
    schedule_.reset();
    accounts_.reset();
    store_.reset();
}

void ApiFixture::reopen(const DbOptions& options) {
    close_services();
    // Reopens the same database file with the given options, without migrating or seeding.
    // std::get throws if open returned an error instead of a Database.
    auto db = std::get<Database>(Database::open((dir_ / "db.sqlite3").string(), options));
    assemble(std::move(db));
}

void ApiFixture::seed_at(std::int64_t at_ms) {
    // The whole directory is recreated, and the seed is laid out around at_ms instead of the
    // current time.
    TearDown();
    build(at_ms);
}

void ApiFixture::build(std::int64_t seeded_at_ms) {
    dir_ = test_path("veltra-api");
    // Clearing the directory before creating it keeps data from an earlier run out of the new
    // database.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    auto db = std::get<Database>(Database::open((dir_ / "db.sqlite3").string()));
    // An ASSERT failing here returns from build only, leaving the services unassembled.
    ASSERT_EQ(migrate(db), std::nullopt);
    const std::chrono::system_clock::time_point seeded{std::chrono::milliseconds(seeded_at_ms)};
    ASSERT_EQ(load_seed(db, json::parse(read_file(VELTRA_DEMO_SEED)), seeded), std::nullopt);
    // The clock starts at the seed moment, so a seed in the past or future reads as now to the
    // server.
    set_now(seeded_at_ms);
    assemble(std::move(db));
}

void ApiFixture::assemble(Database db) {
    store_ = std::make_unique<Store>(std::move(db));
    accounts_ = std::make_unique<Accounts>(*store_, clock_);
    // Every revocation the accounts service reports is appended to announced_.
    accounts_->on_revoked([this](const Revocations& revoked) {
        announced_.insert(announced_.end(), revoked.begin(), revoked.end());
    });
    schedule_ = std::make_unique<Schedule>(*store_, clock_);
    join_links_ = std::make_unique<JoinLinks>(*store_, clock_, *accounts_);
    // Cleared on each assembly, so after reopen only notices from the reopened services are
    // recorded.
    recorded_.sent.clear();
    notices_ = std::make_unique<Notices>(*store_, recorded_);
    boards_ = std::make_unique<Boards>(*store_, clock_);
    room_ = std::make_unique<Room>(*store_, *accounts_, clock_, *notices_,
                                   MediaSettings{"ws://127.0.0.1:7880", "devkey", "secret"});
    auto made = make_classroom_api(read_file(VELTRA_SCHEMA_FILE),
                                   {*accounts_, *schedule_, *join_links_, *room_, *boards_});
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<ClassroomApi>>(made))
        << std::get<std::string>(made);
    api_ = std::get<std::shared_ptr<ClassroomApi>>(made);
    // A fresh DevControl before registering means a reopen does not register any action twice.
    control_ = DevControl();
    add_account_actions(control_, *store_, clock_, *accounts_);
    add_board_actions(control_, *boards_, *notices_);
    add_schedule_actions(control_, *store_, clock_, *accounts_,
                         [this](const std::string& id, const std::string& reason) {
                             closed_classes_.emplace_back(id, reason);
                         });
}

json ApiFixture::call(const std::string& operation, const json& variables,
                      const std::optional<std::string>& token,
                      const std::optional<std::string>& device) {
    // The query text comes from the app's own catalogue document for the operation name.
    const json body{{"query", documents_.document(operation)},
                    {"operationName", operation},
                    {"variables", variables}};
    auto answer = run_request(*api_, body, CallerHeaders{token, device, "w-test-request"});
    // The ordered_json answer is dumped and parsed again into plain json. std::get throws if
    // run_request returned the other alternative.
    return json::parse(std::get<nlohmann::ordered_json>(answer).dump());
}

json ApiFixture::login(const std::string& user, const std::string& password,
                       const std::string& device, const std::string& school) {
    const json input{{"username", user},
                     {"password", password},
                     {"schoolCode", school},
                     {"client", "APP"},
                     {"surface", "CLASSROOM"},
                     {"device", {{"platform", "WINDOWS"}, {"label", "Máy " + device}}}};
    // Login carries no session token, and the device key doubles as the device header.
    return call("ClassroomLogin", {{"input", input}}, std::nullopt, device);
}

std::string ApiFixture::sign_in(const std::string& user, const std::string& device,
                                const std::string& school) {
    const auto answer = login(user, "hocsinh123", device, school);
    const auto& token = answer["data"]["login"]["sessionToken"];
    EXPECT_TRUE(token.is_string()) << answer.dump();
    // Without a token the test is marked failed but keeps running with an empty string.
    return token.is_string() ? token.get<std::string>() : std::string();
}

json ApiFixture::control(const std::string& action, const json& body) {
    auto result = control_.run(action, body);
    if (auto* refusal = std::get_if<ControlRefusal>(&result)) {
        // A refusal becomes {"error", "status"}, so tests compare its status as they would an HTTP
        // answer.
        return {{"error", refusal->message}, {"status", static_cast<int>(refusal->status)}};
    }
    return std::get<json>(result);
}

void ApiFixture::sql(const std::string& statement, const std::vector<DbValue>& params) {
    // The ASSERT inside the lambda returns only from the lambda; the failure still fails the test.
    store_->with([&](Database& db) { ASSERT_EQ(db.run(statement, params), std::nullopt); });
}

void ApiFixture::set_now(std::int64_t ms) {
    // Shifts the clock by the gap to the system time, so it keeps running from ms. For example,
    // set_now(now() + 60000) moves it one minute ahead.
    clock_.shift(ms - system_now_ms());
}

}  // namespace veltra::server::testing
