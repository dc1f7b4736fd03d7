// What one operation does to a page, with the integer rules every client and the server share.
import { clone } from '@bufbuild/protobuf';
import { FONT_SIZE_LIMIT, WIRE_SCALE, XF_MAX_IDS } from './constants';
import { backgroundOf } from './constants';
import type {
  ClearPage,
  ObjectProps,
  Op,
  SetProps,
  TransformObjects,
} from './generated/veltra/collab/v1/op_pb';
import { ClearScope, ObjectPropsSchema } from './generated/veltra/collab/v1/op_pb';
import type { IntXf } from './intxf';
import { xfApplyBox, xfApplyFont, xfApplyPoint, xfApplyRotation, xfValid } from './intxf';
import type { BObject, BProps, PageState } from './model';
import { hasRotation, ObjectType, ordered } from './model';
import { roundHalfUp, toWireCoord } from './points';
import { fromProtoObject, fromProtoProps, toProtoProps } from './props';
import { runsMatch } from './runs';

export type PageChange =
  | { kind: 'none' }
  | { kind: 'add' | 'props' | 'delete' | 'reorder' | 'lock'; id: string }
  | { kind: 'clear'; ids: string[]; removed: BObject[]; partial: boolean }
  | { kind: 'restore'; clearSeq: bigint }
  | { kind: 'background' }
  | { kind: 'transform'; ids: string[] }
  | { kind: 'view' };

/**
 * How SetProps treats the fields it carries: clients replace props whole; the server keeps
 * every field the operation leaves absent.
 */
export type PropsMode = 'replace' | 'merge';

export interface ApplyOptions {
  /** Local time recorded with text locks; defaults to the clock. */
  nowMs?: number;
  mode?: PropsMode;
}

const NONE: PageChange = { kind: 'none' };

/** ClearPage scope ALL or unspecified. */
export function clearsAll(clear: ClearPage): boolean {
  return clear.scope === ClearScope.ALL || clear.scope === ClearScope.UNSPECIFIED;
}

/** The owner of an added object: the object's uid when set, else the sender. */
export function addOwnerOf(op: Op, sender: string): string {
  if (op.kind.case === 'addObject') {
    const uid = op.kind.value.object?.uid ?? '';
    if (uid !== '') return uid;
  }
  return sender;
}

// The server's merge: every field the patch carries replaces the stored one. Lists without
// presence (points, ink) count as carried when non-empty.
function overlay(base: ObjectProps, patch: ObjectProps): ObjectProps {
  const out = clone(ObjectPropsSchema, base);
  const p = clone(ObjectPropsSchema, patch);
  if (p.color !== undefined) out.color = p.color;
  if (p.size !== undefined) out.size = p.size;
  if (p.box !== undefined) out.box = p.box;
  if (p.text !== undefined) out.text = p.text;
  if (p.fontSize !== undefined) out.fontSize = p.fontSize;
  if (p.assetId !== undefined) out.assetId = p.assetId;
  if (p.points.length > 0) out.points = p.points;
  if (p.rotation !== undefined) out.rotation = p.rotation;
  if (p.locked !== undefined) out.locked = p.locked;
  if (p.trace !== undefined) out.trace = p.trace;
  if (p.dashed !== undefined) out.dashed = p.dashed;
  if (p.brush !== undefined) out.brush = p.brush;
  if (p.ink.length > 0) out.ink = p.ink;
  if (p.bold !== undefined) out.bold = p.bold;
  if (p.italic !== undefined) out.italic = p.italic;
  if (p.runs !== undefined) out.runs = p.runs;
  return out;
}

/**
 * The props a SetProps leaves on a stored object. A text box keeps bold and italic the operation
 * omits, and keeps its runs when the operation omits them and they still join to the new text:
 * older clients change colour or size without knowing runs.
 */
export function setPropsResult(stored: BObject, patch: ObjectProps, mode: PropsMode): BProps {
  const merged = mode === 'merge' ? overlay(toProtoProps(stored.props), patch) : patch;
  const next = fromProtoProps(merged);
  if (stored.type !== ObjectType.TEXT) return next;
  if (patch.bold === undefined && stored.props.bold === true) next.bold = true;
  if (patch.italic === undefined && stored.props.italic === true) next.italic = true;
  if (patch.runs === undefined) {
    const runs = stored.props.runs;
    if (runs && runsMatch(runs, next.text ?? '')) next.runs = runs;
    else delete next.runs;
  }
  return next;
}

function xfFont(t: IntXf, fontSize: number): number {
  return xfApplyFont(t, Math.min(FONT_SIZE_LIMIT, Math.max(0, roundHalfUp(fontSize))));
}

