// The area eraser: ink is cut by a circle into the pieces left outside it.

export const ERASER_PX = 12;
export const ERASE_MIN_PIECE = 1;
export const ERASE_FLUSH_MS = 60;

function length(piece: readonly number[]): number {
  let total = 0;
  for (let i = 2; i + 1 < piece.length; i += 2) {
    total += Math.hypot(
      (piece[i] ?? 0) - (piece[i - 2] ?? 0),
      (piece[i + 1] ?? 0) - (piece[i - 1] ?? 0),
    );
  }
  return total;
}

/**
 * The parts of a polyline outside the circle: null when the circle does not touch it, an empty
 * list when nothing is left. Pieces shorter than `ERASE_MIN_PIECE` in total are dropped.
 */
export function eraseByCircle(
  points: readonly number[],
  cx: number,
  cy: number,
  r: number,
): number[][] | null {
  const n = Math.floor(points.length / 2);
  if (n === 0) return null;
  const inside = (x: number, y: number) => Math.hypot(x - cx, y - cy) < r;
  if (n === 1) return inside(points[0] ?? 0, points[1] ?? 0) ? [] : null;
  let touched = false;
  const pieces: number[][] = [];
  let current: number[] = [points[0] ?? 0, points[1] ?? 0];
  if (inside(points[0] ?? 0, points[1] ?? 0)) {
    touched = true;
    current = [];
  }
  for (let i = 1; i < n; i += 1) {
    const ax = points[2 * i - 2] ?? 0;
    const ay = points[2 * i - 1] ?? 0;
    const bx = points[2 * i] ?? 0;
    const by = points[2 * i + 1] ?? 0;
    const dx = bx - ax;
    const dy = by - ay;
    const a = dx * dx + dy * dy;
    let cut: [number, number] | null = null;
    if (a === 0) {
      if (inside(bx, by)) cut = [0, 1];
    } else {
      // |A + t·D − C|² = r², solved for t; a tangent or a miss keeps the segment whole.
      const fx = ax - cx;
      const fy = ay - cy;
      const b = 2 * (fx * dx + fy * dy);
      const c = fx * fx + fy * fy - r * r;
      const disc = b * b - 4 * a * c;
      if (disc > 0) {
        const root = Math.sqrt(disc);
        const t0 = Math.max(0, (-b - root) / (2 * a));
        const t1 = Math.min(1, (-b + root) / (2 * a));
        if (t0 < t1) cut = [t0, t1];
      }
    }
    if (!cut) {
      current.push(bx, by);
      continue;
    }
    touched = true;
    const [t0, t1] = cut;
    if (t0 > 0) current.push(ax + dx * t0, ay + dy * t0);
    if (current.length >= 4) pieces.push(current);
    current = t1 < 1 ? [ax + dx * t1, ay + dy * t1, bx, by] : [];
  }
  if (current.length >= 4) pieces.push(current);
  if (!touched) return null;
  return pieces.filter((piece) => length(piece) >= ERASE_MIN_PIECE);
}
