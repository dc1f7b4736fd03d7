/*
 * Answers GET requests under the update folder path from a directory on disk. The manifest is sent
 * whole, with bare package URLs rewritten to point back at this server. A plain package file name
 * is streamed by a PackageDownload, and any other name gets a 404. Every response ends the
 * connection once it is sent. Delivery settings are read under a mutex and copied at the start of
 * each download, so a change applies only to later downloads. A PackageDownload keeps itself alive
 * by capturing shared_from_this in each async handler: it writes the header, then reads and writes
 * one piece at a time, and waits one throttle tick between pieces when a rate is set.
 */
#include "update_feed/update_feed.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace veltra::server {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;

// Piece size when no rate is set: each write carries up to 64 KiB.
constexpr std::size_t unthrottled_piece_bytes = std::size_t{64} * 1024;
// With a rate, one piece goes out per 100 ms tick, which is why ticks_per_second is 10; the two
// constants must agree. For example, 5000 bytes per second gives 500-byte pieces.
constexpr std::chrono::milliseconds throttle_tick{100};
constexpr std::uint64_t ticks_per_second = 10;

// Strips the query string. With no '?', find returns npos and substr keeps the whole target.
std::string_view path_of(const HttpRequest& request) {
    const std::string_view target = request.target();
    return target.substr(0, target.find('?'));
}

// Half-closes the sending side so the client sees the end of the stream; any error is ignored
// because nothing is sent after this.
void close_after_sending(beast::tcp_stream& stream) {
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

// A whole response, then the connection closes.
void send_whole(beast::tcp_stream stream, HttpResponse response) {
    // keep_alive(false) runs before prepare_payload, so the Connection header and the body length
    // are both set on the final response.
    response.keep_alive(false);
    response.prepare_payload();
    // The stream and the response are moved into one shared pair that the handler captures, so
    // both stay alive until async_write completes.
    auto state = std::make_shared<std::pair<beast::tcp_stream, HttpResponse>>(std::move(stream),
                                                                              std::move(response));
    // The handler shuts down sending whether the write succeeded or failed.
    http::async_write(state->first, state->second, [state](beast::error_code, std::size_t) {
        close_after_sending(state->first);
    });
}

// Reads the whole file in binary mode; returns nullopt only when the file cannot be opened.
std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Bare package names in the manifest become addresses of this server, as the app reached it.
std::string with_absolute_urls(const std::string& manifest, const HttpRequest& request) {
    // Parsing without exceptions yields a discarded value on bad JSON, which fails is_object, so
    // the text is returned unchanged.
    auto json = nlohmann::json::parse(manifest, nullptr, false);
    if (!json.is_object() || !json.contains("platforms") || !json["platforms"].is_object()) {
        return manifest;  // served as it is, also when it is not JSON
    }
    const std::string base =
        "http://" + std::string(request[http::field::host]) + std::string(UpdateFeed::folder_path);
    for (auto& [target, platform] : json["platforms"].items()) {
        if (!platform.is_object() || !platform.contains("url") || !platform["url"].is_string()) {
            continue;
        }
        const auto url = platform["url"].get<std::string>();
        // Only URLs without "://" are prefixed; absolute URLs, and entries skipped above for a
        // missing or non-string url, stay as they are.
        if (url.find("://") == std::string::npos) platform["url"] = base + url;
    }
    // The result is re-serialised with an indent of 2, so a manifest with a platforms object comes
    // back reformatted even when no URL changed.
    return json.dump(2);
}

// A single file name: not empty, no leading dot (which rules out "." and ".."), and no separator
// of either kind. So "a/b" and "..\\x" both lead to a 404.
bool is_plain_name(std::string_view name) {
    return !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos;
}

// Sends one package piece by piece, as fast as allowed, with or without its length.
class PackageDownload : public std::enable_shared_from_this<PackageDownload> {
  public:
    // The header is built once. declare_length chooses between Content-Length and chunked framing,
    // and keep-alive is always off.
    PackageDownload(beast::tcp_stream stream, std::ifstream file, std::uint64_t size,
                    FeedDelivery delivery, unsigned version)
        : stream_(std::move(stream)),
          file_(std::move(file)),
          size_(size),
          delivery_(delivery),
          timer_(stream_.get_executor()),
          header_(http::status::ok, version) {
        header_.set(http::field::server, "veltra-devserver");
        header_.set(http::field::content_type, "application/octet-stream");
        header_.set(http::field::cache_control, "no-store");
        header_.keep_alive(false);
        if (delivery_.declare_length) {
            header_.content_length(size_);
        } else {
            header_.chunked(true);
        }
    }

    // The serializer is built over the header_ member, which stays in place because the object
    // lives behind a shared_ptr. Only the header goes through the serializer; the body pieces are
    // written straight to the stream. If the header write fails, no handler holds self, and the
    // download and its stream are released.
    void start() {
        serializer_.emplace(header_);
        http::async_write_header(stream_, *serializer_,
                                 [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                     if (!ec) self->send_next();
                                 });
    }

  private:
    // The piece is 64 KiB, or the rate divided by ten with a minimum of 1 (a rate of 5 gives 0,
    // raised to 1). It is then capped by the bytes left in the file and the bytes left before the
    // cut. send_next checks both limits first, so neither subtraction wraps.
    [[nodiscard]] std::uint64_t piece_bytes() const {
        std::uint64_t piece = unthrottled_piece_bytes;
        if (delivery_.bytes_per_second > 0) {
            piece = std::max<std::uint64_t>(1, delivery_.bytes_per_second / ticks_per_second);
        }
        piece = std::min(piece, size_ - sent_);
        if (delivery_.cut_after) piece = std::min(piece, *delivery_.cut_after - sent_);
        return piece;
    }

    // Completion is checked before the cut. So a cut_after equal to the size, e.g. 100 of 100
    // bytes, still ends with finish().
    void send_next() {
        if (sent_ == size_) {
            finish();
            return;
        }
        if (delivery_.cut_after && sent_ >= *delivery_.cut_after) {
            beast::error_code ignored;
            // The connection closes with neither the final chunk nor the full declared length, so
            // the client sees a truncated body.
            stream_.socket().close(ignored);  // the download breaks off mid-way
            return;
        }
        buffer_.resize(piece_bytes());
        file_.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        // A short read, as when the file is shorter than the size taken at the start, closes the
        // connection the same way as a cut.
        if (static_cast<std::size_t>(file_.gcount()) != buffer_.size()) {
            beast::error_code ignored;
            stream_.socket().close(ignored);
            return;
        }
        // sent_ grows only after the write completes. On an error the handler returns, the last
        // reference goes away, and the download ends.
        auto next = [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return;
            self->sent_ += self->buffer_.size();
            self->after_piece();
        };
        // With a declared length the raw bytes follow the header. Without one, each piece is
        // wrapped in chunk framing.
        if (delivery_.declare_length) {
            boost::asio::async_write(stream_, boost::asio::buffer(buffer_), std::move(next));
        } else {
            boost::asio::async_write(stream_, http::make_chunk(boost::asio::buffer(buffer_)),
                                     std::move(next));
        }
    }

    // With no rate the next piece follows at once. Otherwise each piece waits a tick after its
    // write, so the write time adds to each cycle and the real rate is at most the set rate.
    void after_piece() {
        if (delivery_.bytes_per_second == 0) {
            send_next();
            return;
        }
        timer_.expires_after(throttle_tick);
        timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (!ec) self->send_next();
        });
    }

    // A chunked body needs its last chunk before the shutdown; a body with a declared length needs
    // nothing more.
    void finish() {
        if (delivery_.declare_length) {
            close_after_sending(stream_);
            return;
        }
        boost::asio::async_write(stream_, http::make_chunk_last(),
                                 [self = shared_from_this()](beast::error_code, std::size_t) {
                                     close_after_sending(self->stream_);
                                 });
    }

    beast::tcp_stream stream_;
    std::ifstream file_;
    std::uint64_t size_;
    FeedDelivery delivery_;
    boost::asio::steady_timer timer_;
    http::response<http::empty_body> header_;
    // The serializer is held in an optional so start() can build it after the header is complete.
    std::optional<http::response_serializer<http::empty_body>> serializer_;
    // The buffer is reused and resized for each piece, and it must not change until the
    // asynchronous write that reads it has completed.
    std::vector<char> buffer_;
    std::uint64_t sent_ = 0;
};

}  // namespace

