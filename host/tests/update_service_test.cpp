#include "update_service.hpp"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "update_fixtures.hpp"

namespace veltra::host::capnhat {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Fixed clock value for the log; every log line starts with this number and a space, which
// log_lines checks and strips.
constexpr std::int64_t now_ms = 1'700'000'000'000;
// The single manifest address; publish overwrites its text, so each test sees only the latest
// offer.
constexpr const char* feed_url =
    "https://cap-nhat.test/orvane-conf/student/production/desktop.json";
// Every manifest points its linux-x86_64 entry here, and publish rebinds it to the newest package
// file.
constexpr const char* package_url = "https://cap-nhat.test/orvane-conf/student/production/p.tar.gz";

// The feed server: manifests and packages by address, sent in chunks of `chunk` bytes.
class FakeFeed final : public FeedTransport {
  public:
    // Manifest bodies by URL; a URL with no entry answers "HTTP 404", which check logs as
    // CHECK_ERROR HTTP 404.
    std::map<std::string, std::string> texts;
    std::map<std::string, fs::path> files;
    bool with_length = true;
    std::size_t chunk = 16;
    std::optional<std::size_t> cut_after;     // the connection drops after this many bytes
    std::function<void()> after_first_chunk;  // what happens while the download runs
    // Counts every download call, including ones that end in 404 or a dropped connection.
    int downloads = 0;

    std::variant<std::string, TransportError> fetch_text(const std::string& url) override {
        const auto it = texts.find(url);
        if (it == texts.end()) return TransportError{"HTTP 404"};
        return it->second;
    }

    // Writes the whole package to `file` in pieces, flushing each one so the file on disk has
    // grown by the time `on_chunk` reports it.
    std::optional<TransportError> download(const std::string& url, const fs::path& file,
                                           const ChunkCallback& on_chunk) override {
        ++downloads;
        const auto it = files.find(url);
        if (it == files.end()) return TransportError{"HTTP 404"};
        const auto bytes = testing::read_text(it->second);
        std::ofstream out(file, std::ios::binary);
        // With `with_length` off, every progress call reports an unknown total, which the service
        // turns into no progress lines and a null total.
        const auto total = with_length ? std::optional<std::uint64_t>(bytes.size()) : std::nullopt;
        // The last piece may be short: a 100-byte package with chunk 16 goes out as six pieces of
        // 16 and one of 4.
        for (std::size_t sent = 0; sent < bytes.size(); sent += chunk) {
            // Checked before each piece, so with chunk 16 and cut_after 64 the pieces at 0, 16, 32
            // and 48 are written and the error comes at 64.
            if (cut_after && sent >= *cut_after) return TransportError{"connection closed"};
            const auto piece = bytes.substr(sent, chunk);
            out << piece << std::flush;
            on_chunk(piece.size(), total);
            // Runs once, after the first piece has been reported, so the hook sees a download in
            // progress.
            if (sent == 0 && after_first_chunk) after_first_chunk();
        }
        return std::nullopt;
    }
};

// Records each install as the version plus the package's size on disk, and returns `failure` as
// the install result.
class RecordingInstaller final : public UpdateInstaller {
  public:
    std::vector<std::string> installed;  // "<version> <package bytes>"
    std::vector<std::chrono::milliseconds> restarts;
    std::optional<std::string> failure;

    std::optional<std::string> install(const fs::path& package,
                                       const std::string& version) override {
        // The size is read during the call, so the package must still exist when install runs;
        // tests compare it with the feed's file to show the whole package arrived.
        installed.push_back(version + " " + std::to_string(fs::file_size(package)));
        return failure;
    }
    void restart_after(std::chrono::milliseconds delay) override { restarts.push_back(delay); }
};

// Keeps every payload, even when it answers with `failure`.
class RecordingEvents final : public UpdateEvents {
  public:
    std::vector<json> events;
    std::optional<std::string> failure;
    std::optional<std::string> emit(const json& payload) override {
        events.push_back(payload);
        return failure;
    }
    [[nodiscard]] std::vector<std::string> phases() const {
        std::vector<std::string> out;
        for (const auto& event : events) out.push_back(event["phase"].get<std::string>());
        return out;
    }
};

class UpdateServiceTest : public testing::SigningSuite {
  protected:
    UpdateSettings settings() const {
        return {.enabled = true,
                .endpoints = {feed_url},
                .pubkey = school->pubkey(),
                .current_version = "1.0.0",
                .target = "linux-x86_64",
                .allow_loopback_http = false,
                .download_dir = dir_.path() / "downloads"};
    }
    // emplace destroys any earlier service first, so a test can build a fresh one per case while
    // the fakes, log and directory carry over.
    UpdateService& service(const std::optional<UpdateSettings>& custom = std::nullopt) {
        service_.emplace(custom.value_or(settings()),
                         UpdateService::Parts{feed_, installer_, events_, log_});
        return *service_;
    }

