#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge.hpp"
#include "stable_storage.hpp"

namespace veltra::focus_lock {

// One focus report exactly as the UI will send it to the server.
struct Report {
    std::string session_id;
    std::optional<std::string> state;
    std::optional<std::string> event;
    std::optional<std::string> reason;
    std::optional<std::string> occurred_at;

    bool operator==(const Report&) const = default;
};

struct OutboxItem {
    std::uint64_t id = 0;
    std::uint64_t queued_at = 0;  // wall-clock Unix milliseconds
    Report report;
};

struct OutboxContent {
    std::uint64_t next_id = 0;  // the last id handed out
    std::vector<OutboxItem> items;
};

inline constexpr const char* invalid_report = "báo cáo không hợp lệ";

// A report from the page: `sessionId` of 1 to 64 bytes, `state` or `event` present, every present
// field 1 to 64 bytes; absent fields may be null or missing. nullopt when it breaks a rule.
std::optional<Report> report_from_json(const nlohmann::json& value);

// Reads the outbox file strictly: anything but exactly one well-formed outbox object (a duplicated
// key, trailing data, a missing or mistyped field, an invalid report) is nullopt.
std::optional<OutboxContent> parse_outbox(std::string_view text);
std::string serialise_outbox(const OutboxContent& content);

// The durable queue of focus reports waiting for the server: bounded, de-duplicating, kept in one
// JSON file that is replaced whole through a flushed temporary file. Disk errors never fail a
// call; the memory copy stays authoritative for the run.
class FocusOutbox {
  public:
    using WallClock = std::function<std::uint64_t()>;  // Unix milliseconds

    static constexpr std::size_t capacity = 500;
    static constexpr std::uint64_t stale_ms = 6ULL * 60 * 60 * 1000;
    static constexpr const char* file_name = "focus-outbox.json";

    // Without a file the outbox lives in memory only. Loads the file at once.
    FocusOutbox(std::optional<std::filesystem::path> file, host::StableStorage& storage,
                WallClock now);

    // Queues a valid report and returns its id; an equal report already waiting keeps its id.
    std::uint64_t push(const Report& report);
    // Drops stale items, then returns the rest oldest first.
    std::vector<OutboxItem> list();
    // Unknown ids are ignored.
    void ack(std::uint64_t id);

  private:
    [[nodiscard]] const OutboxItem* waiting_equal(const Report& report) const;
    void save();
    [[nodiscard]] std::optional<std::string> write_file(const std::filesystem::path& file) const;

    std::optional<std::filesystem::path> file_;
    host::StableStorage& storage_;
    WallClock now_;
    std::mutex mutex_;
    OutboxContent content_;
};

// outbox_push, outbox_list and outbox_ack under "plugin:focus-lock|". The outbox must outlive
// the table.
void add_outbox_commands(host::CommandTable& table, FocusOutbox& outbox);

}  // namespace veltra::focus_lock
