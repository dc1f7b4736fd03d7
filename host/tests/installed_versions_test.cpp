/*
 * Tests InstalledVersions, which unpacks a .tar.gz package under root/versions, points the current
 * link at it and keeps the version before as previous, then restarts into current through a
 * callback. The fixture builds packages with the archive helpers, installs them into a temporary
 * root, and reads what current would start from its release.json. CountingStorage replaces syncing
 * with counting: each sync call is one step and one chosen step can fail. That lets the crash test
 * stop an install at every step in turn and check that exactly one whole version stays startable.
 */
#include "installed_versions.hpp"

#include <gtest/gtest.h>

#include "update_fixtures.hpp"

namespace veltra::host::desktop {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveEntry;

// Flushes nothing but counts the flushes, and can fail the n-th one: an install stopped there
// is what a crash at that moment leaves on disk, since nothing after it has happened.
class CountingStorage final : public StableStorage {
  public:
    // Sync calls made so far, file and folder calls counted together.
    int calls = 0;
    // Zero-based index of the call that fails, and -1 is never reached, so by default nothing
    // fails.
    int fail_at = -1;
    std::optional<OsError> sync_file(const fs::path&) override { return step(); }
    std::optional<OsError> sync_folder(const fs::path&) override { return step(); }

  private:
    std::optional<OsError> step() {
        // The post-increment compares the old count, so fail_at = 0 fails the very first sync.
        return calls++ == fail_at ? std::optional<OsError>(OsError{"power cut"}) : std::nullopt;
    }
};

class InstalledVersionsTest : public ::testing::Test {
  protected:
    fs::path package(const std::string& name, const std::vector<ArchiveEntry>& entries) {
        auto file = dir_.path() / (name + ".tar.gz");
        testing::write_archive(file, entries);
        return file;
    }
    // Each call builds a fresh installer over the same root, as a new process start would, and
    // running is the executable it treats as in use. The restart callback only records its
    // arguments.
    InstalledVersions versions(const fs::path& running = "/usr/bin/veltra-student") {
        return InstalledVersions(root(), storage_, running,
                                 [this](std::chrono::milliseconds delay, fs::path exe) {
                                     restarts_.emplace_back(delay, std::move(exe));
                                 });
    }
    fs::path root() const { return dir_.path() / "app"; }
    // What `current` starts: the version its release.json names, or "" when nothing runs.
    std::string runnable(const char* link = "current") const {
        const auto exe = root() / link / InstalledVersions::executable;
        std::error_code ec;
        // The error_code overload keeps a missing or dangling link from throwing, and such a link
        // reads as nothing runnable.
        if (!fs::is_regular_file(exe, ec)) return "";
        const auto release = testing::read_text(root() / link / "release.json");
        return nlohmann::json::parse(release)["version"].get<std::string>();
    }
    std::vector<std::string> kept_versions() const {
        std::vector<std::string> names;
        // The version folders under root/versions, sorted so that comparisons don't depend on
        // directory order.
        for (const auto& entry : fs::directory_iterator(root() / "versions")) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    testing::TempDir dir_;
    CountingStorage storage_;
    std::vector<std::pair<std::chrono::milliseconds, fs::path>> restarts_;
};

TEST_F(InstalledVersionsTest, SwitchesToTheNewVersionAndKeepsThePreviousOne) {
    auto installer = versions();
    ASSERT_EQ(installer.install(package("a", testing::package_entries("1.1.0")), "1.1.0"),
              std::nullopt);
    EXPECT_EQ(runnable(), "1.1.0");
    // previous stays empty because the default running path lies outside root.
    EXPECT_EQ(runnable("previous"), "");  // the first install ran from elsewhere
    const auto exe = root() / "current" / "bin/veltra-student";
    EXPECT_NE(fs::status(exe).permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_TRUE(fs::read_symlink(root() / "current").is_relative());

    ASSERT_EQ(installer.install(package("b", testing::package_entries("1.2.0")), "1.2.0"),
              std::nullopt);
    ASSERT_EQ(installer.install(package("c", testing::package_entries("1.3.0")), "1.3.0"),
              std::nullopt);
    EXPECT_EQ(runnable(), "1.3.0");
    EXPECT_EQ(runnable("previous"), "1.2.0");
    EXPECT_EQ(kept_versions().size(), 2u);  // 1.1.0 is gone

    // The callback must receive the path through current, not the versioned folder, together with
    // the given delay.
    installer.restart_after(std::chrono::milliseconds(800));
    ASSERT_EQ(restarts_.size(), 1u);
    EXPECT_EQ(restarts_[0].first, std::chrono::milliseconds(800));
    EXPECT_EQ(restarts_[0].second, root() / "current" / "bin/veltra-student");
}

// The running path alone decides which version counts as in use, since each versions() call is a
// new installer.
TEST_F(InstalledVersionsTest, KeepsTheRunningVersionAsThePreviousOne) {
    ASSERT_EQ(versions().install(package("a", testing::package_entries("1.1.0")), "1.1.0"),
              std::nullopt);
    ASSERT_EQ(versions().install(package("b", testing::package_entries("1.2.0")), "1.2.0"),
              std::nullopt);
    // 1.1.0 is still running (an update installed but not yet restarted into is replaced).
    const auto running_111 = fs::canonical(root() / "previous") / "bin/veltra-student";
    ASSERT_EQ(
        versions(running_111).install(package("c", testing::package_entries("1.3.0")), "1.3.0"),
        std::nullopt);
    EXPECT_EQ(runnable(), "1.3.0");
    EXPECT_EQ(runnable("previous"), "1.1.0");
}

TEST_F(InstalledVersionsTest, ACrashAtAnyMomentLeavesTheOldOrTheNewVersionRunnable) {
    ASSERT_EQ(versions().install(package("a", testing::package_entries("1.1.0")), "1.1.0"),
              std::nullopt);
    const auto next = package("b", testing::package_entries("1.2.0"));
    storage_.calls = 0;
    // A clean install of the same package counts its sync steps, so every crash index in the loop
    // is one the install really reaches.
    ASSERT_EQ(versions().install(next, "1.2.0"), std::nullopt);
    const int steps = storage_.calls;
    ASSERT_GT(steps, 4);
    for (int crash = 0; crash < steps; ++crash) {
        // 1.1.0 is reinstalled before each crash so that every round starts from the same state.
        ASSERT_EQ(versions().install(package("reset", testing::package_entries("1.1.0")), "1.1.0"),
                  std::nullopt);
        storage_.calls = 0;
        storage_.fail_at = crash;
        const auto error = versions().install(next, "1.2.0");
        storage_.fail_at = -1;
        // Until the switch the install fails and the old version starts; from the switch on
        // the new one does.
        const auto starts = runnable();
        EXPECT_TRUE(error ? starts == "1.1.0" : starts == "1.2.0") << "step " << crash;
        // The last step may leave the install reporting no error, so only earlier steps must
        // return the failure text.
        if (crash < steps - 1) {
            EXPECT_EQ(error, "power cut") << "step " << crash;
        }
    }
}

TEST_F(InstalledVersionsTest, RefusesArchivesThatReachOutOfTheirFolder) {
    // One extra entry is appended to an otherwise valid 1.2.0 package, so each case fails on that
    // entry alone.
    auto with = [](ArchiveEntry extra) {
        auto entries = testing::package_entries("1.2.0");
        entries.push_back(std::move(extra));
        return entries;
    };
    // Paths that climb out with .., absolute paths, symbolic and hard links, character devices,
    // FIFOs and a second copy of the executable each have their own message, and so does a package
    // without bin/veltra-student.
    const std::vector<std::pair<std::vector<ArchiveEntry>, std::string>> cases{
        {with(testing::file("../escape", "x")), "path leaves the package: ../escape"},
        {with(testing::file("bin/../../escape", "x")), "path leaves the package: bin/../../escape"},
        {with(testing::file("/etc/escape", "x")), "absolute path /etc/escape"},
        {with(testing::symlink("bin/shell", "/bin/sh")), "package holds a link: bin/shell"},
        {with(testing::hardlink("bin/hard", "release.json")), "package holds a link: bin/hard"},
        {with(testing::special("bin/tty", AE_IFCHR)), "package holds a special file: bin/tty"},
        {with(testing::special("bin/pipe", AE_IFIFO)), "package holds a special file: bin/pipe"},
        {with(testing::file("bin/veltra-student", "again", 0755)),
         "cannot create veltra-student: File exists"},
        {{testing::file("release.json", testing::release_json("1.2.0"))},
         "package has no executable bin/veltra-student"},
    };
    ASSERT_EQ(versions().install(package("good", testing::package_entries("1.1.0")), "1.1.0"),
              std::nullopt);
    int n = 0;
    for (const auto& [entries, reason] : cases) {
        EXPECT_EQ(versions().install(package("bad" + std::to_string(n++), entries), "1.2.0"),
                  reason);
        EXPECT_EQ(runnable(), "1.1.0");
        // After each refusal current still starts 1.1.0, and the folder of the refused package has
        // been removed.
        EXPECT_EQ(kept_versions().size(), 1u);  // nothing of the refused package stays
    }
    // Neither escaping path was written, inside the temporary folder or in /etc.
    EXPECT_FALSE(fs::exists(dir_.path() / "escape"));
    EXPECT_FALSE(fs::exists("/etc/escape"));
    const auto damaged = dir_.path() / "damaged.tar.gz";
    testing::write_text(damaged, "not a package");
    // A file that is not an archive must return some error, and only its presence is checked, not
    // its wording.
    EXPECT_TRUE(versions().install(damaged, "1.2.0"));
    EXPECT_EQ(runnable(), "1.1.0");
}

}  // namespace
}  // namespace veltra::host::desktop
