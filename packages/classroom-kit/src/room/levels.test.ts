import { describe, expect, it } from 'vitest';
import type { UiLevel } from '../i18n/room';
import { copyLevelOf, groupTierOf, type GroupTier } from './levels';

describe('groupTierOf', () => {
  it.each<[number | null, number | null, GroupTier]>([
    [null, null, 'UPPER'],
    [0, null, 'UPPER'],
    [1, null, 'EARLY'],
    [2, 9, 'EARLY'],
    [3, null, 'MIDDLE'],
    [5, null, 'MIDDLE'],
    [6, null, 'UPPER'],
    [null, 2, 'EARLY'],
    [0, 4, 'MIDDLE'],
  ])('grade %s, hint %s → %s', (grade, hint, tier) => {
    expect(groupTierOf(grade, hint)).toBe(tier);
  });
});

describe('copyLevelOf', () => {
  it.each<[string, UiLevel | null, number | null, number | null, UiLevel]>([
    ['grade 1 keeps the youngest wording', 'G1_2', 1, null, 'G1_2'],
    ['grade 4 with a young board reads like grade 3–5', 'G1_2', 4, null, 'G3_5'],
    ['a grade guessed from the subject counts', 'G1_2', null, 7, 'G3_5'],
    ['no grade: the server’s level', 'G1_2', null, null, 'G1_2'],
    ['other levels pass', 'G6_12', 1, null, 'G6_12'],
    ['no level: the middle wording', null, 2, null, 'G3_5'],
  ])('%s', (_case, level, grade, hint, expected) => {
    expect(copyLevelOf(level, grade, hint)).toBe(expected);
  });
});
