// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import '../../i18n';
import { NoticeView, type NoticeProps } from './NoticeView';

const common = {
  subject: 'Toán',
  className: '4A',
  onHome: () => undefined,
  noHome: false,
  ageBand: null,
} as const;

afterEach(cleanup);

describe('the notice pages', () => {
  it.each<[string, NoticeProps, string[], string[]]>([
    [
      'ended, nothing known yet',
      { ...common, kind: 'ended', endTime: '08:45', nextKnownNone: false, lostOffline: false },
      [
        'Buổi học đã xong — hẹn gặp lại bạn!',
        'Toán · 4A kết thúc lúc 08:45. Cảm ơn bạn đã học cùng cả lớp.',
        'Về Lớp của tôi',
      ],
      [],
    ],
    [
      'ended for the little ones, with the next class and lost strokes',
      {
        ...common,
        ageBand: 'LITTLE',
        kind: 'ended',
        endTime: '08:45',
        nextWhen: 'Thứ Ba 16/12 · 08:00',
        nextKnownNone: false,
        lostOffline: true,
      },
      [
        'Buổi học xong rồi! Hẹn gặp lại nhé',
        'Buổi tiếp theo: Thứ Ba 16/12 · 08:00',
        'Buổi học đã kết thúc. Nét vẽ lúc mất mạng chưa kịp gửi.',
      ],
      ['Toán · 4A kết thúc lúc 08:45. Cảm ơn bạn đã học cùng cả lớp.'],
    ],
    [
      'switched, with the device',
      { ...common, kind: 'switched', deviceLabel: 'Máy tính bảng', otherTab: false },
      [
        'Bạn đã chuyển sang máy khác',
        'Bạn đang học trên Máy tính bảng. Muốn học trên máy này, bấm Vào lớp ở Lớp của tôi.',
      ],
      [],
    ],
    [
      'switched in a link session, no label',
      { ...common, noHome: true, kind: 'switched', deviceLabel: null, otherTab: false },
      ['Bạn đang học trên một máy khác. Muốn học trên máy này, mở lại liên kết của bạn.'],
      ['Về Lớp của tôi'],
    ],
    [
      'removed, waiting',
      {
        ...common,
        kind: 'removed',
        removed: { readmitted: false, offline: true, expired: false },
        onRejoin: vi.fn(),
        rejoining: false,
      },
      [
        'Giáo viên đã mời bạn ra khỏi buổi học này',
        'Bạn có thể vào lại khi giáo viên cho phép.',
        'Mất kết nối — ứng dụng tự nối lại',
      ],
      ['Vào lại'],
    ],
    [
      'removed, readmitted (grades 1–2)',
      {
        ...common,
        level: 'G1_2',
        kind: 'removed',
        removed: { readmitted: true, offline: false, expired: false },
        onRejoin: vi.fn(),
        rejoining: false,
      },
      ['Giáo viên cho bạn vào lại rồi', 'Vào lại'],
      [],
    ],
    [
      'removed, readmission expired',
      {
        ...common,
        kind: 'removed',
        removed: { readmitted: true, offline: false, expired: true },
        onRejoin: vi.fn(),
        rejoining: false,
      },
      ['Hết lượt vào lại, chờ giáo viên cho vào lại nhé'],
      ['Vào lại'],
    ],
  ])('%s', (_case, props, shown, absent) => {
    render(<NoticeView {...props} />);
    for (const text of shown) expect(screen.getByText(text)).toBeTruthy();
    for (const text of absent) expect(screen.queryByText(text)).toBeNull();
  });

  it('asks to come back once from the lost page, however often it is pressed', () => {
    const onRejoin = vi.fn();
    const { rerender } = render(
      <NoticeView {...common} kind="lost" onRejoin={onRejoin} rejoining={false} />,
    );
    expect(screen.getByText('Mất kết nối quá lâu')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Vào lớp' }));
    rerender(<NoticeView {...common} kind="lost" onRejoin={onRejoin} rejoining />);
    fireEvent.click(screen.getByRole('button', { name: 'Đang vào lớp…' }));
    expect(onRejoin).toHaveBeenCalledTimes(1);
    expect(screen.getByText('Đang chờ giáo viên đồng ý…')).toBeTruthy();
  });
});