UpdateFeed::UpdateFeed(std::filesystem::path folder, FeedDelivery delivery)
    : folder_(std::move(folder)), delivery_(delivery) {}

// Returns a copy under the lock, so a concurrent set_delivery never tears the value a download
// starts with.
FeedDelivery UpdateFeed::delivery() const {
    const std::lock_guard lock(mutex_);
    return delivery_;
}

void UpdateFeed::set_delivery(FeedDelivery delivery) {
    const std::lock_guard lock(mutex_);
    delivery_ = delivery;
}

bool UpdateFeed::claims(const HttpRequest& request) const {
    // Only GET is claimed, and the prefix test looks at the path alone. The bare folder path gives
    // an empty name, which serve answers with a 404.
    return request.method() == http::verb::get && path_of(request).starts_with(folder_path);
}

void UpdateFeed::serve(const HttpRequest& request, beast::tcp_stream stream) const {
    // The name is the rest of the path after the folder prefix, taken without any URL decoding.
    const auto name = path_of(request).substr(folder_path.size());
    if (name == manifest_name) {
        // If the manifest cannot be read, control falls through to the 404 below.
        if (const auto manifest = read_file(folder_ / manifest_name)) {
            send_whole(std::move(stream),
                       make_response(request, http::status::ok, "application/json",
                                     with_absolute_urls(*manifest, request)));
            return;
        }
    } else if (is_plain_name(name)) {
        const auto file = folder_ / name;
        std::error_code ec;
        // Three checks must all pass: the size lookup succeeds, the path is a regular file (so a
        // directory fails), and the stream opened. The error code is reused across the first two
        // checks.
        const auto size = std::filesystem::file_size(file, ec);
        std::ifstream in(file, std::ios::binary);
        if (!ec && std::filesystem::is_regular_file(file, ec) && in) {
            // delivery() takes its copy here, once per download.
            std::make_shared<PackageDownload>(std::move(stream), std::move(in), size, delivery(),
                                              request.version())
                ->start();
            return;
        }
    }
    // Reached for an unknown name, a missing manifest, or a package that failed the checks above.
    send_whole(std::move(stream),
               make_response(request, http::status::not_found, "text/plain", "không tìm thấy"));
}

StreamHandler UpdateFeed::handler() const {
    // Both lambdas capture this, so the UpdateFeed must outlive the returned handler.
    return {[this](const HttpRequest& request) { return claims(request); },
            [this](const HttpRequest& request, beast::tcp_stream stream) {
                serve(request, std::move(stream));
            }};
}

}  // namespace veltra::server
