/*
 * Keeps a per-board copy on disk of queued operations under root_. Each op is a file <op>.op
 * holding its at value as 8 little-endian bytes followed by the op bytes; it is written to a
 * temporary file, flushed and renamed, so the .op name only ever names a completely written file.
 * Board and op ids are limited to short ASCII names so they can serve as path components. PutTurn
 * serialises puts of the same board and op through puts_mutex_, puts_in_flight_ and put_finished_,
 * while different pairs run in parallel. add_op_mirror_commands exposes all of this as worker
 * commands.
 */
#include "op_mirror.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <limits>

namespace veltra::host {
namespace {

namespace fs = std::filesystem;

constexpr const char* invalid_id = "mã không hợp lệ";
constexpr std::size_t max_id_length = 64;
constexpr std::size_t at_bytes = 8;
// The largest file whose payload length still fits the 4-byte length prefix that load writes.
constexpr std::uintmax_t max_file_bytes = at_bytes + std::numeric_limits<std::uint32_t>::max();

// Writes the low N bytes of value, least significant first; e.g. N=4 and 300 gives 2C 01 00 00.
template <std::size_t N>
void append_little_endian(RawBytes& out, std::uint64_t value) {
    for (std::size_t i = 0; i < N; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

std::string file_error(std::string_view what, const fs::path& path, const std::error_code& ec) {
    return std::string(what) + " " + path.filename().string() + ": " + ec.message();
}

// The error the operating system reported for the last failed call.
std::error_code last_os_error() {
    return {errno, std::generic_category()};
}

// A school machine is shared: the mirror's folders and files are the user's alone.
constexpr auto private_folder = fs::perms::owner_all;
constexpr auto private_file = fs::perms::owner_read | fs::perms::owner_write;

std::optional<RawBytes> read_whole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    // Reads to end of file; bad() reports a read error, while reaching end of file is normal.
    RawBytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

bool is_op_file(const fs::directory_entry& entry) {
    return entry.path().extension() == ".op";
}

bool holds_an_op(const fs::path& folder) {
    std::error_code ec;
    // A folder that cannot be read counts as holding nothing.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (is_op_file(*it)) return true;
    }
    return false;
}

// A header value the page may send: visible ASCII or tab. Anything else counts as absent; an
// empty value is present, and then refused as an id.
std::optional<std::string> usable_header(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    const bool visible = std::all_of(value->begin(), value->end(),
                                     [](char c) { return c == '\t' || (c >= ' ' && c <= '~'); });
    return visible ? value : std::nullopt;
}

// A successful mirror call answers JSON null.
CommandResult done(const std::optional<std::string>& error) {
    if (error) return CommandError{*error};
    return nlohmann::json(nullptr);
}

}  // namespace

// Holds the turn of one operation's put: a second put of the same operation waits until the
// first has renamed its temporary file.
class OpMirror::PutTurn {
  public:
    PutTurn(OpMirror& mirror, std::string key) : mirror_(mirror), key_(std::move(key)) {
        // Waits under puts_mutex_ until no other turn holds this key, then claims it; the key
        // joins board and op with "/", which neither validated id can contain, so distinct pairs
        // never collide.
        std::unique_lock lock(mirror_.puts_mutex_);
        mirror_.put_finished_.wait(lock, [&] { return !mirror_.puts_in_flight_.contains(key_); });
        mirror_.puts_in_flight_.insert(key_);
    }
    PutTurn(const PutTurn&) = delete;
    PutTurn& operator=(const PutTurn&) = delete;
    // Releases the key and wakes every waiter; each one rechecks its own key, so waiters for other
    // pairs go back to waiting.
    ~PutTurn() {
        {
            const std::lock_guard lock(mirror_.puts_mutex_);
            mirror_.puts_in_flight_.erase(key_);
        }
        mirror_.put_finished_.notify_all();
    }

