/*
 * Converts the shared board test vectors between JSON and the board types. JSON that holds wire
 * messages goes through protobuf's JSON mapping, so object, op and props keys follow Protocol
 * Buffers JSON names, while memory-side props and runs are read and written field by field.
 * load_all feeds every vector to the runner. page_json and normalised_page bring actual and
 * expected pages into one form for comparison, and the base64 helpers carry raw bytes such as ops
 * and ink inside JSON strings.
 */
#include "vector_json.hpp"

#include <google/protobuf/util/json_util.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "veltra/board/text_runs.hpp"

namespace veltra::board::vectors {
namespace {

// Parses by dumping the JSON back to a string. A parse failure throws with the offending JSON and
// the protobuf status.
template <typename Message>
Message message_of(const json& value) {
    Message message;
    const auto status = google::protobuf::util::JsonStringToMessage(value.dump(), &message);
    if (!status.ok())
        throw std::runtime_error("bad message " + value.dump() + ": " + status.ToString());
    return message;
}

// The conversion status is ignored. The text is reparsed so that callers can compare results with
// nlohmann::json equality.
template <typename Message>
json json_of(const Message& message) {
    std::string text;
    (void)google::protobuf::util::MessageToJsonString(message, &text);
    return json::parse(text);
}

// ChangeKind::remove is spelled "delete" in vectors. none, and any value the switch does not list,
// give "none".
const char* change_name(ChangeKind kind) {
    switch (kind) {
        case ChangeKind::add:
            return "add";
        case ChangeKind::props:
            return "props";
        case ChangeKind::remove:
            return "delete";
        case ChangeKind::reorder:
            return "reorder";
        case ChangeKind::clear:
            return "clear";
        case ChangeKind::restore:
            return "restore";
        case ChangeKind::background:
            return "background";
        case ChangeKind::lock:
            return "lock";
        case ChangeKind::transform:
            return "transform";
        case ChangeKind::view:
            return "view";
        case ChangeKind::none:
            break;
    }
    return "none";
}

// Returns a reference, so fallback must outlive the result. Callers pass the static empties below
// rather than temporaries.
const json& member(const json& value, const char* key, const json& fallback) {
    const auto found = value.find(key);
    return found == value.end() ? fallback : *found;
}

// A function-local static gives a reference that stays valid for member's callers.
const json& empty_list() {
    static const json list = json::array();
    return list;
}

const json& empty_object() {
    static const json object = json::object();
    return object;
}

}  // namespace

void PrintTo(const NamedVector& vector, std::ostream* os) {
    *os << vector.file << ": " << vector.name;
}

// directory_iterator order is unspecified, so files are sorted by path to keep test order and
// names stable. Only .json files are read. A file that fails to parse, or a vector lacking vectors
// or name, throws.
std::vector<NamedVector> load_all(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".json") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<NamedVector> out;
    for (const auto& file : files) {
        std::ifstream in(file);
        const json doc = json::parse(in);
        for (const json& vector : doc.at("vectors")) {
            // The file stem tags each vector, and the whole vector object is kept as its body.
            out.push_back({file.stem().string(), vector.at("name").get<std::string>(), vector});
        }
    }
    return out;
}

pb::ObjectProps wire_props_of(const json& props) {
    return message_of<pb::ObjectProps>(props);
}

// A step with opBase64 is parsed from raw bytes, and any op key is then ignored. Unparsable bytes
// throw.
pb::Op op_of(const json& step) {
    if (step.contains("opBase64")) {
        const std::string bytes = base64_decode(step.at("opBase64").get<std::string>());
        pb::Op op;
        if (!op.ParseFromString(bytes)) throw std::runtime_error("bad op bytes");
        return op;
    }
    return message_of<pb::Op>(step.at("op"));
}