    // A package of `inside` signed by `key`, offered by the feed as `offered`.
    void offer(const std::string& offered, const std::string& inside = "",
               const testing::KeyPair* key = nullptr, const json& extra = json::object()) {
        // A fresh numbered file per offer; an empty `inside` makes the package hold the offered
        // version, otherwise its release.json disagrees with the manifest.
        const auto package = dir_.path() / ("package-" + std::to_string(++packages_) + ".tar.gz");
        testing::write_archive(package,
                               testing::package_entries(inside.empty() ? offered : inside));
        // No key means the school key, which the settings trust.
        publish(offered, package, testing::sign(key ? *key : *school, package), extra);
    }
    void publish(const std::string& version, const fs::path& package, const std::string& signature,
                 const json& extra = json::object()) {
        json manifest{
            {"version", version},
            {"platforms", {{"linux-x86_64", {{"url", package_url}, {"signature", signature}}}}}};
        // update merges `extra` at the top level, so its fields sit beside version and platforms
        // or replace them.
        manifest.update(extra);
        feed_.texts[feed_url] = manifest.dump();
        feed_.files[package_url] = package;
    }

    [[nodiscard]] std::vector<std::string> log_lines() const {
        std::vector<std::string> lines;
        // Read anew on each call, so the result covers everything logged so far by any service in
        // the test.
        std::istringstream in(testing::read_text(dir_.path() / "logs" / "capnhat.log"));
        const std::string prefix = std::to_string(now_ms) + " ";
        for (std::string line; std::getline(in, line);) {
            EXPECT_TRUE(line.starts_with(prefix)) << line;
            lines.push_back(line.substr(prefix.size()));
        }
        return lines;
    }
    // The log lines of these events only.
    [[nodiscard]] std::vector<std::string> lines_of(
        std::initializer_list<const char*> events) const {
        std::vector<std::string> out;
        for (const auto& line : log_lines()) {
            for (const char* event : events) {
                // Requiring a space after the name keeps, for example, "INSTALL" from matching
                // "INSTALL_START"; lines keep their file order.
                if (line.starts_with(std::string(event) + " ")) out.push_back(line);
            }
        }
        return out;
    }
    [[nodiscard]] bool downloads_left() const {
        std::error_code ec;
        // The error_code overloads make a missing directory count as empty instead of throwing.
        return fs::exists(dir_.path() / "downloads", ec) &&
               !fs::is_empty(dir_.path() / "downloads", ec);
    }

    // Members are built in declaration order, so dir_ exists before log_ uses its path; service_
    // is declared last and so is destroyed first, before the parts passed to it.
    testing::TempDir dir_;
    int packages_ = 0;
    FakeFeed feed_;
    RecordingInstaller installer_;
    RecordingEvents events_;
    std::ostringstream stderr_;
    UpdateLog log_{dir_.path() / "logs" / "capnhat.log", stderr_, [] { return now_ms; }};
    std::optional<UpdateService> service_;
};

// With updates off, nothing runs: no log directory, no stderr output, no events and no download,
// even after set_in_room.
TEST_F(UpdateServiceTest, WithoutTheFeedSectionAnswersDisabledAndLogsNothing) {
    auto off = settings();
    off.enabled = false;
    auto& updates = service(off);
    offer("1.2.0");
    EXPECT_EQ(updates.check(), json({{"status", "DISABLED"}}));
    EXPECT_EQ(updates.install(), json({{"status", "DISABLED"}}));
    updates.set_in_room(true);
    EXPECT_EQ(updates.install(), json({{"status", "DISABLED"}}));
    EXPECT_FALSE(fs::exists(dir_.path() / "logs"));
    EXPECT_EQ(stderr_.str(), "");
    EXPECT_TRUE(events_.events.empty());
    EXPECT_EQ(feed_.downloads, 0);
}

// Enabled but with no endpoints still answers DISABLED, yet unlike a disabled service it writes a
// CHECK_START line and a reason.
TEST_F(UpdateServiceTest, AKeyWithoutEndpointsLogsThatTheFeedIsOff) {
    auto no_endpoints = settings();
    no_endpoints.endpoints.clear();
    EXPECT_EQ(service(no_endpoints).check(), json({{"status", "DISABLED"}}));
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"CHECK_START current=1.0.0",
                                                     "CHECK_RESULT disabled (no endpoints)"}));
}

