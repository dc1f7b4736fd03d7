/*
 * Applies one op to a page by visiting the op's kind variant and dispatching to the matching
 * apply_kind overload. Each overload edits the page's objects, locks, background or view and
 * returns a PageChange naming what changed, or a default PageChange when nothing applied.
 * apply_to_page is the entry point and raises the page sequence before dispatch. set_props_result
 * and transformed_props compute new props for the props and transform kinds and are also callable
 * on their own.
 */
#include "veltra/board/apply.hpp"

#include <algorithm>
#include <set>
#include <string_view>

#include "veltra/board/constants.hpp"
#include "veltra/board/palette.hpp"
#include "veltra/board/points.hpp"
#include "veltra/board/props_codec.hpp"
#include "veltra/board/rounding.hpp"
#include "veltra/board/text_runs.hpp"

namespace veltra::board {
namespace {

// An engaged patch value replaces the base; a disengaged one leaves the base as it was.
template <typename T>
void overlay_field(std::optional<T>& base, const std::optional<T>& patch) {
    if (patch) base = patch;
}

// The server's merge: every field the patch carries replaces the stored one. Lists without
// presence (points, ink) count as carried when non-empty.
WireProps overlay(WireProps base, const WireProps& patch) {
    overlay_field(base.color, patch.color);
    overlay_field(base.size, patch.size);
    overlay_field(base.box, patch.box);
    overlay_field(base.text, patch.text);
    overlay_field(base.font_size, patch.font_size);
    overlay_field(base.asset_id, patch.asset_id);
    // Because an empty list means "not carried", a merge can never clear points or ink; only a
    // full replace can.
    if (!patch.points.empty()) base.points = patch.points;
    overlay_field(base.rotation, patch.rotation);
    overlay_field(base.locked, patch.locked);
    overlay_field(base.trace, patch.trace);
    overlay_field(base.dashed, patch.dashed);
    overlay_field(base.brush, patch.brush);
    if (!patch.ink.empty()) base.ink = patch.ink;
    overlay_field(base.bold, patch.bold);
    overlay_field(base.italic, patch.italic);
    overlay_field(base.runs, patch.runs);
    return base;
}

// Holder and timestamp are erased together so live_lock never finds a timestamp without a holder.
void drop_lock(PageState& page, const std::string& id) {
    page.locks.erase(id);
    page.lock_at.erase(id);
}

PageChange change(ChangeKind kind, std::string id = {}) {
    PageChange out;
    out.kind = kind;
    out.id = std::move(id);
    return out;
}

PageChange apply_kind(PageState& page, const AddObjectKind& add, const ApplyContext& /*unused*/) {
    // An add without an object changes nothing; an add whose id already exists replaces that
    // object wholesale.
    if (!add.object) return {};
    BObject object = from_wire_object(*add.object);
    std::string id = object.id;
    page.objects.insert_or_assign(id, std::move(object));
    return change(ChangeKind::add, std::move(id));
}

PageChange apply_kind(PageState& page, const SetPropsKind& set, const ApplyContext& context) {
    const auto found = page.objects.find(set.id);
    // A missing object or absent props yields no change; otherwise any text lock on the object is
    // released, whoever holds it.
    if (found == page.objects.end() || !set.props) return {};
    found->second.props = set_props_result(found->second, *set.props, context.mode);
    drop_lock(page, set.id);
    return change(ChangeKind::props, set.id);
}

PageChange apply_kind(PageState& page, const DeleteKind& del, const ApplyContext& /*unused*/) {
    // erase returns the number removed, so zero means the id was unknown and nothing is reported.
    if (page.objects.erase(del.id) == 0) return {};
    drop_lock(page, del.id);
    return change(ChangeKind::remove, del.id);
}

PageChange apply_kind(PageState& page, const ReorderKind& reorder, const ApplyContext& /*unused*/) {
    const auto found = page.objects.find(reorder.id);
    if (found == page.objects.end()) return {};
    // The key is stored exactly as sent; ordering then follows by_z.
    found->second.z_key = reorder.z_key;
    return change(ChangeKind::reorder, reorder.id);
}

PageChange apply_kind(PageState& page, const ClearPageKind& clear, const ApplyContext& /*unused*/) {
    PageChange out = change(ChangeKind::clear);
    if (clears_all(clear)) {
        // Copies are taken in z order before the maps are cleared, since ordered returns pointers
        // into page.objects that dangle afterwards.
        for (const BObject* object : ordered(page)) {
            out.ids.push_back(object->id);
            out.removed.push_back(*object);
        }
        page.objects.clear();
        page.locks.clear();
        page.lock_at.clear();
        return out;
    }
    // A scoped clear removes exactly the listed ids: the receiver never infers the set from the
    // scope, so the sender's own unsent objects are not taken for cleared.
    out.partial = true;
    // Unknown ids are skipped, and a repeated id is recorded once because its second lookup fails
    // after the erase.
    for (const std::string& id : clear.object_ids) {
        const auto found = page.objects.find(id);
        if (found == page.objects.end()) continue;
        out.ids.push_back(id);
        out.removed.push_back(std::move(found->second));
        page.objects.erase(found);
        drop_lock(page, id);
    }
    return out;
}

PageChange apply_kind(PageState& /*page*/, const RestoreKind& restore,
                      const ApplyContext& /*unused*/) {
    // The page is left untouched; only the clear sequence is passed on so the caller can restore
    // what that clear removed.
    PageChange out = change(ChangeKind::restore);
    out.clear_seq = restore.clear_seq;
    return out;
}

PageChange apply_kind(PageState& page, const SetPageBackgroundKind& set,
                      const ApplyContext& /*unused*/) {
    // background_of maps any out-of-range value to the default background.
    page.background = std::string(background_of(set.background));
    return change(ChangeKind::background);
}

PageChange apply_kind(PageState& page, const TextLockKind& lock, const ApplyContext& context) {
    if (lock.lock) {
        // Locking always takes the lock, replacing any other holder, and restarts its timestamp.
        page.locks.insert_or_assign(lock.id, context.uid);
        page.lock_at.insert_or_assign(lock.id, context.now_ms);
    } else {
        const auto holder = page.locks.find(lock.id);
        // Only the current holder can unlock; the change is still reported when the unlock is
        // ignored.
        if (holder != page.locks.end() && holder->second == context.uid) drop_lock(page, lock.id);
    }
    return change(ChangeKind::lock, lock.id);
}

PageChange apply_kind(PageState& page, const TransformObjectsKind& xf,
                      const ApplyContext& /*unused*/) {
    // An out-of-range transform is rejected before any object is touched.
    if (!xf_valid(xf.xf)) return {};
    PageChange out = change(ChangeKind::transform);
    // Only the first xf_max_ids entries count; a repeated id is transformed once.
    const std::size_t count = std::min(xf.ids.size(), xf_max_ids);
    // The views point into xf.ids, which outlives the loop.
    std::set<std::string_view> seen;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& id = xf.ids[i];
        const auto found = page.objects.find(id);
        if (found == page.objects.end() || !seen.insert(id).second) continue;
        found->second.props = transformed_props(found->second, xf.xf);
        out.ids.push_back(id);
    }
    // If no listed id matched an object, the transform counts as no change.
    return out.ids.empty() ? PageChange{} : out;
}

PageChange apply_kind(PageState& page, const SetViewKind& set, const ApplyContext& /*unused*/) {
    // An absent view or a zero zoom both reset the page view.
    if (set.view && set.view->zoom != 0) {
        page.view = set.view;
    } else {
        page.view.reset();
    }
    return change(ChangeKind::view);
}

PageChange apply_kind(PageState& /*page*/, const OtherKind& /*other*/,
                      const ApplyContext& /*unused*/) {
    return {};
}

double from_wire(std::int64_t v) {
    // Converts an integer wire coordinate back to board units.
    return static_cast<double>(v) / wire_scale;
}

double xf_font(const IntXf& t, double font_size) {
    // The font size is rounded half up and clamped to [0, font_size_limit] before scaling;
    // xf_apply_font then clamps to at least 1. Example: 15.5 rounds to 16, and a transform whose
    // scale equals xf_unit keeps it at 16.
    const std::int64_t wire =
        std::clamp<std::int64_t>(to_int64(round_half_up(font_size)), 0, font_size_limit);
    return static_cast<double>(xf_apply_font(t, wire));
}

}  // namespace

