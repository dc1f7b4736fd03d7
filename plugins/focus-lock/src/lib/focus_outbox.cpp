/*
 * Keeps the focus reports that still wait for the server in memory and mirrors them to one JSON
 * file. Commands from the page reach FocusOutbox through add_outbox_commands: a push checks the
 * report with report_from_json, skips an equal report already waiting, appends it under the next
 * id and trims to capacity; a list first drops items six hours away from the wall clock; an ack
 * removes one id. Each call that changes the items rewrites the file through write_file, and the
 * constructor loads it back with parse_outbox, which drops unreadable items and re-sorts the rest
 * by id. The public calls hold mutex_, so the items and next_id change under one lock.
 */
#include "focus_outbox.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

namespace veltra::focus_lock {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The same limit applies to sessionId in report_from_json and to every optional field; it counts
// bytes, so a string of multi-byte UTF-8 characters reaches it with fewer characters.
constexpr std::size_t max_field_bytes = 64;

// A present field must be a string of 1 to 64 bytes; null and missing both mean absent.
// Returns false when the field breaks the rule.
bool read_field(const json& object, const char* key, std::optional<std::string>& out) {
    const auto found = object.find(key);
    // Absence sets nothing, so `out` keeps the nullopt that report_from_json started it with.
    if (found == object.end() || found->is_null()) return true;
    if (!found->is_string()) return false;
    const auto& text = found->get_ref<const std::string&>();
    if (text.empty() || text.size() > max_field_bytes) return false;
    out = text;
    return true;
}

// Only non-negative integers pass: a negative number, a float or a string such as "5" gives
// nullopt, so an id or time written in any other form makes the item or the file unreadable.
std::optional<std::uint64_t> read_unsigned(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number_unsigned()) return std::nullopt;
    return found->get<std::uint64_t>();
}

// An item needs an unsigned id and queuedAt and a report that passes the same checks as a pushed
// one; other keys are ignored.
std::optional<OutboxItem> item_from_json(const json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto id = read_unsigned(value, "id");
    const auto queued_at = read_unsigned(value, "queuedAt");
    const auto report = value.find("report");
    if (!id || !queued_at || report == value.end()) return std::nullopt;
    auto parsed = report_from_json(*report);
    if (!parsed) return std::nullopt;
    return OutboxItem{*id, *queued_at, std::move(*parsed)};
}

// Parses one JSON document, refusing duplicated keys at any depth (the library would keep the
// last one silently) and anything after the document.
std::optional<json> parse_strict(std::string_view text) {
    // One key set per object still open, innermost last; a key is checked only against its
    // siblings, so {"a":{"a":1}} passes while {"a":1,"a":2} fails.
    std::vector<std::set<std::string>> open_objects;
    bool duplicated = false;
    const json::parser_callback_t watch_keys = [&](int, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start:
                open_objects.emplace_back();
                break;
            case json::parse_event_t::object_end:
                if (!open_objects.empty()) open_objects.pop_back();
                break;
            case json::parse_event_t::key:
                if (!open_objects.empty() &&
                    !open_objects.back().insert(parsed.get<std::string>()).second) {
                    duplicated = true;
                }
                break;
            default:
                break;
        }
        return true;
    };
    // With allow_exceptions off, malformed text or data after the document yields a discarded
    // value instead of throwing, which is_discarded catches below.
    auto document = json::parse(text.begin(), text.end(), watch_keys, /*allow_exceptions=*/false);
    if (document.is_discarded() || duplicated) return std::nullopt;
    return document;
}

template <typename Json>
void put_field(Json& out, const char* key, const std::optional<std::string>& value) {
    // Absent fields are left out rather than written as null; report_from_json reads both forms as
    // absent, so a round trip keeps the report equal.
    if (value) out[key] = *value;
}

// The item as the file and `outbox_list` carry it. The file keeps the keys in this order
// (ordered_json); the bridge's answer has the same keys.
template <typename Json>
Json item_json(const OutboxItem& item) {
    // With nlohmann::json the keys come out sorted by name, with ordered_json in the order set
    // here; readers look keys up by name, so only the layout differs.
    Json report;
    report["sessionId"] = item.report.session_id;
    put_field(report, "state", item.report.state);
    put_field(report, "event", item.report.event);
    put_field(report, "reason", item.report.reason);
    put_field(report, "occurredAt", item.report.occurred_at);
    Json out;
    out["id"] = item.id;
    out["queuedAt"] = item.queued_at;
    out["report"] = std::move(report);
    return out;
}