// Versions compare by number, not by text: 1.10.0 is newer than 1.9.0, and the pre-release
// 1.9.0-rc.1 is older than 1.9.0.
TEST_F(UpdateServiceTest, ChecksComparingSemanticVersions) {
    auto running = settings();
    running.current_version = "1.9.0";
    auto& updates = service(running);
    // force_update given as the string "true" yields forceUpdate false; only the boolean true at
    // the third offer yields true.
    offer("1.10.0", "", nullptr, {{"notes", "Bảng mới"}, {"force_update", "true"}});
    EXPECT_EQ(updates.check(), json({{"status", "UPDATE_AVAILABLE"},
                                     {"currentVersion", "1.9.0"},
                                     {"version", "1.10.0"},
                                     {"notes", "Bảng mới"},
                                     {"forceUpdate", false}}));
    offer("1.9.0-rc.1");
    EXPECT_EQ(updates.check(), json({{"status", "NO_UPDATE"}, {"currentVersion", "1.9.0"}}));
    offer("1.9.1", "", nullptr, {{"force_update", true}});
    EXPECT_EQ(updates.check()["forceUpdate"], true);
    EXPECT_EQ(log_lines(),
              (std::vector<std::string>{
                  "CHECK_START current=1.9.0",
                  "UPDATE_AVAILABLE current=1.9.0 available=1.10.0 force_update=false",
                  "CHECK_START current=1.9.0", "CHECK_RESULT no update, current=1.9.0",
                  "CHECK_START current=1.9.0",
                  "UPDATE_AVAILABLE current=1.9.0 available=1.9.1 force_update=true"}));
    // Each check emits one "checking" event, carrying no version, zero bytes and no total or code.
    EXPECT_EQ(events_.phases(), (std::vector<std::string>{"checking", "checking", "checking"}));
    EXPECT_EQ(events_.events[0], json({{"phase", "checking"},
                                       {"version", nullptr},
                                       {"downloaded", 0},
                                       {"total", nullptr},
                                       {"code", nullptr}}));
    // Each line also went to standard error.
    EXPECT_NE(stderr_.str().find("[capnhat] " + std::to_string(now_ms) +
                                 " CHECK_RESULT no update, current=1.9.0\n"),
              std::string::npos);
}

TEST_F(UpdateServiceTest, BadFeedsAreCheckFailedWithALogLine) {
    auto& updates = service();
    const std::vector<std::pair<std::string, std::string>> feeds{
        {"not json", "CHECK_ERROR manifest is not a JSON object"},
        {R"({"version":"1.2.0","platforms":{"windows-x86_64":{"url":"https://a.test/x","signature":"s"}}})",
         "CHECK_ERROR manifest has no platform linux-x86_64"},
        {R"({"version":"2","platforms":{}})",
         "CHECK_ERROR manifest version is not a semantic version: 2"},
        {R"({"version":"1.2.0","platforms":{"linux-x86_64":{"url":"http://127.0.0.1:1/p","signature":"s"}}})",
         "CHECK_ERROR package URL is not https: http://127.0.0.1:1/p"},
    };
    // Every bad feed gets the same CHECK_FAILED answer; only the last log line tells the causes
    // apart.
    for (const auto& [text, line] : feeds) {
        feed_.texts[feed_url] = text;
        EXPECT_EQ(updates.check(), json({{"status", "ERROR"}, {"code", "CHECK_FAILED"}})) << text;
        EXPECT_EQ(log_lines().back(), line);
    }
    // Without a manifest text the fetch answers 404.
    feed_.texts.clear();
    EXPECT_EQ(updates.check()["code"], "CHECK_FAILED");
    EXPECT_EQ(log_lines().back(), "CHECK_ERROR HTTP 404");

    auto bad_key = settings();
    // A key setting that is not a minisign public key file fails the check even though a valid
    // offer is published.
    bad_key.pubkey = "bm90IGEga2V5";
    offer("1.2.0");
    EXPECT_EQ(service(bad_key).check()["code"], "CHECK_FAILED");
    EXPECT_EQ(log_lines().back(),
              "CHECK_ERROR update key: public key is not a minisign public key file");
}

