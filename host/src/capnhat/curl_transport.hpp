#pragma once

#include "update_service.hpp"

namespace veltra::host::capnhat {

// The feed and its packages over libcurl: https only, or also http when development builds
// allow the loopback development server; redirects only ever lead to https.
class CurlTransport final : public FeedTransport {
  public:
    explicit CurlTransport(bool allow_http);
    CurlTransport(const CurlTransport&) = delete;
    CurlTransport& operator=(const CurlTransport&) = delete;
    ~CurlTransport() override;

    std::variant<std::string, TransportError> fetch_text(const std::string& url) override;
    std::optional<TransportError> download(const std::string& url,
                                           const std::filesystem::path& file,
                                           const ChunkCallback& on_chunk) override;

  private:
    bool allow_http_;
};

}  // namespace veltra::host::capnhat
