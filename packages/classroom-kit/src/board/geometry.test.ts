import { describe, expect, it } from 'vitest';
import { bounds, hits, hitsEdge, overlap, rectOf, topAt } from './geometry';
import type { BObject, BProps } from './model';
import { newPage, ObjectType } from './model';

function obj(type: ObjectType, props: Partial<BProps>, id = 'o', zKey = 'a'): BObject {
  return { id, type, groupId: '', zKey, props: { points: [], ...props } };
}

const stroke = obj(ObjectType.STROKE, { size: 4, points: [0, 0, 100, 0] });
const highlight = obj(ObjectType.HIGHLIGHT, { size: 2, points: [0, 0, 100, 0] });
const dot = obj(ObjectType.STROKE, { size: 4, points: [50, 50] });
const triangle = obj(ObjectType.POLYGON, { size: 4, points: [0, 0, 100, 0, 50, 100] });
const rect = obj(ObjectType.RECT, { size: 4, box: { x: 0, y: 0, w: 100, h: 50 } });
// A quarter turn about the centre (50, 25) stands the box up: x 25..75, y −25..75.
const turned = obj(ObjectType.RECT, {
  size: 4,
  box: { x: 0, y: 0, w: 100, h: 50 },
  rotation: 9000,
});
const ellipse = obj(ObjectType.ELLIPSE, { size: 4, box: { x: 0, y: 0, w: 100, h: 50 } });
const text = obj(ObjectType.TEXT, { text: 'ab', fontSize: 10, points: [10, 10] });

describe('hits', () => {
  it.each([
    ['stroke on the line', stroke, 50, 0, true],
    // width/2 + tolerance = 2 + 6
    ['stroke at the edge of the tolerance', stroke, 50, 8, true],
    ['stroke just past the tolerance', stroke, 50, 8.01, false],
    ['stroke past its end', stroke, 109, 0, false],
    // a highlight is 18 wide whatever its size: 9 + 6
    ['highlight uses its fixed width', highlight, 50, 15, true],
    ['a single point measures to the point', dot, 53, 54, true],
    ['polygon inside, far from the edges', triangle, 50, 40, true],
    ['polygon on the closing edge', triangle, 25, 50, true],
    ['polygon outside', triangle, 5, 60, false],
    ['box inside its padded bounds', rect, 103, 52, true],
    ['box outside its padded bounds', rect, 105, 25, false],
    ['turned box covers its new extent', turned, 50, 70, true],
    ['turned box no longer covers its old corner', turned, 5, 5, false],
    ['text inside the estimated box', text, 20, 15, true],
    ['text past the estimated width', text, 30, 15, false],
  ])('%s', (_name, o, x, y, expected) => {
    expect(hits(o, x, y)).toBe(expected);
  });

  it('never hits unknown kinds', () => {
    expect(hits(obj(ObjectType.UNSPECIFIED, { points: [0, 0] }), 0, 0)).toBe(false);
  });
});

describe('hitsEdge', () => {
  it.each([
    ['rect outline', rect, 0, 25, true],
    ['rect centre is hollow', rect, 50, 25, false],
    ['rect just inside the outline band', rect, 9, 25, false],
    ['rect outside past the band', rect, -9, 25, false],
    ['ellipse outline at the end of the long axis', ellipse, 100, 25, true],
    ['ellipse centre is hollow', ellipse, 50, 25, false],
    ['ellipse outline at the end of the short axis', ellipse, 50, 0, true],
  ])('%s', (_name, o, x, y, expected) => {
    expect(hitsEdge(o, x, y)).toBe(expected);
  });

  it('has no answer for kinds without an outline', () => {
    expect(hitsEdge(stroke, 0, 0)).toBeNull();
  });
});

describe('bounds', () => {
  it.each([
    ['stroke padded by half its width and 2', stroke, { x: -4, y: -4, w: 108, h: 8 }],
    ['highlight padded by its fixed width', highlight, { x: -11, y: -11, w: 122, h: 22 }],
    ['box padded', rect, { x: -4, y: -4, w: 108, h: 58 }],
    ['no points', obj(ObjectType.STROKE, {}), { x: 0, y: 0, w: 0, h: 0 }],
    // two characters × 10 × 0.6 wide, one line of 12.5, plus 2 around
    ['text box', text, { x: 8, y: 8, w: 16, h: 16.5 }],
  ])('%s', (_name, o, expected) => {
    const b = bounds(o);
    expect(b.x).toBeCloseTo(expected.x, 9);
    expect(b.y).toBeCloseTo(expected.y, 9);
    expect(b.w).toBeCloseTo(expected.w, 9);
    expect(b.h).toBeCloseTo(expected.h, 9);
  });

  it('of a turned box is the padded extent of its frame', () => {
    const b = bounds(turned);
    expect([b.x, b.y, b.w, b.h].map((v) => Math.round(v * 1e6) / 1e6)).toEqual([21, -29, 58, 108]);
  });
});

describe('rects', () => {
  it.each([
    [rectOf(10, 10, 0, 0), { x: 0, y: 0, w: 10, h: 10 }, true],
    [rectOf(0, 0, 10, 10), { x: 10, y: 10, w: 5, h: 5 }, true],
    [rectOf(0, 0, 10, 10), { x: 10.5, y: 0, w: 5, h: 5 }, false],
  ])('overlap of %o and %o is %s (touching edges overlap)', (a, b, expected) => {
    expect(overlap(a, b)).toBe(expected);
  });
});

describe('topAt', () => {
  it('finds the topmost hit, with ties in key broken by id', () => {
    const page = newPage();
    for (const o of [
      { ...rect, id: 'b', zKey: 'k' },
      { ...rect, id: 'a', zKey: 'k' },
      { ...rect, id: 'z', zKey: 'j' },
    ]) {
      page.objects.set(o.id, o);
    }
    expect(topAt(page, 50, 25)).toBe('b');
    expect(topAt(page, 500, 500)).toBeNull();
  });
});