BProps set_props_result(const BObject& stored, const WireProps& patch, PropsMode mode) {
    // In merge mode the patch overlays the stored props converted to wire form; otherwise the
    // patch is the whole new prop set.
    const WireProps merged =
        mode == PropsMode::merge ? overlay(to_wire_props(stored.props), patch) : patch;
    BProps next = from_wire_props(merged);
    if (stored.type != ObjectType::text) return next;
    // For text, bold and italic stay on when the patch does not mention them; they are never
    // switched off by omission.
    if (!patch.bold && stored.props.bold.value_or(false)) next.bold = true;
    if (!patch.italic && stored.props.italic.value_or(false)) next.italic = true;
    if (!patch.runs) {
        // Older clients change colour or size without knowing runs.
        const bool keep =
            stored.props.runs && runs_match(*stored.props.runs, next.text.value_or(""));
        // Stored runs survive only while they still match the new text; otherwise they are
        // dropped.
        next.runs = keep ? stored.props.runs : std::nullopt;
    }
    return next;
}

BProps transformed_props(const BObject& object, const IntXf& t) {
    BProps p = object.props;
    // Coordinates are taken in pairs; a trailing odd value is left unchanged.
    for (std::size_t i = 0; i + 1 < p.points.size(); i += 2) {
        const WirePoint q =
            xf_apply_point(t, {to_wire_coord(p.points[i]), to_wire_coord(p.points[i + 1])});
        p.points[i] = from_wire(q.x);
        p.points[i + 1] = from_wire(q.y);
    }
    if (p.box) {
        // The box goes through xf_apply_box, which moves its centre by the full matrix but resizes
        // it by the transform's scale only.
        const WireRect r = xf_apply_box(t, {to_wire_coord(p.box->x), to_wire_coord(p.box->y),
                                            to_wire_coord(p.box->w), to_wire_coord(p.box->h)});
        p.box = Rect{from_wire(r.x), from_wire(r.y), from_wire(r.w), from_wire(r.h)};
    }
    if (has_rotation(object.type)) {
        // Rotation is rounded to whole centidegrees, shifted by the transform's rotation and
        // normalised to (-18000, 18000].
        const auto rotation = to_int64(round_half_up(p.rotation.value_or(0)));
        p.rotation = static_cast<double>(xf_apply_rotation(t, rotation));
    }
    if (object.type == ObjectType::text) {
        if (p.font_size) p.font_size = xf_font(t, *p.font_size);
        if (p.runs) {
            for (BRun& run : *p.runs) run.style.font_size = xf_font(t, run.style.font_size);
        }
    }
    return p;
}

PageChange apply_to_page(PageState& page, const Op& op, const ApplyContext& context) {
    // The sequence only ever rises, and it rises even when the op itself changes nothing.
    if (context.seq && *context.seq > page.seq) page.seq = *context.seq;
    return std::visit([&](const auto& kind) { return apply_kind(page, kind, context); }, op.kind);
}

}  // namespace veltra::board
