/*
 * Keeps one process per user running the window. claim prepares a private folder, takes an
 * exclusive non-blocking flock on a lock file there and, when it wins, binds a listening Unix
 * socket beside it. When another process holds the lock, claim connects to that socket and sends
 * its arguments as a JSON object instead. The winning SingleInstance owns both descriptors and,
 * after listen, a GLib watch that accepts each connection on the main loop, checks the peer's
 * user, parses the message and passes the argument list to the callback.
 */
#include "single_instance.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace veltra::host::desktop {
namespace {

namespace fs = std::filesystem;

// 1 << 20 is 1,048,576 bytes. A hand-over longer than this is dropped.
constexpr std::size_t max_message_bytes = std::size_t{1} << 20;
// A first instance still starting holds the lock before its socket listens.
constexpr int connect_attempts = 50;
// 50 attempts 100 ms apart give a starting first instance about five seconds to begin listening.
constexpr std::chrono::milliseconds connect_pause{100};

// Must run right after the failing call, before anything else can change errno.
std::string os_error(const std::string& what) {
    return what + ": " + std::system_category().message(errno);
}

// The socket and lock live in a folder only this user may enter.
std::optional<std::string> private_folder(const fs::path& folder) {
    // Without a runtime folder of the session GLib names the cache folder, which may not exist.
    std::error_code ec;
    // Only the parent is made with default permissions. The folder itself is created 0700 below.
    fs::create_directories(folder.parent_path(), ec);
    if (ec) return "không tạo được thư mục " + folder.parent_path().string() + ": " + ec.message();
    // EEXIST is accepted here because the lstat check that follows verifies whatever folder is
    // already there.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return os_error("không tạo được thư mục " + folder.string());
    }
    struct stat info {};
    // lstat does not follow a symlink, so a link standing in for the folder fails the S_ISDIR
    // test.
    if (::lstat(folder.c_str(), &info) != 0) return os_error("không đọc được " + folder.string());
    // Any group or other permission bit rejects the folder: mode 0750 gives 0750 & 077 = 050,
    // which is not zero.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0) {
        return "thư mục " + folder.string() + " không riêng của người dùng này";
    }
    return std::nullopt;
}

