/*
 * Converts between generated protobuf messages and the library's wire structs, and through
 * props_codec on to the memory form. Optional fields cross via present, which leaves the optional
 * empty whenever the has_ accessor is false, so an absent field stays distinct from one set to its
 * default. Points, ink and run fields carry no presence and are copied as values. decode_op maps
 * an operation's oneof case to the matching OpKind, and parse_op checks the byte count before
 * parsing.
 */
#include "veltra/board/wire/proto_convert.hpp"

#include <limits>

#include "veltra/board/props_codec.hpp"

namespace veltra::board {
namespace {

// get is evaluated only when has reports true, so absence survives as an empty optional instead of
// a default value.
template <typename T, typename Has, typename Get>
std::optional<T> present(Has has, Get get) {
    return has() ? std::optional<T>(get()) : std::nullopt;
}

std::vector<WireRun> runs_from_proto(const pb::TextRuns& runs) {
    std::vector<WireRun> out;
    // items_size is an int, so it is cast before reserving.
    out.reserve(static_cast<std::size_t>(runs.items_size()));
    for (const pb::TextRun& r : runs.items()) {
        // Run fields are copied by value with no presence check.
        out.push_back({r.text(), r.color(), r.font_size(), r.bold(), r.italic(), r.math()});
    }
    return out;
}

void runs_to_proto(const std::vector<WireRun>& runs, pb::TextRuns& out) {
    for (const WireRun& r : runs) {
        pb::TextRun& item = *out.add_items();
        item.set_text(r.text);
        item.set_color(r.color);
        item.set_font_size(r.font_size);
        item.set_bold(r.bold);
        item.set_italic(r.italic);
        item.set_math(r.math);
    }
}

// Copies the eight numeric transform fields into IntXf in brace order. The ids are taken
// separately in kind_of.
IntXf xf_of(const pb::TransformObjects& t) {
    return {t.a(), t.b(), t.c(), t.d(), t.e(), t.f(), t.rotation(), t.scale()};
}

template <typename Repeated>
std::vector<std::string> strings_of(const Repeated& list) {
    return {list.begin(), list.end()};
}

// Dispatches on the oneof case, and each case copies only the fields its kind uses.
OpKind kind_of(const pb::Op& op) {
    switch (op.kind_case()) {
        case pb::Op::kAddObject:
            // An AddObject without an object decodes to an empty optional, not a default object.
            return AddObjectKind{
                present<WireObject>([&] { return op.add_object().has_object(); },
                                    [&] { return from_proto(op.add_object().object()); })};
        case pb::Op::kSetProps:
            // The id is kept even when props is absent.
            return SetPropsKind{
                op.set_props().id(),
                present<WireProps>([&] { return op.set_props().has_props(); },
                                   [&] { return from_proto(op.set_props().props()); })};
        case pb::Op::kDelete:
            return DeleteKind{op.delete_().id()};
        case pb::Op::kReorder:
            return ReorderKind{op.reorder().id(), op.reorder().z_key()};
        case pb::Op::kClearPage:
            // The scope is passed on as read, and authors and object ids are copied as lists.
            return ClearPageKind{op.clear_page().scope(), strings_of(op.clear_page().authors()),
                                 strings_of(op.clear_page().object_ids())};
        case pb::Op::kRestore:
            return RestoreKind{op.restore().clear_seq()};
        case pb::Op::kSetPageBackground:
            return SetPageBackgroundKind{op.set_page_background().background()};
        case pb::Op::kTextLock:
            return TextLockKind{op.text_lock().id(), op.text_lock().lock()};
        case pb::Op::kTransformObjects:
            return TransformObjectsKind{strings_of(op.transform_objects().ids()),
                                        xf_of(op.transform_objects())};
        case pb::Op::kSetView: {
            const pb::SetView& set = op.set_view();
            // The view is optional, and sent_ms is carried even when no view was sent.
            return SetViewKind{
                present<PageView>(
                    [&] { return set.has_view(); },
                    [&] {
                        return PageView{set.view().x(), set.view().y(), set.view().zoom()};
                    }),
                set.sent_ms()};
        }
        // The unset case and any case not listed above keep their case number in OtherKind.
        default:
            return OtherKind{static_cast<std::int32_t>(op.kind_case())};
    }
}

}  // namespace

// Each optional field goes through present, so a field absent in the message stays absent in
// WireProps.
WireProps from_proto(const pb::ObjectProps& p) {
    WireProps w;
    w.color = present<std::string>([&] { return p.has_color(); }, [&] { return p.color(); });
    w.size = present<std::uint32_t>([&] { return p.has_size(); }, [&] { return p.size(); });
    w.box = present<WireBox>([&] { return p.has_box(); },
                             [&] {
                                 return WireBox{p.box().x(), p.box().y(), p.box().w(), p.box().h()};
                             });
    w.text = present<std::string>([&] { return p.has_text(); }, [&] { return p.text(); });
    w.font_size =
        present<std::uint32_t>([&] { return p.has_font_size(); }, [&] { return p.font_size(); });
    w.asset_id =
        present<std::string>([&] { return p.has_asset_id(); }, [&] { return p.asset_id(); });
    w.points.assign(p.points().begin(), p.points().end());
    w.rotation =
        present<std::int32_t>([&] { return p.has_rotation(); }, [&] { return p.rotation(); });
    w.locked = present<bool>([&] { return p.has_locked(); }, [&] { return p.locked(); });
    w.trace = present<bool>([&] { return p.has_trace(); }, [&] { return p.trace(); });
    w.dashed = present<bool>([&] { return p.has_dashed(); }, [&] { return p.dashed(); });
    w.brush = present<std::uint32_t>([&] { return p.has_brush(); }, [&] { return p.brush(); });
    // Ink has no presence check and is always copied, default included.
    w.ink = p.ink();
    w.bold = present<bool>([&] { return p.has_bold(); }, [&] { return p.bold(); });
    w.italic = present<bool>([&] { return p.has_italic(); }, [&] { return p.italic(); });
    // An absent runs list stays distinct from a present but empty one.
    w.runs = present<std::vector<WireRun>>([&] { return p.has_runs(); },
                                           [&] { return runs_from_proto(p.runs()); });
    return w;
}

// Mirrors from_proto. Only engaged optionals are set, while points and ink are always written.
pb::ObjectProps to_proto(const WireProps& w) {
    pb::ObjectProps p;
    if (w.color) p.set_color(*w.color);
    if (w.size) p.set_size(*w.size);
    if (w.box) {
        pb::Box& box = *p.mutable_box();
        box.set_x(w.box->x);
        box.set_y(w.box->y);
        box.set_w(w.box->w);
        box.set_h(w.box->h);
    }
    if (w.text) p.set_text(*w.text);
    if (w.font_size) p.set_font_size(*w.font_size);
    if (w.asset_id) p.set_asset_id(*w.asset_id);
    p.mutable_points()->Add(w.points.begin(), w.points.end());
    if (w.rotation) p.set_rotation(*w.rotation);
    if (w.locked) p.set_locked(*w.locked);
    if (w.trace) p.set_trace(*w.trace);
    if (w.dashed) p.set_dashed(*w.dashed);
    if (w.brush) p.set_brush(*w.brush);
    p.set_ink(w.ink);
    if (w.bold) p.set_bold(*w.bold);
    if (w.italic) p.set_italic(*w.italic);
    // mutable_runs creates the submessage even for an empty vector, so an engaged empty list still
    // reads back as present.
    if (w.runs) runs_to_proto(*w.runs, *p.mutable_runs());
    return p;
}

// Id, type, group, z key and uid are copied as values. Only props keeps presence.
WireObject from_proto(const pb::BoardObject& o) {
    return {
        o.id(),
        o.type(),
        o.group_id(),
        o.z_key(),
        present<WireProps>([&] { return o.has_props(); }, [&] { return from_proto(o.props()); }),
        o.uid()};
}

pb::BoardObject to_proto(const WireObject& w) {
    pb::BoardObject o;
    o.set_id(w.id);
    // The cast keeps the numeric value, so the library's ObjectType values must equal the proto
    // enum's.
    o.set_type(static_cast<pb::ObjectType>(w.type));
    o.set_group_id(w.group_id);
    o.set_z_key(w.z_key);
    if (w.props) *o.mutable_props() = to_proto(*w.props);
    o.set_uid(w.uid);
    return o;
}

// Memory form and message convert through the wire form in both directions.
BProps from_proto_props(const pb::ObjectProps& props) {
    return from_wire_props(from_proto(props));
}

pb::ObjectProps to_proto_props(const BProps& props) {
    return to_proto(to_wire_props(props));
}

BObject from_proto_object(const pb::BoardObject& object) {
    return from_wire_object(from_proto(object));
}

// The owner is handed to to_wire_object; it defaults to empty.
pb::BoardObject to_proto_object(const BObject& object, const std::string& owner) {
    return to_proto(to_wire_object(object, owner));
}

Op decode_op(const pb::Op& op) {
    // Op id and page id are copied as they stand, and the content comes from kind_of.
    return {op.op_id(), op.page_id(), kind_of(op)};
}

std::optional<pb::Op> parse_op(std::span<const std::uint8_t> bytes) {
    // ParseFromArray takes an int length, so larger spans are rejected before the cast could wrap.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return std::nullopt;
    pb::Op op;
    if (!op.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) return std::nullopt;
    return op;
}

}  // namespace veltra::board
