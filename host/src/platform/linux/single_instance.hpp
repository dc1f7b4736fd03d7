#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace veltra::host::desktop {

// One window per user, with or without a session bus: the first launch takes a lock in the
// user's runtime folder and listens on a socket beside it; a later launch hands its arguments
// over that socket and leaves. The kernel drops the lock when the first process ends (or execs
// a new version), so a crash never leaves a stale claim.
class SingleInstance {
  public:
    // This launch found a running first instance and handed its arguments over.
    struct HandedOver {};
    // The claim could not be made or the hand-over not delivered.
    struct Failure {
        std::string message;
    };
    using Claim = std::variant<SingleInstance, HandedOver, Failure>;

    // Claims the folder (created private to the user when missing), or hands `args` over to
    // the process that holds it.
    static Claim claim(const std::filesystem::path& folder, const std::vector<std::string>& args);

    SingleInstance(SingleInstance&& other) noexcept;
    SingleInstance& operator=(SingleInstance&&) = delete;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    ~SingleInstance();

    // Delivers each later launch's arguments on the main loop of the default GLib context.
    void listen(std::function<void(std::vector<std::string>)> on_hand_over);

  private:
    SingleInstance(int lock_fd, int listen_fd) : lock_fd_(lock_fd), listen_fd_(listen_fd) {}
    void accept_one() const;

    int lock_fd_ = -1;
    int listen_fd_ = -1;
    unsigned watch_ = 0;
    std::function<void(std::vector<std::string>)> on_hand_over_;
};

// The per-user folder of the claim: the runtime folder's subfolder named after the identifier.
std::filesystem::path instance_folder(const std::string& identifier);

}  // namespace veltra::host::desktop
