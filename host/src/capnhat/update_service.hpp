#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "minisign.hpp"
#include "update_feed.hpp"
#include "update_log.hpp"

namespace veltra::host::capnhat {

struct TransportError {
    std::string message;
};

// Fetches the feed and its packages.
class FeedTransport {
  public:
    virtual ~FeedTransport() = default;
    // The body of a GET of `url`.
    virtual std::variant<std::string, TransportError> fetch_text(const std::string& url) = 0;
    // Called per received chunk with its size and the declared length (nullopt when absent).
    using ChunkCallback = std::function<void(std::uint64_t, std::optional<std::uint64_t>)>;
    // Writes the body of a GET of `url` into `file`; a cut or refused download is an error.
    virtual std::optional<TransportError> download(const std::string& url,
                                                   const std::filesystem::path& file,
                                                   const ChunkCallback& on_chunk) = 0;
};

// Puts a verified package in place of the running version and restarts into it.
class UpdateInstaller {
  public:
    virtual ~UpdateInstaller() = default;
    // Unpacks and switches to `version`; the error text when the running version stays.
    virtual std::optional<std::string> install(const std::filesystem::path& package,
                                               const std::string& version) = 0;
    // Restarts the app into the installed version once `delay` has passed.
    virtual void restart_after(std::chrono::milliseconds delay) = 0;
};

// Delivers "veltra://cap-nhat" progress events to the page; the error text when it cannot.
class UpdateEvents {
  public:
    virtual ~UpdateEvents() = default;
    virtual std::optional<std::string> emit(const nlohmann::json& payload) = 0;
};

struct UpdateSettings {
    bool enabled = false;  // the build has an update-feed section
    std::vector<std::string> endpoints;
    std::string pubkey;  // base64 of the minisign public-key file
    std::string current_version;
    std::string target;                // the feed's platform key for this build
    bool allow_loopback_http = false;  // development builds only
    std::filesystem::path download_dir;
};

inline constexpr const char* update_event = "veltra://cap-nhat";
inline constexpr std::chrono::milliseconds restart_delay{800};

// The update service: checks the feed, downloads, verifies and installs a newer version, never
// while the student is in a lesson. Every step goes to the update log and, as progress, to the
// page. Commands may run on any thread at the same time.
class UpdateService {
  public:
    struct Parts {
        FeedTransport& transport;
        UpdateInstaller& installer;
        UpdateEvents& events;
        UpdateLog& log;
    };

    UpdateService(UpdateSettings settings, Parts parts);

    nlohmann::json check();
    nlohmann::json install();
    void set_in_room(bool in_room) { in_room_ = in_room; }

  private:
    struct CheckOutcome {
        nlohmann::json result;
        std::optional<FeedRelease> release;  // set with "UPDATE_AVAILABLE"
    };
    CheckOutcome run_check();
    std::variant<FeedRelease, std::string> fetch_release();
    nlohmann::json install_release(const FeedRelease& release);
    std::optional<TransportError> download(const FeedRelease& release,
                                           const std::filesystem::path& file);
    std::optional<std::string> verify(const FeedRelease& release,
                                      const std::filesystem::path& file) const;
    nlohmann::json blocked(const char* detail);
    nlohmann::json report_error(const char* event, const char* code, const std::string& message);
    void emit(const char* phase, const std::optional<std::string>& version,
              std::uint64_t downloaded, std::optional<std::uint64_t> total,
              const char* code = nullptr);

    UpdateSettings settings_;
    std::variant<MinisignPublicKey, MinisignError> key_;
    Parts parts_;
    std::mutex pending_mutex_;
    std::optional<FeedRelease> pending_;
    std::atomic<bool> installing_{false};
    std::atomic<bool> in_room_{false};
};

}  // namespace veltra::host::capnhat
