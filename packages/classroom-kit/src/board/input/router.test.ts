import { describe, expect, it } from 'vitest';

import { pressureScale } from '../engine/ink';
import { ignorePointer } from './router';

describe('which pointers draw', () => {
  const cases: [string, { pointerType: string; width: number }, number, boolean][] = [
    ['a mouse always', { pointerType: 'mouse', width: 1 }, 0, false],
    ['a pen always', { pointerType: 'pen', width: 1 }, 0, false],
    ['a fingertip long after the pen', { pointerType: 'touch', width: 20 }, 5_000, false],
    ['a palm wider than 60 px', { pointerType: 'touch', width: 61 }, 5_000, true],
    ['a finger within 1.5 s of the pen', { pointerType: 'touch', width: 20 }, 1_499, true],
    ['a finger just after the grace', { pointerType: 'touch', width: 20 }, 1_500, false],
  ];
  it.each(cases)('%s', (_, pointer, sincePen, ignored) => {
    expect(ignorePointer(pointer, 10_000, 10_000 + sincePen)).toBe(ignored);
  });
});

describe('pen pressure', () => {
  const cases: [number | undefined, boolean, number][] = [
    [undefined, true, 1],
    [0, true, 1],
    [0.5, true, 1],
    [1, true, 1.3],
    [0.1, true, 0.76],
    [1, false, 1],
  ];
  it.each(cases)('pressure %s (pen %s) scales by %s', (pressure, pen, scale) => {
    expect(pressureScale(pressure, pen)).toBeCloseTo(scale, 6);
  });
});
