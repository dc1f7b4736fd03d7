#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include "http/http_server.hpp"

namespace veltra::server {

// How packages are sent, so that tests can watch the app's progress and enter a lesson during
// a download.
struct FeedDelivery {
    bool declare_length = true;              // Content-Length, or a chunked body without one
    std::uint64_t bytes_per_second = 0;      // 0: as fast as the connection goes
    std::optional<std::uint64_t> cut_after;  // the connection drops after this many bytes
};

// The desktop app's update feed, served from a folder (what scripts/make-update-package
// writes): the manifest "desktop.json" at `manifest_path` and the packages beside it. Package
// addresses the manifest gives as bare file names are answered as absolute addresses of this
// server, so the folder works on any port.
class UpdateFeed {
  public:
    static constexpr std::string_view folder_path = "/orvane-conf/student/production/";
    static constexpr std::string_view manifest_name = "desktop.json";

    UpdateFeed(std::filesystem::path folder, FeedDelivery delivery);

    [[nodiscard]] bool claims(const HttpRequest& request) const;
    void serve(const HttpRequest& request, boost::beast::tcp_stream stream) const;

    [[nodiscard]] FeedDelivery delivery() const;
    void set_delivery(FeedDelivery delivery);

    // The stream handler for the HTTP server.
    [[nodiscard]] StreamHandler handler() const;

  private:
    std::filesystem::path folder_;
    mutable std::mutex mutex_;
    FeedDelivery delivery_;
};

}  // namespace veltra::server