std::optional<std::string> read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only bad() is checked: a read error midway gives nullopt instead of partial text.
    if (in.bad()) return std::nullopt;
    return text;
}

}  // namespace

std::optional<Report> report_from_json(const json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto session = value.find("sessionId");
    if (session == value.end() || !session->is_string()) return std::nullopt;
    // Optional fields start absent; read_field fills only those present.
    Report report{session->get<std::string>(), {}, {}, {}, {}};
    if (report.session_id.empty() || report.session_id.size() > max_field_bytes)
        return std::nullopt;
    const bool fields_valid = read_field(value, "state", report.state) &&
                              read_field(value, "event", report.event) &&
                              read_field(value, "reason", report.reason) &&
                              read_field(value, "occurredAt", report.occurred_at);
    // A report must carry a state or an event: {"sessionId":"s1","reason":"x"} is refused although
    // each field is well-formed.
    if (!fields_valid || (!report.state && !report.event)) return std::nullopt;
    return report;
}

std::optional<OutboxContent> parse_outbox(std::string_view text) {
    const auto document = parse_strict(text);
    // A wrong top-level shape discards the whole file, whereas a bad item below discards only
    // itself.
    if (!document || !document->is_object()) return std::nullopt;
    const auto next_id = read_unsigned(*document, "nextId");
    const auto items = document->find("items");
    if (!next_id || items == document->end() || !items->is_array()) return std::nullopt;
    OutboxContent content{*next_id, {}};
    content.items.reserve(items->size());
    for (const auto& value : *items) {
        // One item no push could have written is left out; the reports beside it still go.
        if (auto item = item_from_json(value)) content.items.push_back(std::move(*item));
    }
    // Sorting restores oldest first, which waiting_equal and the trimming in push rely on;
    // stable_sort keeps file order among equal ids.
    std::stable_sort(content.items.begin(), content.items.end(),
                     [](const OutboxItem& a, const OutboxItem& b) { return a.id < b.id; });
    if (!content.items.empty()) {
        // Raising next_id to the largest loaded id keeps new ids above every loaded one: a file
        // with nextId 3 but an item 7 makes the next push hand out 8.
        content.next_id = std::max(content.next_id, content.items.back().id);
    }
    return content;
}

std::string serialise_outbox(const OutboxContent& content) {
    // ordered_json keeps nextId before items and each item's keys in the order item_json sets
    // them.
    nlohmann::ordered_json out;
    out["nextId"] = content.next_id;
    out["items"] = nlohmann::ordered_json::array();
    for (const auto& item : content.items) {
        out["items"].push_back(item_json<nlohmann::ordered_json>(item));
    }
    return out.dump();
}

FocusOutbox::FocusOutbox(std::optional<fs::path> file, host::StableStorage& storage, WallClock now)
    : file_(std::move(file)), storage_(storage), now_(std::move(now)) {
    // With no path the outbox stays empty and save never writes.
    if (!file_) return;
    // A missing or damaged file starts an empty outbox; the next save replaces the file.
    if (const auto text = read_text(*file_)) {
        if (auto loaded = parse_outbox(*text)) content_ = std::move(*loaded);
    }
}

// Called from push with mutex_ held; equality compares all five report fields.
const OutboxItem* FocusOutbox::waiting_equal(const Report& report) const {
    if (content_.items.empty()) return nullptr;
    // A report without its own time may legitimately repeat later (lost, returned, lost again);
    // only an immediate repeat is the same report sent twice.
    if (!report.occurred_at) {
        const auto& newest = content_.items.back();
        return newest.report == report ? &newest : nullptr;
    }
    // With its own time, an equal report anywhere in the queue is a resend: the same event with
    // the same occurredAt pushed after two other reports still returns the first id.
    const auto found = std::find_if(content_.items.begin(), content_.items.end(),
                                    [&](const OutboxItem& item) { return item.report == report; });
    return found != content_.items.end() ? &*found : nullptr;
}

