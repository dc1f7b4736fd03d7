// The version-1 pen: a filled outline whose radius follows the drawing speed and tapers at the
// ends, with full discs at sharp turns so that corners stay round.

export const PEN_MIN_R_PX = 0.875;
export const PEN_MIN_FRAC = 0.25;
export const PEN_FAST_PER_SIZE = 6;
export const PEN_THIN = 0.4;
export const PEN_EASE = 0.35;
export const PEN_TAPER = 6;
export const JOIN_LOOK = 16;

/** The smallest pen radius in canvas px for a size. */
export function penMinRadiusPx(size: number): number {
  return Math.max(PEN_MIN_R_PX, PEN_MIN_FRAC * size);
}

/** Radius per point (board units): slower drawing is wider; both ends taper. */
export function strokeRadii(points: readonly number[], size: number): number[] {
  const n = Math.floor(points.length / 2);
  const r = size / 2;
  const fast = Math.max(1, PEN_FAST_PER_SIZE * size);
  const radii: number[] = [];
  let p = 0.7;
  for (let i = 0; i < n; i += 1) {
    const d =
      i === 0
        ? 0
        : Math.hypot(
            (points[2 * i] ?? 0) - (points[2 * i - 2] ?? 0),
            (points[2 * i + 1] ?? 0) - (points[2 * i - 1] ?? 0),
          );
    const target = 1 - Math.min(1, d / fast);
    p += (target - p) * PEN_EASE;
    radii.push(r * (PEN_THIN + (1 - PEN_THIN) * p));
  }
  const t = Math.min(PEN_TAPER, Math.floor((n - 1) / 2));
  for (let i = 0; i < t; i += 1) {
    const f = 0.35 + (0.65 * (i + 1)) / (t + 1);
    radii[i] = (radii[i] ?? 0) * f;
    radii[n - 1 - i] = (radii[n - 1 - i] ?? 0) * f;
  }
  return radii;
}

function pt(points: readonly number[], i: number): [number, number] {
  return [points[2 * i] ?? 0, points[2 * i + 1] ?? 0];
}

/** A turn sharper than 120° at point i, judged on neighbours at least r away. */
export function sharpTurn(points: readonly number[], i: number, r: number): boolean {
  const n = Math.floor(points.length / 2);
  const [x, y] = pt(points, i);
  const far = (step: number): [number, number] | null => {
    for (let k = 1; k <= JOIN_LOOK; k += 1) {
      const j = i + step * k;
      if (j < 0 || j >= n) return null;
      const [px, py] = pt(points, j);
      if (Math.hypot(px - x, py - y) >= r) return [px - x, py - y];
    }
    return null;
  };
  const back = far(-1);
  const ahead = far(1);
  if (!back || !ahead) return false;
  // Incoming vector is -back.
  const dot = -back[0] * ahead[0] + -back[1] * ahead[1];
  const l1 = back[0] ** 2 + back[1] ** 2;
  const l2 = ahead[0] ** 2 + ahead[1] ** 2;
  return dot < 0 && dot * dot * 4 > l1 * l2;
}

/**
 * The outline of a pen stroke as a path in board units: along the left edge with curves through
 * the midpoints, round cap, back along the right edge, round cap; `minR` in board units.
 */
export function penOutline(points: readonly number[], radii: readonly number[], minR = 0): Path2D {
  const path = new Path2D();
  const n = Math.floor(points.length / 2);
  if (n === 0) return path;
  if (n === 1) {
    const [x, y] = pt(points, 0);
    path.arc(x, y, Math.max(radii[0] ?? 0, minR), 0, Math.PI * 2);
    return path;
  }
  const left: [number, number][] = [];
  const right: [number, number][] = [];
  for (let i = 0; i < n; i += 1) {
    const [ax, ay] = pt(points, Math.max(0, i - 1));
    const [bx, by] = pt(points, Math.min(n - 1, i + 1));
    const [x, y] = pt(points, i);
    const len = Math.hypot(bx - ax, by - ay) || 1;
    const nx = -(by - ay) / len;
    const ny = (bx - ax) / len;
    const r = radii[i] ?? 0;
    left.push([x + nx * r, y + ny * r]);
    right.push([x - nx * r, y - ny * r]);
  }
  const along = (edge: [number, number][], from: number, to: number, step: number) => {
    for (let i = from; i !== to; i += step) {
      const [x0, y0] = edge[i] ?? [0, 0];
      const [x1, y1] = edge[i + step] ?? [0, 0];
      path.quadraticCurveTo(x0, y0, (x0 + x1) / 2, (y0 + y1) / 2);
    }
    const [lx, ly] = edge[to] ?? [0, 0];
    path.lineTo(lx, ly);
  };
  const cap = (i: number, from: [number, number]) => {
    const [x, y] = pt(points, i);
    const r = radii[i] ?? 0;
    const start = Math.atan2(from[1] - y, from[0] - x);
    path.arc(x, y, r, start, start + Math.PI, true);
  };
  const [sx, sy] = left[0] ?? [0, 0];
  path.moveTo(sx, sy);
  along(left, 0, n - 1, 1);
  cap(n - 1, left[n - 1] ?? [0, 0]);
  along(right, n - 1, 0, -1);
  cap(0, right[0] ?? [0, 0]);
  path.closePath();
  for (let i = 1; i < n - 1; i += 1) {
    const r = radii[i] ?? 0;
    if (!sharpTurn(points, i, r)) continue;
    const [x, y] = pt(points, i);
    path.moveTo(x + r, y);
    path.arc(x, y, r, 0, Math.PI * 2);
  }
  return path;
}
