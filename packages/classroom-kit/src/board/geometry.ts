// Bounds and hit tests in board units.
import { DEFAULT_STROKE_PX, HIGHLIGHT_PX, HIT_TOLERANCE } from './constants';
import { lineWidthEstimate, textHeight, textLines } from './layout';
import type { BObject, BProps, PageState, Rect } from './model';
import { hasRotation, ObjectType, ordered } from './model';

/** A rotated box: centre, size and rotation in radians. */
export interface Frame {
  cx: number;
  cy: number;
  w: number;
  h: number;
  rot: number;
}

export interface Point {
  x: number;
  y: number;
}

const FRAME_PAD = 2;

export function cdegToRad(cdeg: number): number {
  return (cdeg * Math.PI) / 18000;
}

function strokeWidth(o: BObject): number {
  return o.type === ObjectType.HIGHLIGHT ? HIGHLIGHT_PX : (o.props.size ?? DEFAULT_STROKE_PX);
}

function padded(r: Rect, pad: number): Rect {
  return { x: r.x - pad, y: r.y - pad, w: r.w + 2 * pad, h: r.h + 2 * pad };
}

function inside(r: Rect, x: number, y: number): boolean {
  return x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h;
}

function pointsRect(points: readonly number[]): Rect {
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  for (let i = 0; i + 1 < points.length; i += 2) {
    const x = points[i] ?? 0;
    const y = points[i + 1] ?? 0;
    x0 = Math.min(x0, x);
    x1 = Math.max(x1, x);
    y0 = Math.min(y0, y);
    y1 = Math.max(y1, y);
  }
  return { x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
}

function segmentDistance(
  px: number,
  py: number,
  ax: number,
  ay: number,
  bx: number,
  by: number,
): number {
  const dx = bx - ax;
  const dy = by - ay;
  const len2 = dx * dx + dy * dy;
  const t = len2 === 0 ? 0 : Math.min(1, Math.max(0, ((px - ax) * dx + (py - ay) * dy) / len2));
  return Math.hypot(px - (ax + t * dx), py - (ay + t * dy));
}

/** Distance to the polyline, optionally closed; a single point measures to that point. */
function polylineDistance(p: readonly number[], x: number, y: number, closed: boolean): number {
  const n = Math.floor(p.length / 2);
  const at = (i: number): number => p[i] ?? 0;
  if (n === 1) return Math.hypot(x - at(0), y - at(1));
  let best = Infinity;
  const edges = closed ? n : n - 1;
  for (let i = 0; i < edges; i++) {
    const j = (i + 1) % n;
    best = Math.min(
      best,
      segmentDistance(x, y, at(2 * i), at(2 * i + 1), at(2 * j), at(2 * j + 1)),
    );
  }
  return best;
}

/** Even-odd rule with a horizontal ray. */
function insidePolygon(p: readonly number[], x: number, y: number): boolean {
  const n = Math.floor(p.length / 2);
  const at = (i: number): number => p[i] ?? 0;
  let hit = false;
  for (let i = 0, j = n - 1; i < n; j = i++) {
    const xi = at(2 * i);
    const yi = at(2 * i + 1);
    const xj = at(2 * j);
    const yj = at(2 * j + 1);
    if (yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) hit = !hit;
  }
  return hit;
}

/** The point in the frame's own axes. */
function localOf(f: Frame, x: number, y: number): Point {
  const dx = x - f.cx;
  const dy = y - f.cy;
  const cos = Math.cos(f.rot);
  const sin = Math.sin(f.rot);
  return { x: dx * cos + dy * sin, y: -dx * sin + dy * cos };
}

/** Normalised rect of two corners. */
export function rectOf(x0: number, y0: number, x1: number, y1: number): Rect {
  return { x: Math.min(x0, x1), y: Math.min(y0, y1), w: Math.abs(x1 - x0), h: Math.abs(y1 - y0) };
}

/** Touching edges overlap. */
export function overlap(a: Rect, b: Rect): boolean {
  return a.x <= b.x + b.w && b.x <= a.x + a.w && a.y <= b.y + b.h && b.y <= a.y + a.h;
}

/** New props with points and box shifted. */
export function moved(p: BProps, dx: number, dy: number): BProps {
  const out: BProps = { ...p, points: p.points.map((v, i) => (i % 2 === 0 ? v + dx : v + dy)) };
  if (p.points.length % 2 === 1)
    out.points[p.points.length - 1] = p.points[p.points.length - 1] ?? 0;
  if (p.box) out.box = { ...p.box, x: p.box.x + dx, y: p.box.y + dy };
  return out;
}

function anchorOf(p: BProps): Point {
  return p.points.length >= 2 ? { x: p.points[0] ?? 0, y: p.points[1] ?? 0 } : { x: 0, y: 0 };
}

/** The unrotated box of a text object: estimated width and height around the anchor. */
export function textBox(p: BProps): Rect {
  const a = anchorOf(p);
  const lines = textLines(p);
  const width = lines.reduce((w, line) => Math.max(w, lineWidthEstimate(line)), 0);
  return {
    x: a.x - FRAME_PAD,
    y: a.y - FRAME_PAD,
    w: width + 2 * FRAME_PAD,
    h: textHeight(lines) + 2 * FRAME_PAD,
  };
}

/** The rotated frame of a rotating object; zero rotation gives null unless `always`. */
export function rotatedFrame(o: BObject, always = false): Frame | null {
  if (!hasRotation(o.type)) return null;
  const rot = cdegToRad(o.props.rotation ?? 0);
  if (rot === 0 && !always) return null;
  if (o.type === ObjectType.TEXT) {
    const box = textBox(o.props);
    const a = anchorOf(o.props);
    // The centre turns about the anchor with the box.
    const dx = box.x + box.w / 2 - a.x;
    const dy = box.y + box.h / 2 - a.y;
    return {
      cx: a.x + dx * Math.cos(rot) - dy * Math.sin(rot),
      cy: a.y + dx * Math.sin(rot) + dy * Math.cos(rot),
      w: box.w,
      h: box.h,
      rot,
    };
  }
  const b = o.props.box;
  if (!b) return null;
  return { cx: b.x + b.w / 2, cy: b.y + b.h / 2, w: b.w, h: b.h, rot };
}

export function frameCorners(f: Frame): [Point, Point, Point, Point] {
  const cos = Math.cos(f.rot);
  const sin = Math.sin(f.rot);
  const corner = (u: number, v: number): Point => ({
    x: f.cx + u * cos - v * sin,
    y: f.cy + u * sin + v * cos,
  });
  const hw = f.w / 2;
  const hh = f.h / 2;
  return [corner(-hw, -hh), corner(hw, -hh), corner(hw, hh), corner(-hw, hh)];
}

export function frameAabb(f: Frame): Rect {
  return pointsRect(frameCorners(f).flatMap((c) => [c.x, c.y]));
}

export function inFrame(f: Frame, x: number, y: number, tol = 0): boolean {
  const p = localOf(f, x, y);
  return Math.abs(p.x) <= f.w / 2 + tol && Math.abs(p.y) <= f.h / 2 + tol;
}

export function bounds(o: BObject): Rect {
  const pad = strokeWidth(o) / 2 + FRAME_PAD;
  const frame = rotatedFrame(o, false);
  if (frame) {
    const box = frameAabb(frame);
    return o.type === ObjectType.TEXT ? box : padded(box, pad);
  }
  if (o.props.box) return padded(o.props.box, pad);
  if (o.props.points.length < 2) return { x: 0, y: 0, w: 0, h: 0 };
  if (o.type === ObjectType.TEXT) return textBox(o.props);
  return padded(pointsRect(o.props.points), pad);
}

function hitsLine(o: BObject, x: number, y: number, tol: number): boolean {
  const p = o.props.points;
  if (p.length < 2) return false;
  return polylineDistance(p, x, y, false) <= strokeWidth(o) / 2 + tol;
}

function hitsPolygon(o: BObject, x: number, y: number, tol: number): boolean {
  const p = o.props.points;
  if (p.length < 2) return false;
  if (polylineDistance(p, x, y, true) <= (o.props.size ?? DEFAULT_STROKE_PX) / 2 + tol) return true;
  return p.length >= 6 && insidePolygon(p, x, y);
}

function hitsArea(o: BObject, x: number, y: number): boolean {
  const frame = rotatedFrame(o, false);
  if (!frame) return inside(bounds(o), x, y);
  const tol =
    o.type === ObjectType.TEXT ? FRAME_PAD : (o.props.size ?? DEFAULT_STROKE_PX) / 2 + FRAME_PAD;
  return inFrame(frame, x, y, tol);
}

export function hits(o: BObject, x: number, y: number, tol = HIT_TOLERANCE): boolean {
  switch (o.type) {
    case ObjectType.STROKE:
    case ObjectType.HIGHLIGHT:
    case ObjectType.LINE:
    case ObjectType.ARROW:
      return hitsLine(o, x, y, tol);
    case ObjectType.POLYGON:
      return hitsPolygon(o, x, y, tol);
    case ObjectType.RECT:
    case ObjectType.ELLIPSE:
    case ObjectType.IMAGE:
    case ObjectType.TEXT:
      return hitsArea(o, x, y);
    default:
      return false;
  }
}

/**
 * The eraser on hollow shapes: only the outline counts, so a later, larger hollow shape does not
 * hide a smaller one inside it. Null for kinds without an outline test.
 */
export function hitsEdge(o: BObject, x: number, y: number, tol = HIT_TOLERANCE): boolean | null {
  if (o.type !== ObjectType.RECT && o.type !== ObjectType.ELLIPSE) return null;
  const frame = rotatedFrame(o, true);
  if (!frame) return false;
  const r = (o.props.size ?? DEFAULT_STROKE_PX) / 2 + tol;
  if (o.type === ObjectType.RECT) {
    const inner: Frame = { ...frame, w: frame.w - 2 * r, h: frame.h - 2 * r };
    const inInner = inner.w > 0 && inner.h > 0 && inFrame(inner, x, y, 0);
    return inFrame(frame, x, y, r) && !inInner;
  }
  const p = localOf(frame, x, y);
  const a = frame.w / 2;
  const b = frame.h / 2;
  if (a <= 0 || b <= 0) return Math.hypot(p.x, p.y) <= r;
  return Math.abs(Math.hypot(p.x / a, p.y / b) - 1) * Math.min(a, b) <= r;
}

/** The topmost object hit, scanning from the top of the z order. */
export function topAt(page: PageState, x: number, y: number, tol = HIT_TOLERANCE): string | null {
  const objects = ordered(page);
  for (let i = objects.length - 1; i >= 0; i--) {
    const o = objects[i];
    if (o && hits(o, x, y, tol)) return o.id;
  }
  return null;
}
