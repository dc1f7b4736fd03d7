import { describe, expect, it } from 'vitest';
import { TEXT_MAX, TEXT_OP_BYTES } from './constants';
import { encodedPropsSize, fitText, propsTooLarge } from './fit';
import { lineBaselines, textLines } from './layout';
import type { BProps, BRun } from './model';
import type { Perm, StudentMode } from './model';
import { liveLock, newPage, shownStudentMode, studentMode } from './model';
import { fromProtoProps, toProtoProps } from './props';
import { runsOf, styleAt, withRuns } from './runs';

const ink = ['black', 'red'] as const;

/** A box of TEXT_MAX characters whose style changes every `every` characters. */
function manyStyles(every: number, formula = false): BProps {
  const runs: BRun[] = [];
  for (let at = 0, i = 0; at < TEXT_MAX; at += every, i++) {
    runs.push({
      text: 'x'.repeat(every),
      color: ink[i % 2] ?? 'black',
      fontSize: 30,
      bold: false,
      italic: false,
    });
  }
  if (formula) runs[0] = { ...(runs[0] as BRun), math: 'x^2' };
  return withRuns({ points: [0, 0] }, runs);
}

describe('fitText', () => {
  it('commits a box too large for one operation as one style', () => {
    const big = manyStyles(1);
    expect(encodedPropsSize(big)).toBeGreaterThan(TEXT_OP_BYTES);
    const fitted = fitText(big);
    expect(fitted.runs).toBeUndefined();
    expect(fitted.text).toBe(big.text);
    expect(fitted.color).toBe('black');
    expect(propsTooLarge(big)).toBe(false);
  });

  it('leaves a box that fits unchanged', () => {
    const small = manyStyles(100);
    expect(fitText(small)).toBe(small);
  });

  it('never downgrades a box with a formula; the caller refuses it instead', () => {
    const big = manyStyles(1, true);
    expect(fitText(big)).toBe(big);
    expect(propsTooLarge(big)).toBe(true);
  });
});

describe('props on the wire', () => {
  it.each<[string, BProps, BProps]>([
    [
      'false flags are not kept in memory',
      { points: [], trace: false, dashed: false, bold: false },
      { points: [] },
    ],
    ['locked false is kept', { points: [], locked: false }, { points: [], locked: false }],
    ['zero rotation is kept', { points: [], rotation: 0 }, { points: [], rotation: 0 }],
    [
      'a lone plain run reads as one style',
      {
        points: [],
        text: 'a',
        runs: [{ text: 'a', color: 'red', fontSize: 30, bold: false, italic: false }],
      },
      { points: [], text: 'a' },
    ],
    ['sizes read as at least 1', { points: [], size: 0 }, { points: [], size: 1 }],
  ])('%s', (_name, props, expected) => {
    expect(fromProtoProps(toProtoProps(props))).toEqual(expected);
  });
});

describe('text layout', () => {
  const twoSizes: BProps = withRuns({ points: [0, 0] }, [
    { text: 'big\n', color: 'black', fontSize: 40, bold: false, italic: false },
    { text: 'small', color: 'black', fontSize: 20, bold: false, italic: false },
  ]);

  it('sizes a line by every run touching it, the break of a run included, never below the base', () => {
    expect(textLines(twoSizes, null).map((l) => l.size)).toEqual([40, 40]);
  });

  it('places single-style baselines at 0.829 of the size plus whole lines', () => {
    const lines = textLines({ points: [0, 0], text: 'a\nb\nc', fontSize: 20 }, null);
    const baselines = lineBaselines(lines, 20);
    expect(baselines).toHaveLength(3);
    [16.58, 41.58, 66.58].forEach((expected, i) => expect(baselines[i]).toBeCloseTo(expected, 9));
  });

  it('reads the style of a position, past the end from the last run', () => {
    const runs = runsOf(twoSizes);
    expect(styleAt(runs, 3)?.fontSize).toBe(40);
    expect(styleAt(runs, 4)?.fontSize).toBe(20);
    expect(styleAt(runs, 99)?.fontSize).toBe(20);
    expect(styleAt([], 0)).toBeNull();
  });
});

describe('liveLock', () => {
  const page = newPage();
  page.locks.set('t', 'u1');
  page.lockAt.set('t', 1000);
  page.locks.set('old', 'u2');

  it.each([
    ['t', 60_999, 'u1'],
    ['t', 61_000, null],
    ['old', 1e12, 'u2'],
    ['none', 0, null],
  ])('lock of %s at %d', (id, now, expected) => {
    expect(liveLock(page, id, now)).toBe(expected);
  });
});

describe('student modes', () => {
  const perm: Perm = { writers: ['a', 'b', 'b'], auto: false, stage: 's', version: 1 };

  it.each<[string, number | null, StudentMode]>([
    ['s', null, 'onboard'],
    ['c', 3, 'readonly'],
    // repeated writers count once: two distinct writers do not fill three seats
    ['a', 3, 'granted'],
    ['a', 2, 'all'],
    ['a', null, 'granted'],
    ['a', 0, 'granted'],
  ])('%s with a class of %s', (uid, size, expected) => {
    expect(studentMode(perm, uid, size)).toBe(expected);
  });

  it.each<[StudentMode, boolean, StudentMode]>([
    ['granted', false, 'readonly'],
    ['all', false, 'readonly'],
    ['onboard', false, 'onboard'],
    ['granted', true, 'granted'],
  ])('%s shown without real write access (%s)', (mode, canWrite, expected) => {
    expect(shownStudentMode({ canWrite, studentMode: mode })).toBe(expected);
  });
});
