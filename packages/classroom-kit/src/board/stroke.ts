// Long strokes travel as pieces of one group, each small enough for one operation.
import { STROKE_PIECE_MAX } from './constants';

/**
 * Cuts flat points into pieces of at most `maxPoints` points; consecutive pieces share their
 * joining point so the drawn line has no gap. No points give no pieces; a limit below two points
 * counts as two, the least that still advances.
 */
export function cutStroke(points: readonly number[], maxPoints = STROKE_PIECE_MAX): number[][] {
  const count = Math.floor(points.length / 2);
  const step = Math.max(Math.floor(maxPoints), 2);
  const pieces: number[][] = [];
  if (count === 0) return pieces;
  let start = 0;
  do {
    const end = Math.min(count, start + step);
    pieces.push(points.slice(2 * start, 2 * end));
    start = end - 1;
  } while (start + 1 < count);
  return pieces;
}
