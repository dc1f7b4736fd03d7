import { describe, expect, it } from 'vitest';
import { deviceRows, type OtherDevice } from './devices';

const now = Date.parse('2026-09-30T05:00:00Z'); // 12:00 at the school
/** A version-7 id whose first 48 bits carry the given creation time. */
const v7 = (createdAt: string) => {
  const ms = Date.parse(createdAt).toString(16).padStart(12, '0');
  return `${ms.slice(0, 8)}-${ms.slice(8)}-7000-8000-000000000000`;
};
const EARLY = '2026-09-29T01:00:05Z';
const LATE = '2026-09-30T01:00:00Z';

const device = (fields: Partial<OtherDevice>): OtherDevice => ({
  id: 'id',
  label: 'Chrome trên Windows',
  platform: 'WINDOWS',
  lastSeenAt: '2026-09-30T02:00:00Z',
  ...fields,
});

describe('deviceRows', () => {
  it('numbers devices of one label by ascending id, keeping the server order', () => {
    const rows = deviceRows(
      [
        device({ id: v7(LATE), lastSeenAt: '2026-09-30T02:00:10Z' }),
        device({ id: 'tablet', label: 'iPad', platform: 'IPADOS' }),
        device({ id: v7(EARLY), lastSeenAt: '2026-09-30T02:00:40Z' }),
      ],
      now,
    );
    expect(rows).toEqual([
      {
        id: v7(LATE),
        title: 'Chrome trên Windows · máy 2',
        icon: 'desktop',
        lastUsed: '09:00:10 hôm nay',
        createdAt: '08:00:00 hôm nay',
      },
      { id: 'tablet', title: 'iPad', icon: 'tablet', lastUsed: '09:00 hôm nay', createdAt: null },
      {
        id: v7(EARLY),
        title: 'Chrome trên Windows · máy 1',
        icon: 'desktop',
        lastUsed: '09:00:40 hôm nay',
        createdAt: '08:00:05 hôm qua',
      },
    ]);
  });

  it('shows seconds only where two devices of one label would read the same', () => {
    const rows = deviceRows(
      [
        device({ id: 'a', lastSeenAt: '2026-09-30T02:00:00Z' }),
        device({ id: 'b', lastSeenAt: '2026-09-30T03:00:00Z' }),
      ],
      now,
    );
    expect(rows.map((row) => [row.lastUsed, row.createdAt])).toEqual([
      ['09:00 hôm nay', null],
      ['10:00 hôm nay', null],
    ]);
  });
});
