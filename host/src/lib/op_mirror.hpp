#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge.hpp"
#include "platform_services.hpp"
#include "stable_storage.hpp"

namespace veltra::host {

// The host's durable copy of the board operations the UI has not yet seen acknowledged: one
// file per operation under <root>/<board id>/<op id>.op, holding the 8-byte little-endian `at`
// and then the operation's bytes. The folder tree is the only state; its folders and files are
// readable by their user alone.
class OpMirror {
  public:
    static constexpr std::size_t max_op_bytes = 65536;

    OpMirror(std::filesystem::path root, StableStorage& storage)
        : root_(std::move(root)), storage_(storage) {}

    // Writes the operation through a temporary file that is flushed, then renamed over the old
    // copy: the .op file is always either the old or the new complete one. Puts of the same
    // operation wait for each other, since they share the temporary name.
    std::optional<std::string> put(const std::string& board, const std::string& op,
                                   std::uint64_t at, const RawBytes& bytes);
    std::optional<std::string> remove(const std::string& board, const std::string& op);
    std::optional<std::string> clear(const std::string& board);
    // [u32 size][u64 at][size bytes] per readable operation file, in folder order.
    std::variant<RawBytes, std::string> load(const std::string& board) const;
    // Boards with at least one operation file.
    std::vector<std::string> boards() const;

  private:
    class PutTurn;
    std::optional<std::string> make_folders(const std::filesystem::path& folder);
    std::optional<std::string> write(const std::filesystem::path& folder, const std::string& op,
                                     std::uint64_t at, const RawBytes& bytes);

    std::filesystem::path root_;
    StableStorage& storage_;
    std::mutex puts_mutex_;
    std::condition_variable put_finished_;
    std::set<std::string> puts_in_flight_;
};

// Board and operation ids: 1 to 64 ASCII letters, digits, "-" or "_". They become file and
// folder names as they are, so nothing else may pass.
bool is_mirror_id(std::string_view id);

// The "x-at" header: an unsigned decimal with an optional "+"; anything else is 0.
std::uint64_t parse_at_header(const std::optional<std::string>& header);

// queue_put, queue_remove, queue_clear, queue_load and queue_boards. The mirror must outlive
// the table.
void add_op_mirror_commands(CommandTable& table, OpMirror& mirror);

}  // namespace veltra::host
