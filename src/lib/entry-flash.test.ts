import { describe, expect, it } from 'vitest';
import { i18n } from '../i18n';
import { entryFlash, type RoomEntryLike } from './entry-flash';

// 2026-09-29 10:00 at the school (UTC+7).
const NOW = Date.parse('2026-09-29T10:00:00+07:00');
const t = i18n.t.bind(i18n);

const entry = (fields: Partial<RoomEntryLike>): RoomEntryLike => ({
  state: 'NOT_YET',
  subjectName: 'Tiếng Anh',
  className: '3A',
  opensAt: null,
  next: null,
  ...fields,
});
const TOMORROW = {
  subjectName: 'Tiếng Anh',
  className: '3A',
  date: '2026-09-30',
  startsAt: '2026-09-30T12:00:00Z',
};

describe('entryFlash', () => {
  it.each([
    ['an open class', entry({ state: 'OPEN' }), null],
    ['a locked room', entry({ state: 'ROOM_LOCKED' }), null],
    ['a removal', entry({ state: 'REMOVED' }), null],
    [
      'a class not open yet, with its opening time at the school',
      entry({ opensAt: '2026-09-29T11:45:00Z' }),
      { kind: 'info', title: 'Tiếng Anh · 3A chưa tới giờ học — mở lúc 18:45' },
    ],
    [
      'a class not open yet without an opening time',
      entry({}),
      { kind: 'info', title: 'Tiếng Anh · 3A chưa tới giờ học — mở lúc ' },
    ],
    [
      'a class that ended, with the next one',
      entry({ state: 'ENDED', next: TOMORROW }),
      {
        kind: 'info',
        title: 'Buổi Tiếng Anh · 3A hôm nay đã kết thúc',
        text: 'Buổi tiếp theo: ngày mai (Thứ Tư 30/9) lúc 19:00 — Tiếng Anh · 3A',
      },
    ],
    [
      'a class that ended, with no next one',
      entry({ state: 'ENDED' }),
      { kind: 'info', title: 'Buổi Tiếng Anh · 3A hôm nay đã kết thúc' },
    ],
    [
      'no lesson today',
      entry({ state: 'NO_LESSON_TODAY', next: TOMORROW }),
      {
        kind: 'info',
        title: 'Hôm nay môn Tiếng Anh · 3A không có buổi học',
        text: 'Buổi tiếp theo: ngày mai (Thứ Tư 30/9) lúc 19:00 — Tiếng Anh · 3A',
      },
    ],
  ])('%s', (_, given, flash) => {
    expect(entryFlash(given, NOW, t)).toEqual(flash);
  });
});