  private:
    OpMirror& mirror_;
    std::string key_;
};

// 1 to 64 ASCII letters, digits, '-' or '_'; with no '.', '/' or '\' allowed, an id cannot name a
// path outside its folder.
bool is_mirror_id(std::string_view id) {
    return !id.empty() && id.size() <= max_id_length &&
           std::all_of(id.begin(), id.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_';
           });
}

// Any unusable value reads as 0: absent, empty, a lone "+", a non-digit, or a number above 2^64-1;
// e.g. "+42" gives 42 and "4a" gives 0.
std::uint64_t parse_at_header(const std::optional<std::string>& header) {
    if (!header) return 0;
    std::string_view digits = *header;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return 0;
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return 0;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Checks before multiplying that value*10+digit still fits in 64 bits.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::string> OpMirror::put(const std::string& board, const std::string& op,
                                         std::uint64_t at, const RawBytes& bytes) {
    // The ids are checked before any path is built from them.
    if (!is_mirror_id(board) || !is_mirror_id(op)) return invalid_id;
    if (bytes.empty() || bytes.size() > max_op_bytes) return "op rỗng hoặc quá cỡ";
    // The turn is held until put returns, so folder creation, the write and the rename for one
    // pair never overlap with another put of that pair.
    const PutTurn turn(*this, board + "/" + op);
    const auto folder = root_ / board;
    if (auto error = make_folders(folder)) return error;
    return write(folder, op, at, bytes);
}

// Creates the folder and every missing parent, each private, and makes each new entry durable
// by flushing the folder that holds it.
std::optional<std::string> OpMirror::make_folders(const fs::path& folder) {
    std::vector<fs::path> missing;
    std::error_code ec;
    // Walks up from the target to the first existing ancestor, collecting missing folders deepest
    // first; the break stops at the root, whose parent is itself.
    for (auto path = folder; !fs::exists(path, ec); path = path.parent_path()) {
        if (ec) return file_error("không đọc được thư mục", path, ec);
        missing.push_back(path);
        if (path == path.parent_path()) break;
    }
    // Created shallowest first; each new folder is made private and storage_ then flushes its
    // parent so the new entry is recorded.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        const bool created = fs::create_directory(*it, ec);
        if (ec) return file_error("không tạo được thư mục", *it, ec);
        if (!created) continue;  // another put made it meanwhile
        fs::permissions(*it, private_folder, ec);
        if (ec) return file_error("không đặt được quyền cho", *it, ec);
        if (auto error = storage_.sync_folder(it->parent_path())) return error->message;
    }
    return std::nullopt;
}

std::optional<std::string> OpMirror::write(const fs::path& folder, const std::string& op,
                                           std::uint64_t at, const RawBytes& bytes) {
    // One fixed temporary name per op is enough because PutTurn lets only one put of the pair run
    // at a time; load and holds_an_op look only at .op files, so a .tmp is never read.
    const auto temporary = folder / (op + ".tmp");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return file_error("không tạo được tệp", temporary, last_os_error());
        // Private before any byte of the operation is in it.
        std::error_code ec;
        fs::permissions(temporary, private_file, ec);
        if (ec) return file_error("không đặt được quyền cho", temporary, ec);
        RawBytes header;
        // The at value goes first, as 8 little-endian bytes.
        append_little_endian<at_bytes>(header, at);
        out.write(reinterpret_cast<const char*>(header.data()),
                  static_cast<std::streamsize>(header.size()));
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        out.close();
        // Checking after close also catches failures of buffered data that is written only when
        // the stream is flushed.
        if (!out) return file_error("không ghi được tệp", temporary, last_os_error());
    }
    // The data is flushed before the rename and the folder after it, so the new name is recorded
    // only once the content is on disk.
    if (auto error = storage_.sync_file(temporary)) return error->message;
    std::error_code ec;
    // rename replaces an existing .op with the same name, so a repeated put of an op overwrites
    // it.
    fs::rename(temporary, folder / (op + ".op"), ec);
    if (ec) return file_error("không đổi tên được", temporary, ec);
    if (auto error = storage_.sync_folder(folder)) return error->message;
    return std::nullopt;
}