// Missing keys take defaults: seq 0, no objects, locks or lock times, and an empty bg. Objects are
// keyed by id, so a later object with the same id replaces an earlier one. A view needs all of x,
// y and zoom, or at() throws.
PageState page_of(const json& page) {
    PageState state = new_page(page.value("seq", std::uint64_t{0}));
    for (const json& object : member(page, "objects", empty_list())) {
        BObject o = from_proto_object(message_of<pb::BoardObject>(object));
        state.objects.insert_or_assign(o.id, std::move(o));
    }
    for (const auto& [id, uid] : member(page, "locks", empty_object()).items()) {
        state.locks[id] = uid.get<std::string>();
    }
    for (const auto& [id, at] : member(page, "lockAt", empty_object()).items()) {
        state.lock_at[id] = at.get<std::int64_t>();
    }
    state.bg = page.value("bg", "");
    if (page.contains("view")) {
        const json& v = page.at("view");
        state.view = PageView{v.at("x").get<std::int32_t>(), v.at("y").get<std::int32_t>(),
                              v.at("zoom").get<std::uint32_t>()};
    }
    if (page.contains("background")) state.background = page.at("background").get<std::string>();
    return state;
}

// seq and objects are always written. Empty lock maps, an empty bg, and an absent view or
// background are left out, so expected pages must leave them out too. Objects follow
// ordered(page).
json page_json(const PageState& page) {
    json out = {{"seq", page.seq}, {"objects", json::array()}};
    for (const BObject* object : ordered(page))
        out["objects"].push_back(json_of(to_proto_object(*object)));
    if (!page.locks.empty()) out["locks"] = page.locks;
    if (!page.lock_at.empty()) out["lockAt"] = page.lock_at;
    if (!page.bg.empty()) out["bg"] = page.bg;
    if (page.view)
        out["view"] = {{"x", page.view->x}, {"y", page.view->y}, {"zoom", page.view->zoom}};
    if (page.background) out["background"] = *page.background;
    return out;
}

// Only seq and objects are rewritten. seq defaults to 0, and each object goes through BoardObject
// and back, so default values and key spelling match page_json's output. Other keys are kept
// exactly as written.
json normalised_page(const json& page) {
    json out = page;
    out["seq"] = page.value("seq", std::uint64_t{0});
    out["objects"] = json::array();
    for (const json& object : member(page, "objects", empty_list())) {
        out["objects"].push_back(json_of(message_of<pb::BoardObject>(object)));
    }
    return out;
}

// Each field appears only where it carries meaning: id and ids when non-empty, partial only for a
// clear, and clearSeq only for a restore.
json change_json(const PageChange& change) {
    json out = {{"kind", change_name(change.kind)}};
    if (!change.id.empty()) out["id"] = change.id;
    if (!change.ids.empty()) out["ids"] = change.ids;
    if (change.kind == ChangeKind::clear) out["partial"] = change.partial;
    if (change.kind == ChangeKind::restore) out["clearSeq"] = change.clear_seq;
    return out;
}

// All eight keys are required; a missing one throws.
IntXf xf_of(const json& xf) {
    return {xf.at("a").get<std::int64_t>(),   xf.at("b").get<std::int64_t>(),
            xf.at("c").get<std::int64_t>(),   xf.at("d").get<std::int64_t>(),
            xf.at("e").get<std::int64_t>(),   xf.at("f").get<std::int64_t>(),
            xf.at("rot").get<std::int64_t>(), xf.at("scale").get<std::int64_t>()};
}

json xf_json(const IntXf& xf) {
    return {{"a", xf.a}, {"b", xf.b}, {"c", xf.c},     {"d", xf.d},
            {"e", xf.e}, {"f", xf.f}, {"rot", xf.rot}, {"scale", xf.scale}};
}

