/*
 * Fetches the update feed as text and downloads packages to files over libcurl. new_request builds
 * an easy handle with the shared policy for protocols, redirects, connect timeout and user agent.
 * fetch_text and download each add their own write callback and limits, then run the request
 * through perform, which turns a libcurl failure into a TransportError carrying libcurl's detail
 * text. CurlTransport ties libcurl's global init and cleanup to its own lifetime, so requests
 * belong inside that lifetime.
 */
#include "curl_transport.hpp"

#include <curl/curl.h>

#include <cstdio>
#include <memory>

namespace veltra::host::capnhat {
namespace {

constexpr std::size_t max_manifest_bytes = std::size_t{1024} * 1024;
constexpr long connect_timeout_s = 30;
constexpr long manifest_timeout_s = 60;
// A download that moves less than this many bytes per second for this long has stalled.
constexpr long stall_bytes_per_s = 1;
constexpr long stall_seconds = 60;
constexpr long max_redirects = 5;

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// Returns an empty handle when libcurl cannot allocate one, and callers check for that before
// setting more options. The allowed protocols depend on allow_http, but redirects may lead only to
// https and take at most max_redirects hops.
Easy new_request(const std::string& url, bool allow_http) {
    Easy easy(curl_easy_init(), curl_easy_cleanup);
    if (!easy) return easy;
    CURL* handle = easy.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, allow_http ? "https,http" : "https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, max_redirects);
    // An HTTP status of 400 or above counts as a failure instead of handing an error page to the
    // write callback.
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    // libcurl then raises no signals, including for its timeouts.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, connect_timeout_s);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "veltra-student-capnhat");
    return easy;
}

// details is the buffer registered as CURLOPT_ERRORBUFFER. It starts zero-filled, so an empty
// first byte means libcurl left no extra text and only the strerror message is used.
std::optional<TransportError> perform(CURL* handle, const char* what,
                                      const std::array<char, CURL_ERROR_SIZE>& details) {
    const CURLcode code = curl_easy_perform(handle);
    if (code == CURLE_OK) return std::nullopt;
    std::string message = std::string(what) + " failed: " + curl_easy_strerror(code);
    if (details[0] != '\0') message += " (" + std::string(details.data()) + ")";
    return TransportError{message};
}

struct TextSink {
    std::string body;
    bool too_large = false;
};

// Returning fewer bytes than given makes libcurl stop with a write error, and the flag lets
// fetch_text report the size limit instead. Example: with 1,048,000 bytes held, a 1,000-byte chunk
// would pass 1,048,576 and ends the transfer.
std::size_t collect_text(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<TextSink*>(user);
    const std::size_t bytes = size * count;
    if (sink->body.size() + bytes > max_manifest_bytes) {
        sink->too_large = true;
        return 0;  // aborts the transfer
    }
    sink->body.append(data, bytes);
    return bytes;
}

struct FileSink {
    std::FILE* file;
    CURL* handle;
    const FeedTransport::ChunkCallback* on_chunk;
};

// libcurl reports -1 while the length is unknown; zero and negative lengths both come back as
// nullopt.
std::optional<std::uint64_t> declared_length(CURL* handle) {
    curl_off_t length = -1;
    if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
        length <= 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(length);
}

// Called for each received chunk. A short write to the file aborts the transfer. Otherwise
// on_chunk hears the chunk size together with the declared length, which is read again on every
// call.
std::size_t write_file(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<FileSink*>(user);
    const std::size_t bytes = size * count;
    if (std::fwrite(data, 1, bytes, sink->file) != bytes) return 0;
    (*sink->on_chunk)(bytes, declared_length(sink->handle));
    return bytes;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

CurlTransport::CurlTransport(bool allow_http) : allow_http_(allow_http) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

CurlTransport::~CurlTransport() {
    curl_global_cleanup();
}

// The whole feed is held in memory and capped at max_manifest_bytes, and the entire request must
// finish within manifest_timeout_s, unlike downloads.
std::variant<std::string, TransportError> CurlTransport::fetch_text(const std::string& url) {
    auto easy = new_request(url, allow_http_);
    if (!easy) return TransportError{"cannot start a request"};
    std::array<char, CURL_ERROR_SIZE> details{};
    TextSink sink;
    curl_easy_setopt(easy.get(), CURLOPT_ERRORBUFFER, details.data());
    curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT, manifest_timeout_s);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, collect_text);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &sink);
    if (auto error = perform(easy.get(), "feed request", details)) {
        // When the abort came from collect_text, the size limit replaces libcurl's generic write
        // error as the reason.
        if (sink.too_large) return TransportError{"feed is larger than 1 MiB"};
        return *error;
    }
    return std::move(sink.body);
}

std::optional<TransportError> CurlTransport::download(const std::string& url,
                                                      const std::filesystem::path& file,
                                                      const ChunkCallback& on_chunk) {
    auto easy = new_request(url, allow_http_);
    if (!easy) return TransportError{"cannot start a request"};
    // Mode "wbx" creates the file exclusively: opening fails if the file already exists, so an
    // existing file is never overwritten.
    const std::unique_ptr<std::FILE, FileCloser> out(std::fopen(file.c_str(), "wbx"));
    if (!out) return TransportError{"cannot create " + file.filename().string()};
    std::array<char, CURL_ERROR_SIZE> details{};
    FileSink sink{out.get(), easy.get(), &on_chunk};
    curl_easy_setopt(easy.get(), CURLOPT_ERRORBUFFER, details.data());
    // Downloads have no overall timeout. Instead, a transfer slower than stall_bytes_per_s for
    // stall_seconds is ended as stalled.
    curl_easy_setopt(easy.get(), CURLOPT_LOW_SPEED_LIMIT, stall_bytes_per_s);
    curl_easy_setopt(easy.get(), CURLOPT_LOW_SPEED_TIME, stall_seconds);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, write_file);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &sink);
    if (auto error = perform(easy.get(), "package download", details)) return error;
    // Buffered bytes are flushed here so that a failed write shows up as an error before success
    // is returned. The file itself closes when out goes out of scope.
    if (std::fflush(out.get()) != 0) return TransportError{"cannot write the package"};
    return std::nullopt;
}

}  // namespace veltra::host::capnhat