std::uint64_t FocusOutbox::push(const Report& report) {
    const std::lock_guard lock(mutex_);
    if (const auto* equal = waiting_equal(report)) return equal->id;
    // next_id holds the last id handed out, so incrementing first gives a fresh outbox ids 1, 2, 3
    // and never 0, which the ack command relies on.
    content_.next_id += 1;
    content_.items.push_back({content_.next_id, now_(), report});
    // Items are in id order, so the oldest go: with capacity 500 the 501st item erases one from
    // the front.
    if (content_.items.size() > capacity) {
        const auto excess = static_cast<std::ptrdiff_t>(content_.items.size() - capacity);
        content_.items.erase(content_.items.begin(), content_.items.begin() + excess);
    }
    save();
    return content_.next_id;
}

std::vector<OutboxItem> FocusOutbox::list() {
    const std::lock_guard lock(mutex_);
    const std::uint64_t now = now_();
    // Both directions count: an item from the far future was queued under a clock that jumped.
    const auto stale = [now](const OutboxItem& item) {
        // stale_ms is six hours, 21,600,000 ms. A past item goes at exactly that age: queued at
        // 1,000 with now at 21,601,000 gives 21,600,000, stale. A future item must be strictly
        // more than six hours ahead.
        return item.queued_at > now ? item.queued_at - now > stale_ms
                                    : now - item.queued_at >= stale_ms;
    };
    // std::erase_if returns the count removed, so the file is rewritten only when something went.
    if (std::erase_if(content_.items, stale) > 0) save();
    return content_.items;
}

void FocusOutbox::ack(std::uint64_t id) {
    const std::lock_guard lock(mutex_);
    if (std::erase_if(content_.items, [id](const OutboxItem& item) { return item.id == id; }) > 0) {
        save();
    }
}

void FocusOutbox::save() {
    // A failed save keeps the memory copy; the next change writes the file again.
    if (file_) static_cast<void>(write_file(*file_));
}

std::optional<std::string> FocusOutbox::write_file(const fs::path& file) const {
    const auto folder = file.parent_path();
    std::error_code ec;
    // create_directories returns true only when it made a folder; the parent is then flushed so
    // the new folder's entry survives too. An existing folder returns false with no error and
    // skips this.
    if (fs::create_directories(folder, ec)) {
        if (auto error = storage_.sync_folder(folder.parent_path())) return error->message;
    }
    if (ec) return ec.message();
    // The temporary sits in the same folder as the file, so the rename below replaces the file in
    // one step and a reader sees either the old or the new whole file.
    auto temporary = file;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        const auto text = serialise_outbox(content_);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        // The stream state after close covers both write and close errors; the message names only
        // the temporary file.
        if (!out) return "không ghi được tệp " + temporary.filename().string();
    }
    // Without these flushes a power cut after the rename can leave an empty file, which would load
    // as an empty outbox and lose every report.
    if (auto error = storage_.sync_file(temporary)) return error->message;
    fs::rename(temporary, file, ec);
    if (ec) return ec.message();
    // Flushing the folder makes the rename itself survive a power cut.
    if (auto error = storage_.sync_folder(folder)) return error->message;
    return std::nullopt;
}

void add_outbox_commands(host::CommandTable& table, FocusOutbox& outbox) {
    using host::CommandResult;
    // Answers the new or the existing id as a JSON number; a report failing report_from_json
    // answers an invalid_report error and queues nothing.
    table.add("plugin:focus-lock|outbox_push",
              {host::Affinity::worker, [&outbox](const host::CommandRequest& request) {
                   const auto report = report_from_json(request.value("report"));
                   if (!report) return CommandResult(host::CommandError{invalid_report});
                   return CommandResult(json(outbox.push(*report)));
               }});
    table.add("plugin:focus-lock|outbox_list",
              {host::Affinity::worker, [&outbox](const host::CommandRequest&) {
                   json items = json::array();
                   // Items go out oldest first, in the same shape as in the file.
                   for (const auto& item : outbox.list()) items.push_back(item_json<json>(item));
                   return CommandResult(std::move(items));
               }});
    table.add("plugin:focus-lock|outbox_ack",
              {host::Affinity::worker, [&outbox](const host::CommandRequest& request) {
                   const auto id = request.integer("id");
                   // push hands out ids from 1, so zero and negative ids are skipped; the answer
                   // is null whether or not the id was waiting.
                   if (id > 0) outbox.ack(static_cast<std::uint64_t>(id));
                   return CommandResult(json(nullptr));
               }});
}

}  // namespace veltra::focus_lock