// Characters outside the alphabet, including '=' padding and whitespace, are skipped. Each 6-bit
// value is shifted in, and a byte is emitted once 8 bits are pending; bits left over at the end
// are dropped. For "TQ==": T=19 and Q=16 give bits 19×64+16=1232 with 12 pending, so 1232>>4=77
// ('M') is emitted and the remaining 4 bits are discarded.
std::string base64_decode(const std::string& text) {
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (const char c : text) {
        const std::size_t value = alphabet.find(c);
        if (value == std::string::npos) continue;
        // Higher bits shift out of the unsigned value; only the pending low bits are ever read.
        bits = (bits << 6) | static_cast<unsigned>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return out;
}

// Emits one character per 6 bits gathered, fills the last partial group with zero bits, then pads
// with '=' to a multiple of four. For "M" (77, 01001101): 010011=19 gives 'T', the 2 remaining
// bits become 010000=16 giving 'Q', and "==" completes "TQ==", which base64_decode turns back into
// "M".
std::string base64_encode(const std::string& bytes) {
    static const char* alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (const char c : bytes) {
        bits = (bits << 8) | static_cast<unsigned char>(c);
        count += 8;
        while (count >= 6) {
            count -= 6;
            out.push_back(alphabet[(bits >> count) & 0x3F]);
        }
    }
    if (count > 0) out.push_back(alphabet[(bits << (6 - count)) & 0x3F]);
    while (out.size() % 4 != 0) out.push_back('=');
    return out;
}

// An absent key gives nullopt. A present key is converted by get<T>, which throws on a type
// mismatch.
template <typename T>
std::optional<T> optional_member(const json& value, const char* key) {
    const auto found = value.find(key);
    return found == value.end() ? std::nullopt : std::optional<T>(found->get<T>());
}

// Reads the memory-side props listed in the header. Absent keys stay unset, except points, which
// default to an empty list. ink arrives as base64.
BProps props_of_json(const json& p) {
    BProps props;
    props.color = optional_member<std::string>(p, "color");
    props.size = optional_member<double>(p, "size");
    if (p.contains("box")) {
        const json& b = p.at("box");
        props.box = Rect{b.at("x").get<double>(), b.at("y").get<double>(), b.at("w").get<double>(),
                         b.at("h").get<double>()};
    }
    props.text = optional_member<std::string>(p, "text");
    props.font_size = optional_member<double>(p, "fontSize");
    props.asset_id = optional_member<std::string>(p, "assetId");
    props.points = p.value("points", std::vector<double>{});
    props.rotation = optional_member<double>(p, "rotation");
    props.locked = optional_member<bool>(p, "locked");
    props.trace = optional_member<bool>(p, "trace");
    props.dashed = optional_member<bool>(p, "dashed");
    props.brush = optional_member<std::uint32_t>(p, "brush");
    if (p.contains("ink")) props.ink = base64_decode(p.at("ink").get<std::string>());
    props.bold = optional_member<bool>(p, "bold");
    props.italic = optional_member<bool>(p, "italic");
    if (p.contains("runs")) props.runs = runs_of_json(p.at("runs"));
    return props;
}

// Missing style keys default to black, 30, not bold and not italic. text is required. math is set
// only when its key is present, so an explicit empty math string stays present.
std::vector<BRun> runs_of_json(const json& runs) {
    std::vector<BRun> out;
    for (const json& r : runs) {
        out.push_back({{r.value("color", "black"), r.value("fontSize", 30.0),
                        r.value("bold", false), r.value("italic", false)},
                       r.at("text").get<std::string>(),
                       r.contains("math")
                           ? std::optional<std::string>(r.at("math").get<std::string>())
                           : std::nullopt});
    }
    return out;
}

// Every style field is written even at its default, so runs read with defaults compare equal to
// runs written in full. math appears only when it is set.
json runs_json(const std::vector<BRun>& runs) {
    json out = json::array();
    for (const BRun& r : runs) {
        json run = {{"text", r.text},
                    {"color", r.style.color},
                    {"fontSize", r.style.font_size},
                    {"bold", r.style.bold},
                    {"italic", r.style.italic}};
        if (r.math) run["math"] = *r.math;
        out.push_back(run);
    }
    return out;
}

}  // namespace veltra::board::vectors
