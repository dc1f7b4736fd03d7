// Memory ↔ wire conversion of coordinates and point lists.
import { COORD_LIMIT, WIRE_SCALE } from './constants';

/** Halves toward +∞, the rounding of every memory → wire conversion (−2.5 → −2). */
export function roundHalfUp(v: number): number {
  return Math.round(v);
}

/** Halves away from zero: the rounding of derived transforms (inverse, matrix import). */
export function roundHalfAway(v: number): number {
  return Math.sign(v) * Math.round(Math.abs(v));
}

export function clampCoord(v: number): number {
  return Math.min(COORD_LIMIT, Math.max(-COORD_LIMIT, v));
}

/** A memory coordinate in wire tenths, clamped to the coordinate limit. */
export function toWireCoord(v: number): number {
  return clampCoord(roundHalfUp(v * WIRE_SCALE)) + 0;
}

/** Flat memory points → wire: the first pair absolute, the rest deltas. */
export function encodePoints(points: readonly number[]): number[] {
  const wire: number[] = [];
  let px = 0;
  let py = 0;
  for (let i = 0; i + 1 < points.length; i += 2) {
    const x = toWireCoord(points[i] ?? 0);
    const y = toWireCoord(points[i + 1] ?? 0);
    wire.push(x - px, y - py);
    px = x;
    py = y;
  }
  return wire;
}

export function decodePoints(wire: readonly number[]): number[] {
  const points: number[] = [];
  let x = 0;
  let y = 0;
  for (let i = 0; i + 1 < wire.length; i += 2) {
    // Clamping the running position keeps the sums bounded whatever the deltas.
    x = clampCoord(x + (wire[i] ?? 0));
    y = clampCoord(y + (wire[i + 1] ?? 0));
    points.push(x / WIRE_SCALE, y / WIRE_SCALE);
  }
  return points;
}
