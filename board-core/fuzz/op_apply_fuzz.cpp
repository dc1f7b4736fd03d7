// Feeds arbitrary bytes to the operation decoder and applies what decodes to a page that already
// holds objects of every kind, in both props modes, then re-encodes the page.
#include <google/protobuf/stubs/logging.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "veltra/board/apply.hpp"
#include "veltra/board/geometry.hpp"
#include "veltra/board/math_check.hpp"
#include "veltra/board/props_codec.hpp"
#include "veltra/board/text_layout.hpp"
#include "veltra/board/text_runs.hpp"
#include "veltra/board/wire/fit_text.hpp"
#include "veltra/board/wire/proto_convert.hpp"

namespace {

using namespace veltra::board;

PageState seeded_page() {
    PageState page = new_page(1);
    BProps text;
    text.text = "a😀b";
    text.points = {10, 20};
    text.runs = std::vector<BRun>{{{"red", 30, true, false}, "a😀", std::nullopt},
                                  {{"blue", 30, false, false}, "b", std::string("\\frac{1}{2}")}};
    BProps box;
    box.box = Rect{1, 2, 3, 4};
    box.rotation = 4500;
    page.objects["t"] = {"t", ObjectType::text, {}, "a", text};
    page.objects["r"] = {"r", ObjectType::rect, {}, "b", box};
    page.objects["e"] = {"e", ObjectType::ellipse, {}, "c", box};
    page.objects["s"] = {"s", ObjectType::stroke, {}, "d", moved(text, 1, 1)};
    page.objects["p"] = {"p", ObjectType::polygon, {}, "d", BProps{.points = {0, 0, 5, 0, 0, 5}}};
    return page;
}

// Cuts and restyles the runs at indices taken from the operation.
void exercise_runs(const BProps& props, std::uint64_t a, std::uint64_t b) {
    const std::vector<BRun> runs = runs_of(props);
    const std::size_t span = utf16_length(props.text.value_or("")) + 2;
    const std::size_t from = static_cast<std::size_t>(a % span);
    const std::size_t to = static_cast<std::size_t>(b % span);
    (void)slice_runs(runs, from, to);
    (void)style_runs(runs, from, to, StylePatch{"red", 40, true, true});
    (void)hard_wrap_runs(runs, {from, to});
    (void)trim_runs(runs);
    (void)text_lines(props);
}

void exercise(const PageState& page, const pb::Op& op) {
    for (const auto& entry : page.objects) {
        const BObject& object = entry.second;
        exercise_runs(object.props, op.base_seq(), op.client_seq());
        (void)bounds(object);
        (void)hits(object, 1, 1);
        (void)hits_edge(object, 1, 1);
        (void)check_math(to_wire_props(object.props));
        (void)fit_text(object.props);
        const pb::BoardObject wire = to_proto_object(object);
        (void)wire.SerializeAsString();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    // Invalid UTF-8 in string fields is refused by the parser; its log lines would only slow
    // the run down.
    google::protobuf::SetLogHandler(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<pb::Op> op = parse_op(std::span<const std::uint8_t>(data, size));
    if (!op) return 0;
    const Op decoded = decode_op(*op);
    for (const PropsMode mode : {PropsMode::replace, PropsMode::merge}) {
        PageState page = seeded_page();
        (void)apply_to_page(page, decoded, {"u", op->client_seq(), 0, mode});
        exercise(page, *op);
    }
    return 0;
}