TEST_F(UpdateServiceTest, InstallsAVerifiedPackageWithProgressAndLogLinesInOrder) {
    auto& updates = service();
    offer("1.2.0");
    ASSERT_EQ(updates.check()["status"], "UPDATE_AVAILABLE");
    events_.events.clear();
    const auto size = fs::file_size(feed_.files[package_url]);
    // What a download cut short by a crash left behind goes with the next download.
    fs::create_directories(dir_.path() / "downloads");
    // A leftover .part file from an earlier run; downloads_left at the end shows it is removed
    // along with the new package.
    testing::write_text(dir_.path() / "downloads" / "package-0123456789abcdef.part", "half");

    EXPECT_EQ(updates.install(), json({{"status", "INSTALLED"}, {"version", "1.2.0"}}));
    EXPECT_EQ(installer_.installed, (std::vector<std::string>{"1.2.0 " + std::to_string(size)}));
    EXPECT_EQ(installer_.restarts,
              (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(800)}));

    const auto& events = events_.events;
    // At least a start event, one progress event, "installing" and "success".
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.front(), json({{"phase", "downloading"},
                                    {"version", "1.2.0"},
                                    {"downloaded", 0},
                                    {"total", nullptr},
                                    {"code", nullptr}}));
    std::uint64_t last = 0;
    // The events between the first and the last two are progress: each has the known total and a
    // strictly larger byte count, the last one equal to the size.
    for (std::size_t i = 1; i + 2 < events.size(); ++i) {
        EXPECT_EQ(events[i]["phase"], "downloading");
        EXPECT_EQ(events[i]["total"], size);
        EXPECT_GT(events[i]["downloaded"].get<std::uint64_t>(), last);
        last = events[i]["downloaded"].get<std::uint64_t>();
    }
    EXPECT_EQ(last, size);
    // The installing event carries the full byte count as both downloaded and total.
    EXPECT_EQ(events[events.size() - 2], json({{"phase", "installing"},
                                               {"version", "1.2.0"},
                                               {"downloaded", size},
                                               {"total", size},
                                               {"code", nullptr}}));
    EXPECT_EQ(events.back()["phase"], "success");

    const auto lines = lines_of({"DOWNLOAD_START", "DOWNLOAD_PROGRESS", "DOWNLOAD_COMPLETE",
                                 "INSTALL_START", "INSTALL_SUCCESS", "RESTART"});
    // Nine lines: start, four progress lines ending at 100%, complete, install start, success and
    // restart.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "DOWNLOAD_START version=1.2.0");
    for (std::size_t i = 1; i <= 4; ++i)
        EXPECT_TRUE(lines[i].starts_with("DOWNLOAD_PROGRESS ")) << lines[i];
    EXPECT_EQ(lines[4],
              "DOWNLOAD_PROGRESS 100% (" + std::to_string(size) + "/" + std::to_string(size) + ")");
    EXPECT_EQ(lines[5],
              "DOWNLOAD_COMPLETE version=1.2.0 bytes=" + std::to_string(size) + " signature=ok");
    EXPECT_EQ(lines[6], "INSTALL_START version=1.2.0");
    EXPECT_EQ(lines[7], "INSTALL_SUCCESS version=1.2.0");
    EXPECT_EQ(lines[8], "RESTART version=1.2.0");
    EXPECT_FALSE(downloads_left());

    // The pending update is gone: the next install checks again.
    feed_.texts.clear();
    EXPECT_EQ(updates.install()["code"], "CHECK_FAILED");
}

TEST_F(UpdateServiceTest, InstallWithoutACheckChecksFirst) {
    auto& updates = service();
    offer("1.2.0");
    // Without a length the download still runs and installs.
    feed_.with_length = false;
    EXPECT_EQ(updates.install()["status"], "INSTALLED");
    const auto lines = log_lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "CHECK_START current=1.0.0");
    EXPECT_EQ(lines[2], "DOWNLOAD_START version=1.2.0");
    EXPECT_TRUE(lines_of({"DOWNLOAD_PROGRESS"}).empty());  // no length, no progress lines
    // Events 0 and 1 are the check and the download start; event 2 is the first progress report,
    // with a null total.
    EXPECT_EQ(events_.events[2]["total"], nullptr);
}

