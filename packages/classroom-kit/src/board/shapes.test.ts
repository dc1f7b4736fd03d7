import { describe, expect, it } from 'vitest';
import { clampSides, polygonOf, POLYGON_UNIT, regularPolygonOf } from './shapes';

describe('shapes', () => {
  it.each([
    [4, 5],
    [5.4, 5],
    [6.5, 7],
    [13, 12],
    [Number.NaN, 6],
    [Number.POSITIVE_INFINITY, 6],
  ])('clampSides(%d) = %d', (n, expected) => {
    expect(clampSides(n)).toBe(expected);
  });

  it('stretches the star onto the whole unit frame', () => {
    const us = POLYGON_UNIT.star.filter((_, i) => i % 2 === 0);
    const vs = POLYGON_UNIT.star.filter((_, i) => i % 2 === 1);
    expect([Math.min(...us), Math.max(...us), Math.min(...vs), Math.max(...vs)]).toEqual([
      0, 1, 0, 1,
    ]);
    // the first point is the top tip, centred
    expect(POLYGON_UNIT.star[0]).toBeCloseTo(0.5, 12);
    expect(POLYGON_UNIT.star[1]).toBe(0);
  });

  it('maps unit vertices onto the rect', () => {
    expect(polygonOf('triangle', { x: 10, y: 20, w: 100, h: 50 })).toEqual([
      60, 20, 110, 70, 10, 70,
    ]);
  });

  it('keeps a regular polygon regular in a wide rect, first vertex straight up', () => {
    const p = regularPolygonOf({ x: 0, y: 0, w: 200, h: 100 }, 6);
    expect(p).toHaveLength(12);
    expect(p[0]).toBeCloseTo(100, 9);
    expect(p[1]).toBeCloseTo(0, 9);
    for (let i = 0; i < p.length; i += 2) {
      expect(Math.hypot((p[i] ?? 0) - 100, (p[i + 1] ?? 0) - 50)).toBeCloseTo(50, 9);
    }
  });
});
