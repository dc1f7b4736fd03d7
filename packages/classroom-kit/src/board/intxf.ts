// Integer similarity transforms in wire units, applied with the same integer rules by every
// client and the server. All products stay below 2⁵³, so double arithmetic is exact.
import { FONT_SIZE_LIMIT, WIRE_SCALE } from './constants';
import { clampCoord, roundHalfAway, roundHalfUp } from './points';

/** x' = a·x + c·y + e, y' = b·x + d·y + f; matrix and scale in millionths, e/f in tenths. */
export interface IntXf {
  a: number;
  b: number;
  c: number;
  d: number;
  e: number;
  f: number;
  /** Centi-degrees. */
  rot: number;
  scale: number;
}

export const XF_UNIT = 1_000_000;
export const XF_MATRIX_MAX = 50_000_000;
export const XF_SHIFT_MAX = 1_000_000;
export const XF_SCALE_MIN = 50_000;
export const XF_SCALE_MAX = 50_000_000;
/** The rotation must fit the wire's sint32. */
export const XF_ROT_MIN = -2_147_483_648;
export const XF_ROT_MAX = 2_147_483_647;

export const XF_IDENTITY: Readonly<IntXf> = {
  a: XF_UNIT,
  b: 0,
  c: 0,
  d: XF_UNIT,
  e: 0,
  f: 0,
  rot: 0,
  scale: XF_UNIT,
};

/** floor((n + ⌊k/2⌋) / k) for k > 0: halves toward +∞, negative n included. */
export function rdiv(n: number, k: number): number {
  const m = n + Math.floor(k / 2);
  // The remainder is exact in doubles, so the quotient is too, even where m / k would round.
  const r = ((m % k) + k) % k;
  return (m - r) / k + 0;
}

/** Centi-degrees into (−18000, 18000]. */
export function normCdeg(r: number): number {
  const m = (((r % 36000) + 36000) % 36000) + 0;
  return m > 18000 ? m - 36000 : m;
}

function within(v: number, max: number): boolean {
  return Number.isInteger(v) && v >= -max && v <= max;
}

export function xfValid(t: IntXf): boolean {
  return (
    within(t.a, XF_MATRIX_MAX) &&
    within(t.b, XF_MATRIX_MAX) &&
    within(t.c, XF_MATRIX_MAX) &&
    within(t.d, XF_MATRIX_MAX) &&
    within(t.e, XF_SHIFT_MAX) &&
    within(t.f, XF_SHIFT_MAX) &&
    Number.isInteger(t.rot) &&
    t.rot >= XF_ROT_MIN &&
    t.rot <= XF_ROT_MAX &&
    Number.isInteger(t.scale) &&
    t.scale >= XF_SCALE_MIN &&
    t.scale <= XF_SCALE_MAX
  );
}

/** A wire point through the transform; the result is clamped to the coordinate limit. */
export function xfApplyPoint(t: IntXf, x: number, y: number): [number, number] {
  return [
    clampCoord(rdiv(t.a * x + t.c * y, XF_UNIT) + t.e),
    clampCoord(rdiv(t.b * x + t.d * y, XF_UNIT) + t.f),
  ];
}

/** A wire box (x, y, w, h) through the transform: size scaled, centre moved by the matrix. */
export function xfApplyBox(
  t: IntXf,
  x: number,
  y: number,
  w: number,
  h: number,
): [number, number, number, number] {
  const nw = rdiv(w * t.scale, XF_UNIT);
  const nh = rdiv(h * t.scale, XF_UNIT);
  // The doubled centre keeps odd widths exact.
  const cx2 = 2 * x + w;
  const cy2 = 2 * y + h;
  const ncx2 = rdiv(t.a * cx2 + t.c * cy2, XF_UNIT) + 2 * t.e;
  const ncy2 = rdiv(t.b * cx2 + t.d * cy2, XF_UNIT) + 2 * t.f;
  return [
    clampCoord(rdiv(ncx2 - nw, 2)),
    clampCoord(rdiv(ncy2 - nh, 2)),
    clampCoord(nw),
    clampCoord(nh),
  ];
}

export function xfApplyRotation(t: IntXf, rotation: number): number {
  return normCdeg(rotation + t.rot);
}

export function xfApplyFont(t: IntXf, fontSize: number): number {
  return Math.min(FONT_SIZE_LIMIT, Math.max(1, rdiv(fontSize * t.scale, XF_UNIT)));
}

function scaled(v: number, unit: number): number {
  return roundHalfAway(v * unit) + 0;
}

/** The undo of a transform (error ≤ 0.1 unit); null when singular or out of bounds. */
export function xfInverse(t: IntXf): IntXf | null {
  const a = t.a / XF_UNIT;
  const b = t.b / XF_UNIT;
  const c = t.c / XF_UNIT;
  const d = t.d / XF_UNIT;
  const det = a * d - b * c;
  if (Math.abs(det) < 1e-12) return null;
  const ia = d / det;
  const ib = -b / det;
  const ic = -c / det;
  const id = a / det;
  const inverse: IntXf = {
    a: scaled(ia, XF_UNIT),
    b: scaled(ib, XF_UNIT),
    c: scaled(ic, XF_UNIT),
    d: scaled(id, XF_UNIT),
    e: scaled(-(ia * t.e + ic * t.f), 1),
    f: scaled(-(ib * t.e + id * t.f), 1),
    rot: normCdeg(-t.rot),
    scale: scaled(1e12 / t.scale, 1),
  };
  return xfValid(inverse) ? inverse : null;
}

/** From a matrix in board units [a, b, c, d, e, f], a rotation in radians and a scale factor. */
export function xfFromMatrix(
  m: readonly [number, number, number, number, number, number],
  rotRad: number,
  scale: number,
): IntXf | null {
  if (!m.every(Number.isFinite) || !Number.isFinite(rotRad) || !Number.isFinite(scale)) {
    return null;
  }
  const t: IntXf = {
    a: scaled(m[0], XF_UNIT),
    b: scaled(m[1], XF_UNIT),
    c: scaled(m[2], XF_UNIT),
    d: scaled(m[3], XF_UNIT),
    e: scaled(m[4], WIRE_SCALE),
    f: scaled(m[5], WIRE_SCALE),
    rot: scaled((rotRad * 18000) / Math.PI, 1),
    scale: scaled(scale, XF_UNIT),
  };
  return xfValid(t) ? t : null;
}

/** A pure translation in board units. */
export function xfTranslate(dx: number, dy: number): IntXf {
  return {
    ...XF_IDENTITY,
    e: roundHalfUp(dx * WIRE_SCALE) + 0,
    f: roundHalfUp(dy * WIRE_SCALE) + 0,
  };
}