std::optional<sockaddr_un> address_of(const fs::path& socket_path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto& text = socket_path.native();
    // sun_path is a fixed array that must also hold the terminating NUL, so a path as long as the
    // array or longer gives none.
    if (text.size() >= sizeof(address.sun_path)) return std::nullopt;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

bool write_all(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL turns a peer that closed into an EPIPE error instead of a SIGPIPE that
        // would end the process.
        const auto n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte send or a non-EINTR error ends the hand-over as failed.
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Sends the arguments to the first instance, retrying while it is still starting.
std::optional<std::string> hand_over(const sockaddr_un& address,
                                     const std::vector<std::string>& args) {
    // The replace handler swaps invalid UTF-8 in an argument for a replacement character instead
    // of throwing.
    const std::string message = nlohmann::json{{"args", args}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string last_error;
    for (int attempt = 0; attempt < connect_attempts; ++attempt) {
        // A fresh socket is made for each attempt, and the one that failed to connect is closed.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return os_error("không tạo được ổ kết nối");
        const bool connected =
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
        if (connected) {
            const bool sent = write_all(fd, message);
            ::close(fd);
            // Closing after the full message marks its end, because the reader reads until end of
            // stream.
            if (sent) return std::nullopt;
            return os_error("không gửi được liên kết cho cửa sổ đang mở");
        }
        last_error = os_error("không nối được tới cửa sổ đang mở");
        ::close(fd);
        std::this_thread::sleep_for(connect_pause);
    }
    // After every attempt has failed, the error of the last connect is reported.
    return last_error;
}

// The arguments of one hand-over, from a peer of this same user only.
std::optional<std::vector<std::string>> read_hand_over(int fd) {
    ucred peer{};
    socklen_t size = sizeof(peer);
    // The peer's credentials are checked before reading anything, so a connection from another
    // user is closed unread.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
        return std::nullopt;
    }
    // A peer that stalls must not hold the window's thread for long.
    const timeval timeout{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    std::string message;
    std::array<char, 4096> chunk{};
    for (;;) {
        const auto n = ::recv(fd, chunk.data(), chunk.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        // End of stream completes the message.
        if (n == 0) break;
        message.append(chunk.data(), static_cast<std::size_t>(n));
        // The limit is checked after each chunk, so the buffer can pass it by at most one chunk
        // before the message is rejected.
        if (message.size() > max_message_bytes) return std::nullopt;
    }
    // Parsing without exceptions: invalid JSON yields a discarded value, which fails the object
    // check that follows.
    const auto parsed = nlohmann::json::parse(message, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("args") || !parsed.at("args").is_array()) {
        return std::nullopt;
    }
    std::vector<std::string> args;
    for (const auto& arg : parsed.at("args")) {
        // A single non-string element rejects the whole hand-over.
        if (!arg.is_string()) return std::nullopt;
        args.push_back(arg.get<std::string>());
    }
    return args;
}

}  // namespace

fs::path instance_folder(const std::string& identifier) {
    return fs::path(g_get_user_runtime_dir()) / identifier;
}

SingleInstance::Claim SingleInstance::claim(const fs::path& folder,
                                            const std::vector<std::string>& args) {
    if (auto error = private_folder(folder)) return Failure{*error};
    const auto address = address_of(folder / "instance.sock");
    if (!address) return Failure{"đường dẫn ổ kết nối quá dài: " + folder.string()};
    const auto lock_path = folder / "instance.lock";
    const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd < 0) return Failure{os_error("không mở được " + lock_path.string())};
    // Non-blocking, so when another process holds the lock this fails at once with EWOULDBLOCK
    // instead of waiting.
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
        const bool taken = errno == EWOULDBLOCK;
        auto failure = os_error("không khoá được " + lock_path.string());
        ::close(lock_fd);
        // Errors other than a lock already taken fail without trying a hand-over.
        if (!taken) return Failure{failure};
        // The lock descriptor is already closed, so a process that hands over keeps no claim.
        if (auto error = hand_over(*address, args)) return Failure{*error};
        return HandedOver{};
    }
    // The lock is ours: a socket file left by an ended first instance is stale.
    ::unlink(address->sun_path);
    // Non-blocking, so the accept in the watch returns at once when no connection is pending.
    const int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd < 0 ||
        ::bind(listen_fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0 ||
        ::listen(listen_fd, SOMAXCONN) != 0) {
        auto failure = os_error("không mở được ổ kết nối " + std::string(address->sun_path));
        if (listen_fd >= 0) ::close(listen_fd);
        ::close(lock_fd);
        return Failure{failure};
    }
    // The lock descriptor stays open for the object's life, and the claim lasts until it is
    // closed.
    return SingleInstance(lock_fd, listen_fd);
}

// The moved-from object is left with -1 descriptors and a 0 watch, so its destructor releases
// nothing.
SingleInstance::SingleInstance(SingleInstance&& other) noexcept
    : lock_fd_(std::exchange(other.lock_fd_, -1)),
      listen_fd_(std::exchange(other.listen_fd_, -1)),
      watch_(std::exchange(other.watch_, 0)),
      on_hand_over_(std::move(other.on_hand_over_)) {}

SingleInstance::~SingleInstance() {
    // The watch is removed before the socket is closed, so its callback cannot run on a closed
    // descriptor.
    if (watch_ != 0) g_source_remove(watch_);
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

void SingleInstance::listen(std::function<void(std::vector<std::string>)> on_hand_over) {
    on_hand_over_ = std::move(on_hand_over);
    // `this` is given as the watch's data, so listen must be called on the object at the address
    // where it will stay for as long as the watch lives.
    watch_ = g_unix_fd_add(
        listen_fd_, G_IO_IN,
        [](gint, GIOCondition, gpointer self) -> gboolean {
            static_cast<const SingleInstance*>(self)->accept_one();
            // Continuing keeps the watch alive for every later launch.
            return G_SOURCE_CONTINUE;
        },
        this);
}

void SingleInstance::accept_one() const {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    // A failed accept, for instance when no connection is pending, is ignored until the next
    // wake-up.
    if (fd < 0) return;
    auto args = read_hand_over(fd);
    ::close(fd);
    // Foreign, malformed or oversized hand-overs are dropped silently, and the callback sees only
    // complete argument lists.
    if (args) on_hand_over_(std::move(*args));
}

}  // namespace veltra::host::desktop