TEST_F(UpdateServiceTest, NeverInstallsWhatIsNotSignedAndVersionedAsOffered) {
    const auto genuine = dir_.path() / "genuine.tar.gz";
    testing::write_archive(genuine, testing::package_entries("1.2.0"));
    const auto signature = testing::sign(*school, genuine);
    auto flipped_bytes = testing::read_text(genuine);
    // Flips one bit of the middle byte, so the signature made over the genuine file no longer
    // matches.
    flipped_bytes[flipped_bytes.size() / 2] ^= 0x10;
    const auto flipped = dir_.path() / "flipped.tar.gz";
    testing::write_text(flipped, flipped_bytes);
    const auto unversioned = dir_.path() / "unversioned.tar.gz";
    // Has release.json, but not as the first archive entry.
    testing::write_archive(unversioned,
                           {testing::file("bin/veltra-student", "x", 0755),
                            testing::file("release.json", testing::release_json("1.2.0"))});

    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string reason;
    };
    const std::vector<Case> cases{
        {"flipped package byte", [&] { publish("1.2.0", flipped, signature); },
         "signature does not match the file"},
        {"signed by another key", [&] { offer("1.2.0", "", stranger); },
         "signature was made with another key"},
        {"truncated signature",
         [&] { publish("1.2.0", genuine, signature.substr(0, signature.size() - 32)); },
         "global signature is malformed"},
        {"older package under a newer version", [&] { offer("1.3.0", "1.1.0"); },
         "package holds version 1.1.0, the feed offers 1.3.0"},
        {"package of the running version", [&] { offer("1.0.1", "1.0.0"); },
         "package holds version 1.0.0, the feed offers 1.0.1"},
        {"package for another platform",
         [&] {
             const auto other = dir_.path() / "windows.tar.gz";
             testing::write_archive(other, testing::package_entries("1.2.0", "windows-x86_64"));
             publish("1.2.0", other, testing::sign(*school, other));
         },
         "package is for windows-x86_64"},
        {"package without its version first",
         [&] { publish("1.2.0", unversioned, testing::sign(*school, unversioned)); },
         "package does not start with release.json"},
    };
    // Each case gets a fresh service, but the feed, log and events accumulate, so results are read
    // from the back.
    for (const auto& c : cases) {
        auto& updates = service();
        c.arrange();
        EXPECT_EQ(updates.install(), json({{"status", "ERROR"}, {"code", "SIGNATURE_INVALID"}}))
            << c.name;
        EXPECT_EQ(log_lines().back(), "DOWNLOAD_ERROR code=SIGNATURE_INVALID " + c.reason)
            << c.name;
        // The error event carries no version and zero bytes, whatever was downloaded.
        EXPECT_EQ(events_.events.back(), json({{"phase", "error"},
                                               {"version", nullptr},
                                               {"downloaded", 0},
                                               {"total", nullptr},
                                               {"code", "SIGNATURE_INVALID"}}));
        // Reads the whole log, so this holds for every case so far: verification fails before
        // DOWNLOAD_COMPLETE is logged.
        EXPECT_TRUE(lines_of({"DOWNLOAD_COMPLETE", "INSTALL_START"}).empty()) << c.name;
        EXPECT_FALSE(downloads_left()) << c.name;
    }
    EXPECT_TRUE(installer_.installed.empty());
}

// Being in the room once an offer is known stops install before any download, and the offer
// survives to be installed later.
TEST_F(UpdateServiceTest, InRoomBeforeTheDownloadDownloadsNothing) {
    auto& updates = service();
    offer("1.2.0");
    updates.check();
    updates.set_in_room(true);
    EXPECT_EQ(updates.install(), json({{"status", "UPDATE_BLOCKED_IN_ROOM"}}));
    EXPECT_EQ(feed_.downloads, 0);
    EXPECT_EQ(log_lines().back(), "UPDATE_BLOCKED_IN_ROOM before download");
    EXPECT_EQ(events_.events.back(), json({{"phase", "blocked"},
                                           {"version", nullptr},
                                           {"downloaded", 0},
                                           {"total", nullptr},
                                           {"code", "UPDATE_BLOCKED_IN_ROOM"}}));
    updates.set_in_room(false);
    EXPECT_EQ(updates.install()["status"], "INSTALLED");
}

