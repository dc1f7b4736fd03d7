/*
 * Implements UpdateService: a check fetches the first answering feed, compares its version with
 * the running one and caches an offered release in pending_; an install reuses that release or
 * rechecks, downloads it to a temporary .part file, verifies its signature and packaged version,
 * then hands it to the installer and schedules a restart. Shared state is pending_ under
 * pending_mutex_, the installing_ flag allowing one install at a time, and in_room_, read before
 * the download and again before installing. Each outcome is logged, emitted to the page as a
 * progress event and returned as JSON.
 */
#include "update_service.hpp"

#include <sodium.h>

#include <vector>

#include "download_progress.hpp"
#include "package_archive.hpp"

namespace veltra::host::capnhat {
namespace {

namespace codes {
// Codes returned in a result's "code" field and in error events.
constexpr const char* check_failed = "CHECK_FAILED";
constexpr const char* download_failed = "DOWNLOAD_FAILED";
constexpr const char* signature_invalid = "SIGNATURE_INVALID";
constexpr const char* install_failed = "INSTALL_FAILED";
constexpr const char* blocked_in_room = "UPDATE_BLOCKED_IN_ROOM";
}  // namespace codes

nlohmann::json status(const char* value) {
    return {{"status", value}};
}

nlohmann::json error_result(const char* code) {
    return {{"status", "ERROR"}, {"code", code}};
}

// An absent string becomes JSON null, so the field is always present.
nlohmann::json optional_json(const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

// Eight random bytes become 16 hex characters; the 17th array slot holds the NUL that
// sodium_bin2hex writes, where the string copy stops.
std::string random_name() {
    std::array<unsigned char, 8> raw{};
    randombytes_buf(raw.data(), raw.size());
    std::array<char, 17> hex{};
    sodium_bin2hex(hex.data(), hex.size(), raw.data(), raw.size());
    return hex.data();
}

// The downloaded package, removed whatever happens to it.
class DownloadedFile {
  public:
    explicit DownloadedFile(std::filesystem::path path) : path_(std::move(path)) {}
    DownloadedFile(const DownloadedFile&) = delete;
    DownloadedFile& operator=(const DownloadedFile&) = delete;
    // Removal errors are ignored so the destructor never throws; the file may not exist if the
    // download never created it.
    ~DownloadedFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    // Reports 0 when the size cannot be read, so the log line is still written.
    [[nodiscard]] std::uint64_t size() const {
        std::error_code ec;
        const auto bytes = std::filesystem::file_size(path_, ec);
        return ec ? 0 : bytes;
    }

  private:
    std::filesystem::path path_;
};

// What a download cut short by a crash left; only one install runs at a time, so no other
// download is in progress.
void remove_leftover_downloads(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> leftovers;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    // increment(ec) keeps iteration errors from throwing; an unreadable folder just ends the scan.
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        // Only the ".part" extension that install_release gives every download is removed.
        if (it->path().extension() == ".part") leftovers.push_back(it->path());
    }
    for (const auto& file : leftovers) std::filesystem::remove(file, ec);
}

// Clears the "installing" flag on every way out of an install.
class InstallTurn {
  public:
    explicit InstallTurn(std::atomic<bool>& flag) : flag_(flag) {}
    InstallTurn(const InstallTurn&) = delete;
    InstallTurn& operator=(const InstallTurn&) = delete;
    // Runs when install() returns, so the flag stays set through the restart scheduling.
    ~InstallTurn() { flag_ = false; }

