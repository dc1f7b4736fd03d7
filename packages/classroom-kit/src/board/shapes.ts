// Shapes of the shape tool. A polygon is stored only as its vertex list: receivers never
// regenerate it, so these rules matter only to the client drawing it.
import { SIDES_DEFAULT, SIDES_MAX, SIDES_MIN, STAR_INNER } from './constants';
import type { Rect } from './model';
import { ObjectType } from './model';

/** Menu order. */
export const SHAPES = [
  'triangle',
  'right_triangle',
  'square',
  'rect',
  'parallelogram',
  'diamond',
  'trapezoid',
  'circle',
  'ellipse',
  'regular_polygon',
  'line',
  'arrow',
  'star',
] as const;
export type Shape = (typeof SHAPES)[number];

export const POLYGONS = [
  'triangle',
  'right_triangle',
  'square',
  'parallelogram',
  'diamond',
  'trapezoid',
  'regular_polygon',
  'star',
] as const satisfies readonly Shape[];
export type PolygonShape = (typeof POLYGONS)[number];

/** Always drawn in a square frame whatever the drag. */
export const EVEN_SHAPES: readonly Shape[] = ['square', 'circle', 'regular_polygon'];

export const SHAPE_TYPE: Readonly<Record<Shape, ObjectType>> = {
  triangle: ObjectType.POLYGON,
  right_triangle: ObjectType.POLYGON,
  square: ObjectType.POLYGON,
  rect: ObjectType.RECT,
  parallelogram: ObjectType.POLYGON,
  diamond: ObjectType.POLYGON,
  trapezoid: ObjectType.POLYGON,
  circle: ObjectType.ELLIPSE,
  ellipse: ObjectType.ELLIPSE,
  regular_polygon: ObjectType.POLYGON,
  line: ObjectType.LINE,
  arrow: ObjectType.ARROW,
  star: ObjectType.POLYGON,
};

/** Sides of a regular polygon: rounded and clamped; non-finite → the default. */
export function clampSides(n: number): number {
  if (!Number.isFinite(n)) return SIDES_DEFAULT;
  return Math.min(SIDES_MAX, Math.max(SIDES_MIN, Math.round(n)));
}

/** Ten points alternating outer and inner radius from straight up, stretched onto [0,1]². */
function starUnit(): number[] {
  const raw: [number, number][] = [];
  for (let k = 0; k < 10; k++) {
    const angle = ((-90 + 36 * k) * Math.PI) / 180;
    const r = k % 2 === 0 ? 1 : STAR_INNER;
    raw.push([r * Math.cos(angle), r * Math.sin(angle)]);
  }
  const xs = raw.map(([x]) => x);
  const ys = raw.map(([, y]) => y);
  const [x0, x1, y0, y1] = [Math.min(...xs), Math.max(...xs), Math.min(...ys), Math.max(...ys)];
  return raw.flatMap(([x, y]) => [(x - x0) / (x1 - x0), (y - y0) / (y1 - y0)]);
}

/** Vertices in the unit frame (u, v in [0, 1], v down), flat. */
export const POLYGON_UNIT: Readonly<Record<Exclude<PolygonShape, 'regular_polygon'>, number[]>> = {
  triangle: [0.5, 0, 1, 1, 0, 1],
  right_triangle: [0, 0, 1, 1, 0, 1],
  square: [0, 0, 1, 0, 1, 1, 0, 1],
  parallelogram: [0.25, 0, 1, 0, 0.75, 1, 0, 1],
  diamond: [0.5, 0, 1, 0.5, 0.5, 1, 0, 0.5],
  trapezoid: [0.25, 0, 0.75, 0, 1, 1, 0, 1],
  star: starUnit(),
};

/** A truly regular polygon on the largest circle inside the rect, first vertex straight up. */
export function regularPolygonOf(rect: Rect, sides: number): number[] {
  const n = clampSides(sides);
  const radius = Math.min(rect.w, rect.h) / 2;
  const cx = rect.x + rect.w / 2;
  const cy = rect.y + rect.h / 2;
  const points: number[] = [];
  for (let k = 0; k < n; k++) {
    const angle = -Math.PI / 2 + (2 * Math.PI * k) / n;
    points.push(cx + radius * Math.cos(angle), cy + radius * Math.sin(angle));
  }
  return points;
}

export function polygonOf(kind: PolygonShape, rect: Rect, sides = SIDES_DEFAULT): number[] {
  if (kind === 'regular_polygon') return regularPolygonOf(rect, sides);
  return POLYGON_UNIT[kind].map((v, i) =>
    i % 2 === 0 ? rect.x + v * rect.w : rect.y + v * rect.h,
  );
}
