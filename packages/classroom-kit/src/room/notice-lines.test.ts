import { describe, expect, it } from 'vitest';
import { endedLine, type EndedLineInputs } from './notice-lines';

const base: EndedLineInputs = { ageBandKnown: false, nextKnownNone: false, endTime: '10:30' };

describe('endedLine', () => {
  it.each<[string, Partial<EndedLineInputs>, ReturnType<typeof endedLine>]>([
    [
      'the next class wins over everything',
      { nextWhen: 'Thứ Ba 16/12 · 08:00', nextLine: 'x', ageBandKnown: true },
      { key: 'starNextSession', next: 'Thứ Ba 16/12 · 08:00' },
    ],
    ['a next class known to be none: no line at all', { nextWhen: null, nextLine: 'x' }, null],
    [
      'then the room’s own line',
      { nextLine: 'Hẹn gặp lại' },
      { key: 'given', text: 'Hẹn gặp lại' },
    ],
    ['a known band with no next class: nothing', { ageBandKnown: true, nextKnownNone: true }, null],
    [
      'a known band, next unknown: the thank-you line',
      { ageBandKnown: true },
      { key: 'endedTextHs', time: '10:30' },
    ],
    ['nothing known: the thank-you line', {}, { key: 'endedTextHs', time: '10:30' }],
  ])('%s', (_case, inputs, line) => {
    expect(endedLine({ ...base, ...inputs })).toEqual(line);
  });
});