/** One object's props through a transform: points, box, rotation and font sizes. */
export function transformedProps(o: BObject, t: IntXf): BProps {
  const p: BProps = { ...o.props, points: [...o.props.points] };
  for (let i = 0; i + 1 < p.points.length; i += 2) {
    const [x, y] = xfApplyPoint(
      t,
      toWireCoord(p.points[i] ?? 0),
      toWireCoord(p.points[i + 1] ?? 0),
    );
    p.points[i] = x / WIRE_SCALE;
    p.points[i + 1] = y / WIRE_SCALE;
  }
  if (p.box) {
    const b = p.box;
    const [x, y, w, h] = xfApplyBox(
      t,
      toWireCoord(b.x),
      toWireCoord(b.y),
      toWireCoord(b.w),
      toWireCoord(b.h),
    );
    p.box = { x: x / WIRE_SCALE, y: y / WIRE_SCALE, w: w / WIRE_SCALE, h: h / WIRE_SCALE };
  }
  // Rotating kinds always leave with a rotation, 0 included.
  if (hasRotation(o.type)) p.rotation = xfApplyRotation(t, roundHalfUp(p.rotation ?? 0) + 0);
  if (o.type === ObjectType.TEXT) {
    if (p.fontSize !== undefined) p.fontSize = xfFont(t, p.fontSize);
    if (p.runs) p.runs = p.runs.map((r) => ({ ...r, fontSize: xfFont(t, r.fontSize) }));
  }
  return p;
}

function dropLock(page: PageState, id: string): void {
  page.locks.delete(id);
  page.lockAt.delete(id);
}

function applySetProps(page: PageState, set: SetProps, mode: PropsMode): PageChange {
  const stored = page.objects.get(set.id);
  if (!stored || !set.props) return NONE;
  stored.props = setPropsResult(stored, set.props, mode);
  dropLock(page, set.id);
  return { kind: 'props', id: set.id };
}

function applyClear(page: PageState, clear: ClearPage): PageChange {
  if (clearsAll(clear)) {
    const removed = ordered(page);
    page.objects.clear();
    page.locks.clear();
    page.lockAt.clear();
    return { kind: 'clear', ids: removed.map((o) => o.id), removed, partial: false };
  }
  // A scoped clear removes exactly the listed ids: the receiver never infers the set from the
  // scope, so the sender's own unsent objects are not taken for cleared.
  const ids: string[] = [];
  const removed: BObject[] = [];
  for (const id of clear.objectIds) {
    const o = page.objects.get(id);
    if (!o) continue;
    ids.push(id);
    removed.push(o);
    page.objects.delete(id);
    dropLock(page, id);
  }
  return { kind: 'clear', ids, removed, partial: true };
}

export function xfOf(m: TransformObjects): IntXf {
  return { a: m.a, b: m.b, c: m.c, d: m.d, e: m.e, f: m.f, rot: m.rotation, scale: m.scale };
}

function applyTransform(page: PageState, m: TransformObjects): PageChange {
  const t = xfOf(m);
  if (!xfValid(t)) return NONE;
  // Only the first XF_MAX_IDS entries count; a repeated id is transformed once, at its first place.
  const ids: string[] = [];
  const seen = new Set<string>();
  for (const id of m.ids.slice(0, XF_MAX_IDS)) {
    const o = page.objects.get(id);
    if (!o || seen.has(id)) continue;
    seen.add(id);
    o.props = transformedProps(o, t);
    ids.push(id);
  }
  return ids.length > 0 ? { kind: 'transform', ids } : NONE;
}

/**
 * Applies one operation to a page. A given `seq` above the page's raises it first, also for
 * kinds that change nothing here (board-level kinds and kinds this client does not know).
 */
export function applyToPage(
  page: PageState,
  op: Op,
  uid: string,
  seq?: number | bigint,
  options: ApplyOptions = {},
): PageChange {
  if (seq !== undefined && Number(seq) > page.seq) page.seq = Number(seq);
  const kind = op.kind;
  switch (kind.case) {
    case 'addObject': {
      if (!kind.value.object) return NONE;
      const o = fromProtoObject(kind.value.object);
      page.objects.set(o.id, o);
      return { kind: 'add', id: o.id };
    }
    case 'setProps':
      return applySetProps(page, kind.value, options.mode ?? 'replace');
    case 'delete': {
      const id = kind.value.id;
      if (!page.objects.delete(id)) return NONE;
      dropLock(page, id);
      return { kind: 'delete', id };
    }
    case 'reorder': {
      const o = page.objects.get(kind.value.id);
      if (!o) return NONE;
      o.zKey = kind.value.zKey;
      return { kind: 'reorder', id: o.id };
    }
    case 'clearPage':
      return applyClear(page, kind.value);
    case 'restore':
      return { kind: 'restore', clearSeq: kind.value.clearSeq };
    case 'setPageBackground':
      page.background = backgroundOf(kind.value.background);
      return { kind: 'background' };
    case 'textLock': {
      const { id, lock } = kind.value;
      if (lock) {
        page.locks.set(id, uid);
        page.lockAt.set(id, options.nowMs ?? Date.now());
      } else if (page.locks.get(id) === uid) {
        dropLock(page, id);
      }
      return { kind: 'lock', id };
    }
    case 'transformObjects':
      return applyTransform(page, kind.value);
    case 'setView': {
      const view = kind.value.view;
      if (view && view.zoom !== 0) page.view = { x: view.x, y: view.y, zoom: view.zoom };
      else delete page.view;
      return { kind: 'view' };
    }
    default:
      return NONE;
  }
}