std::optional<std::string> OpMirror::remove(const std::string& board, const std::string& op) {
    if (!is_mirror_id(board) || !is_mirror_id(op)) return invalid_id;
    const auto file = root_ / board / (op + ".op");
    std::error_code ec;
    // Removing a file that is already gone reports no error, so repeating a remove succeeds.
    fs::remove(file, ec);
    if (ec) return file_error("không xoá được", file, ec);
    return std::nullopt;
}

std::optional<std::string> OpMirror::clear(const std::string& board) {
    if (!is_mirror_id(board)) return invalid_id;
    const auto folder = root_ / board;
    std::error_code ec;
    // Deletes the whole board folder, including any leftover .tmp files; a missing folder is not
    // an error.
    fs::remove_all(folder, ec);
    if (ec) return file_error("không xoá được", folder, ec);
    return std::nullopt;
}

std::variant<RawBytes, std::string> OpMirror::load(const std::string& board) const {
    if (!is_mirror_id(board)) return std::string(invalid_id);
    const auto folder = root_ / board;
    RawBytes blocks;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A board with no folder loads as an empty result rather than an error.
    if (ec == std::errc::no_such_file_or_directory) return blocks;
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        if (!is_op_file(*it)) continue;
        const auto file = read_whole(it->path());
        // Unreadable files, files with no payload beyond the 8-byte header, and files too large
        // for the length prefix are skipped.
        if (!file || file->size() <= at_bytes || file->size() > max_file_bytes) continue;
        // Each block is a 4-byte little-endian payload length followed by the whole file, header
        // included; e.g. a 10-byte file gives length 2 and then 10 bytes, and blocks follow the
        // directory's iteration order.
        append_little_endian<4>(blocks, file->size() - at_bytes);
        blocks.insert(blocks.end(), file->begin(), file->end());
    }
    // An iteration error discards the blocks already gathered and returns the error instead.
    if (ec) return file_error("không đọc được thư mục", folder, ec);
    return blocks;
}

std::vector<std::string> OpMirror::boards() const {
    std::vector<std::string> found;
    std::error_code ec;
    // An unreadable root gives an empty list; only folders with a valid id as name that hold at
    // least one .op file are listed.
    for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        // An entry that cannot be read (a dangling link) is skipped; the listing goes on.
        std::error_code entry_ec;
        if (is_mirror_id(name) && it->is_directory(entry_ec) && holds_an_op(it->path())) {
            found.push_back(name);
        }
    }
    return found;
}

void add_op_mirror_commands(CommandTable& table, OpMirror& mirror) {
    table.add("queue_put",
              {Affinity::worker, [&mirror](const CommandRequest& request) {
                   // The ids come from headers because the body carries the op bytes;
                   // request.body() throws for a JSON request, and run turns that into the
                   // bridge's error.
                   const auto board = usable_header(request.header("x-board"));
                   if (!board) return CommandResult(CommandError{"thiếu mã bảng"});
                   const auto op = usable_header(request.header("x-op"));
                   if (!op) return CommandResult(CommandError{"thiếu mã op"});
                   return done(mirror.put(*board, *op, parse_at_header(request.header("x-at")),
                                          request.body()));
               }});
    table.add("queue_remove",
              {Affinity::worker, [&mirror](const CommandRequest& request) {
                   return done(mirror.remove(request.string("board"), request.string("op")));
               }});
    table.add("queue_clear", {Affinity::worker, [&mirror](const CommandRequest& request) {
                                  return done(mirror.clear(request.string("board")));
                              }});
    table.add("queue_load", {Affinity::worker, [&mirror](const CommandRequest& request) {
                                 auto loaded = mirror.load(request.string("board"));
                                 if (auto* error = std::get_if<std::string>(&loaded)) {
                                     return CommandResult(CommandError{*error});
                                 }
                                 // The loaded bytes go to the page as a raw answer, not as JSON.
                                 return CommandResult(std::get<RawBytes>(std::move(loaded)));
                             }});
    table.add("queue_boards", {Affinity::worker, [&mirror](const CommandRequest&) {
                                   // The board names become a JSON array of strings.
                                   return CommandResult(nlohmann::json(mirror.boards()));
                               }});
}

}  // namespace veltra::host
