import { describe, expect, it } from 'vitest';

import { eraseByCircle } from './erase';

describe('eraseByCircle', () => {
  const line = [0, 0, 100, 0];
  const cases: [string, number[], [number, number, number], number[][] | null][] = [
    ['a circle away from the line leaves it untouched', line, [50, 30, 10], null],
    ['a tangent circle does not cut', line, [50, 10, 10], null],
    [
      'a circle across the middle leaves two pieces',
      line,
      [50, 0, 10],
      [
        [0, 0, 40, 0],
        [60, 0, 100, 0],
      ],
    ],
    ['a circle over one end leaves the rest', line, [0, 0, 10], [[10, 0, 100, 0]]],
    ['a circle over all of it leaves nothing', line, [50, 0, 80], []],
    ['a piece shorter than one unit is dropped', [0, 0, 20, 0], [10.5, 0, 10], []],
    ['a lone point inside is erased', [5, 5], [5, 5, 1], []],
    ['a lone point outside is untouched', [5, 5], [50, 5, 1], null],
    ['no points are untouched', [], [0, 0, 10], null],
  ];

  it.each(cases)('%s', (_, points, [cx, cy, r], expected) => {
    const pieces = eraseByCircle(points, cx, cy, r);
    if (expected === null) expect(pieces).toBeNull();
    else expect(pieces?.map((p) => p.map((v) => Math.round(v * 1000) / 1000))).toEqual(expected);
  });

  it('keeps the points between the cuts of a polyline', () => {
    const zigzag = [0, 0, 10, 10, 20, 0, 30, 10, 40, 0];
    const pieces = eraseByCircle(zigzag, 20, 0, 3) ?? [];
    expect(pieces).toHaveLength(2);
    expect(pieces[0]?.slice(0, 4)).toEqual([0, 0, 10, 10]);
    expect(pieces[1]?.slice(-4)).toEqual([30, 10, 40, 0]);
  });
});