  private:
    std::atomic<bool>& flag_;
};

}  // namespace

// key_ reads settings_.pubkey, not the moved-from parameter; this relies on settings_ being
// declared before key_. A bad key is stored as MinisignError and reported at check time.
UpdateService::UpdateService(UpdateSettings settings, Parts parts)
    : settings_(std::move(settings)), key_(parse_public_key(settings_.pubkey)), parts_(parts) {}

void UpdateService::emit(const char* phase, const std::optional<std::string>& version,
                         std::uint64_t downloaded, std::optional<std::uint64_t> total,
                         const char* code) {
    const nlohmann::json payload{
        {"phase", phase},
        {"version", optional_json(version)},
        {"downloaded", downloaded},
        {"total", total ? nlohmann::json(*total) : nlohmann::json(nullptr)},
        {"code", code != nullptr ? nlohmann::json(code) : nlohmann::json(nullptr)},
    };
    // An undeliverable event is only logged; it never changes an update's outcome.
    if (auto error = parts_.events.emit(payload)) parts_.log.write("EMIT_ERROR", *error);
}

// ---- check ----

std::variant<FeedRelease, std::string> UpdateService::fetch_release() {
    // Endpoints are tried in order and the first that answers is used even if its manifest fails
    // to parse; only the last failure is reported, and with no endpoints this text stays.
    std::string failure = "no endpoint answered";
    for (const auto& endpoint : settings_.endpoints) {
        // An endpoint with a bad scheme is skipped without any request.
        if (auto error = check_feed_url(endpoint, settings_.allow_loopback_http)) {
            failure = "feed " + *error;
            continue;
        }
        auto fetched = parts_.transport.fetch_text(endpoint);
        if (auto* error = std::get_if<TransportError>(&fetched)) {
            failure = error->message;
            continue;
        }
        return parse_feed(std::get<std::string>(fetched), settings_.target,
                          settings_.allow_loopback_http);
    }
    return failure;
}

UpdateService::CheckOutcome UpdateService::run_check() {
    // Disabled returns before any log line or event.
    if (!settings_.enabled) return {status("DISABLED"), std::nullopt};
    const auto& current = settings_.current_version;
    parts_.log.write("CHECK_START", "current=" + current);
    emit("checking", std::nullopt, 0, std::nullopt);
    if (settings_.endpoints.empty()) {
        parts_.log.write("CHECK_RESULT", "disabled (no endpoints)");
        return {status("DISABLED"), std::nullopt};
    }
    // A bad built-in key fails the check up front, since no package could be verified.
    if (auto* bad_key = std::get_if<MinisignError>(&key_)) {
        parts_.log.write("CHECK_ERROR", "update key: " + bad_key->message);
        return {error_result(codes::check_failed), std::nullopt};
    }
    const auto running = parse_semver(current);
    if (!running) {
        parts_.log.write("CHECK_ERROR", "running version is not a semantic version: " + current);
        return {error_result(codes::check_failed), std::nullopt};
    }
    auto fetched = fetch_release();
    if (auto* error = std::get_if<std::string>(&fetched)) {
        parts_.log.write("CHECK_ERROR", *error);
        return {error_result(codes::check_failed), std::nullopt};
    }
    auto& release = std::get<FeedRelease>(fetched);
    // Only a strictly newer version counts: feed 1.4.0 against running 1.5.0, or an equal version,
    // gives NO_UPDATE, and 2.0.0-rc.1 is older than 2.0.0.
    if (!(release.semver > *running)) {
        parts_.log.write("CHECK_RESULT", "no update, current=" + current);
        const std::lock_guard lock(pending_mutex_);
        // Clearing pending_ stops a later install from using a release cached by an earlier check.
        pending_.reset();
        return {{{"status", "NO_UPDATE"}, {"currentVersion", current}}, std::nullopt};
    }
    parts_.log.write("UPDATE_AVAILABLE",
                     "current=" + current + " available=" + release.version +
                         " force_update=" + (release.force_update ? "true" : "false"));
    nlohmann::json result{{"status", "UPDATE_AVAILABLE"},
                          {"currentVersion", current},
                          {"version", release.version},
                          {"notes", optional_json(release.notes)},
                          {"forceUpdate", release.force_update}};
    {
        const std::lock_guard lock(pending_mutex_);
        // A copy is cached for later installs; the original moves into the outcome for an install
        // running now.
        pending_ = release;
    }
    return {std::move(result), std::move(release)};
}

nlohmann::json UpdateService::check() {
    return run_check().result;
}

// ---- install ----

nlohmann::json UpdateService::blocked(const char* detail) {
    parts_.log.write("UPDATE_BLOCKED_IN_ROOM", detail);
    emit("blocked", std::nullopt, 0, std::nullopt, codes::blocked_in_room);
    return status("UPDATE_BLOCKED_IN_ROOM");
}

nlohmann::json UpdateService::report_error(const char* event, const char* code,
                                           const std::string& message) {
    parts_.log.write(event, std::string("code=") + code + " " + message);
    emit("error", std::nullopt, 0, std::nullopt, code);
    return error_result(code);
}

nlohmann::json UpdateService::install() {
    if (!settings_.enabled) return status("DISABLED");
    // Read before taking the turn, so a blocked request never marks an install as running.
    if (in_room_) return blocked("before download");
    // exchange sets the flag and returns its old value in one step, so of two concurrent installs
    // only one sees false.
    if (installing_.exchange(true)) {
        parts_.log.write("INSTALL_SKIPPED", "already installing");
        return status("ALREADY_INSTALLING");
    }
    // Made right after winning the flag, so every later return, exceptions included, clears it.
    const InstallTurn turn(installing_);
    std::optional<FeedRelease> release;
    {
        const std::lock_guard lock(pending_mutex_);
        // Copied under the lock, so a concurrent check replacing pending_ cannot change the
        // release mid-install.
        release = pending_;
    }
    if (!release) {
        // With nothing cached, the check runs while this install holds the turn.
        auto outcome = run_check();
        const auto checked = outcome.result["status"].get<std::string>();
        if (checked == "NO_UPDATE") return status("NO_UPDATE");
        if (checked == "DISABLED") return status("DISABLED");
        if (checked == "ERROR") {
            const auto code = outcome.result["code"].get<std::string>();
            // run_check only fails with CHECK_FAILED, which is passed on as the install's code.
            return report_error("INSTALL_ERROR", code.c_str(), "recheck failed");
        }
        // The remaining status is UPDATE_AVAILABLE, the only one whose outcome carries a release.
        release = std::move(outcome.release);
    }
    return install_release(*release);
}

std::optional<TransportError> UpdateService::download(const FeedRelease& release,
                                                      const std::filesystem::path& file) {
    // Created on the first chunk, when the declared length is first known; DownloadProgress then
    // decides which chunks produce an event or log line.
    std::optional<DownloadProgress> progress;
    return parts_.transport.download(
        release.url, file, [&](std::uint64_t bytes, std::optional<std::uint64_t> total) {
            if (!progress) progress.emplace(total);
            const auto report = progress->add(bytes);
            if (report.emit) {
                emit("downloading", release.version, progress->downloaded(), progress->total());
            }
            if (report.log_detail) parts_.log.write("DOWNLOAD_PROGRESS", *report.log_detail);
        });
}

// The signature must be by the built-in key, and the version the signed package carries must
// be the one the feed offers, newer than the running one: a feed cannot roll the app back.
std::optional<std::string> UpdateService::verify(const FeedRelease& release,
                                                 const std::filesystem::path& file) const {
    // Null when the configured key failed to parse.
    const auto* key = std::get_if<MinisignPublicKey>(&key_);
    if (key == nullptr) return "no usable update key";
    const auto signature = parse_signature(release.signature);
    if (const auto* error = std::get_if<MinisignError>(&signature)) return error->message;
    if (auto error = verify_file(*key, std::get<MinisignSignature>(signature), file)) {
        return error->message;
    }
    // Read only after the signature passes, so an unverified file's contents are never parsed.
    const auto packaged = read_package_release(file);
    if (const auto* error = std::get_if<std::string>(&packaged)) return *error;
    const auto& inside = std::get<PackageRelease>(packaged);
    if (inside.target != settings_.target) return "package is for " + inside.target;
    const auto version = parse_semver(inside.version);
    // Equality ignores build metadata, so a package "1.5.0+build.7" matches a feed "1.5.0".
    if (!version || !(*version == release.semver)) {
        return "package holds version " + inside.version + ", the feed offers " + release.version;
    }
    // Checked again because the signed package, not the feed's version field, decides what gets
    // installed.
    const auto running = parse_semver(settings_.current_version);
    if (!running || !(*version > *running)) {
        return "package version " + inside.version + " is not newer than " +
               settings_.current_version;
    }
    return std::nullopt;
}

nlohmann::json UpdateService::install_release(const FeedRelease& release) {
    parts_.log.write("DOWNLOAD_START", "version=" + release.version);
    emit("downloading", release.version, 0, std::nullopt);
    std::error_code ec;
    std::filesystem::create_directories(settings_.download_dir, ec);
    if (ec) return report_error("DOWNLOAD_ERROR", codes::download_failed, ec.message());
    // Leftovers are cleared here, while this install holds the turn and no other download runs.
    remove_leftover_downloads(settings_.download_dir);
    // A random name keeps a new download from reusing a leftover file; DownloadedFile deletes it
    // on every return, success included.
    const DownloadedFile package(settings_.download_dir / ("package-" + random_name() + ".part"));
    if (auto error = download(release, package.path())) {
        return report_error("DOWNLOAD_ERROR", codes::download_failed, error->message);
    }
    if (auto error = verify(release, package.path())) {
        // Every verification failure, wrong target or version included, is reported as
        // SIGNATURE_INVALID.
        return report_error("DOWNLOAD_ERROR", codes::signature_invalid, *error);
    }
    const auto size = package.size();
    parts_.log.write("DOWNLOAD_COMPLETE", "version=" + release.version +
                                              " bytes=" + std::to_string(size) + " signature=ok");
    // Read again because a lesson may have started during the download; the verified package is
    // then deleted with the file.
    if (in_room_) return blocked("after download");
    parts_.log.write("INSTALL_START", "version=" + release.version);
    // In the installing phase downloaded equals total.
    emit("installing", release.version, size, size);
    if (auto error = parts_.installer.install(package.path(), release.version)) {
        return report_error("INSTALL_ERROR", codes::install_failed, *error);
    }
    {
        const std::lock_guard lock(pending_mutex_);
        // Cleared only on success; after a failed install the cached release stays for a retry.
        pending_.reset();
    }
    parts_.log.write("INSTALL_SUCCESS", "version=" + release.version);
    emit("success", release.version, 0, std::nullopt);
    parts_.log.write("RESTART", "version=" + release.version);
    // Only scheduled, so the INSTALLED result still returns to the page first.
    parts_.installer.restart_after(restart_delay);
    return {{"status", "INSTALLED"}, {"version", release.version}};
}

}  // namespace veltra::host::capnhat