// Entering the room mid-download lets the download finish, logs DOWNLOAD_COMPLETE once, then
// discards the package without installing it.
TEST_F(UpdateServiceTest, EnteringTheRoomDuringTheDownloadDiscardsThePackage) {
    auto& updates = service();
    offer("1.2.0");
    updates.check();
    feed_.after_first_chunk = [&] { updates.set_in_room(true); };
    EXPECT_EQ(updates.install(), json({{"status", "UPDATE_BLOCKED_IN_ROOM"}}));
    EXPECT_EQ(lines_of({"DOWNLOAD_COMPLETE", "UPDATE_BLOCKED_IN_ROOM"}).back(),
              "UPDATE_BLOCKED_IN_ROOM after download");
    EXPECT_TRUE(lines_of({"DOWNLOAD_COMPLETE"}).size() == 1);
    EXPECT_TRUE(installer_.installed.empty());
    EXPECT_FALSE(downloads_left());
    // The offer stays; after the lesson the package is downloaded again.
    feed_.after_first_chunk = nullptr;
    updates.set_in_room(false);
    EXPECT_EQ(updates.install()["status"], "INSTALLED");
    // The second install downloads again because nothing was kept from the first.
    EXPECT_EQ(feed_.downloads, 2);
}

TEST_F(UpdateServiceTest, ACutDownloadIsDownloadFailedAndLeavesNothing) {
    auto& updates = service();
    offer("1.2.0");
    // 64 bytes with chunk 16 means four pieces are written before the connection drops.
    feed_.cut_after = 64;
    EXPECT_EQ(updates.install(), json({{"status", "ERROR"}, {"code", "DOWNLOAD_FAILED"}}));
    EXPECT_EQ(log_lines().back(), "DOWNLOAD_ERROR code=DOWNLOAD_FAILED connection closed");
    EXPECT_FALSE(downloads_left());
}

// A nested install started from inside the running download is refused without disturbing the
// outer one.
TEST_F(UpdateServiceTest, FailuresClearTheInstallingFlagAndASecondInstallIsSkipped) {
    auto& updates = service();
    offer("1.2.0");
    installer_.failure = "disk full";
    json nested;
    feed_.after_first_chunk = [&] { nested = updates.install(); };
    // The outer install still reports the installer's failure, and no restart is scheduled.
    EXPECT_EQ(updates.install(), json({{"status", "ERROR"}, {"code", "INSTALL_FAILED"}}));
    EXPECT_EQ(nested, json({{"status", "ALREADY_INSTALLING"}}));
    EXPECT_EQ(lines_of({"INSTALL_SKIPPED"}),
              (std::vector<std::string>{"INSTALL_SKIPPED already installing"}));
    EXPECT_EQ(log_lines().back(), "INSTALL_ERROR code=INSTALL_FAILED disk full");
    EXPECT_TRUE(installer_.restarts.empty());

    feed_.after_first_chunk = nullptr;
    installer_.failure.reset();
    // The failure cleared the installing flag, so a later install runs in full.
    EXPECT_EQ(updates.install()["status"], "INSTALLED");
}

TEST_F(UpdateServiceTest, AFailedRecheckIsReportedAsAnInstallError) {
    auto& updates = service();
    // With no manifest, install's own check fails and is logged as an install error.
    EXPECT_EQ(updates.install(), json({{"status", "ERROR"}, {"code", "CHECK_FAILED"}}));
    EXPECT_EQ(log_lines().back(), "INSTALL_ERROR code=CHECK_FAILED recheck failed");
    offer("1.0.0");
    // An offer equal to the running version leaves nothing to install.
    EXPECT_EQ(updates.install(), json({{"status", "NO_UPDATE"}}));
}

TEST_F(UpdateServiceTest, EventsThatCannotBeDeliveredAreLoggedAndTheUpdateGoesOn) {
    auto& updates = service();
    offer("1.2.0");
    events_.failure = "no window";
    EXPECT_EQ(updates.install()["status"], "INSTALLED");
    const auto errors = lines_of({"EMIT_ERROR"});
    // Each undeliverable event gets one EMIT_ERROR line, and the install still completes.
    EXPECT_EQ(errors.size(), events_.events.size());
    EXPECT_EQ(errors.front(), "EMIT_ERROR no window");
}

}  // namespace
}  // namespace veltra::host::capnhat
