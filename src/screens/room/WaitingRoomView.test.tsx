// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import '../../i18n';
import { WaitingRoomView, type WaitingRoomProps } from './WaitingRoomView';

const props: WaitingRoomProps = {
  header: {
    subject: 'Toán',
    className: '4A',
    teacherCall: 'Cô Phạm Thị Lan',
    timeRange: '08:00–08:45',
    startsAt: 2_000,
    startTime: '08:00',
  },
  phase: 'waiting',
  teacherPresent: true,
  teacherAway: false,
  otherDevice: false,
  offline: false,
  error: false,
  onRetry: () => undefined,
  onLeave: () => Promise.resolve(),
  ageBand: 'KID',
  preview: null,
  now: 1_000,
};

afterEach(cleanup);

describe('the waiting room', () => {
  it.each<[string, Partial<WaitingRoomProps>, string[]]>([
    [
      'teacher present',
      {},
      [
        'Chờ giáo viên cho vào lớp',
        'Giáo viên đã thấy bạn đang chờ.',
        'Đang ở phòng chờ',
        'Lớp bắt đầu 08:00',
      ],
    ],
    [
      'class already running',
      { now: 3_000, otherDevice: true },
      ['Giáo viên sẽ duyệt cho bạn học trên máy này.', 'Xin vào từ máy khác', 'Lớp đang học'],
    ],
    ['admitted', { phase: 'admitted' }, ['Đang vào lớp…']],
    ['offline', { offline: true }, ['Mất kết nối — bạn vẫn giữ chỗ trong hàng chờ.']],
    [
      'locked, grades 1–2',
      { locked: { unlocked: null, onAskAgain: vi.fn() }, level: 'G1_2' },
      ['Lớp đang khoá', 'Giáo viên mở khoá là bạn vào được ngay', 'Xin vào lớp'],
    ],
  ])('%s', (_case, changes, texts) => {
    render(<WaitingRoomView {...props} {...changes} />);
    for (const text of texts) expect(screen.getByText(text)).toBeTruthy();
  });

  it('asks before leaving, and cannot be left while being admitted', async () => {
    const onLeave = vi.fn(() => Promise.resolve());
    render(<WaitingRoomView {...props} onLeave={onLeave} />);
    fireEvent.click(screen.getByRole('button', { name: 'Rời phòng chờ' }));
    expect(screen.getByRole('alertdialog').textContent).toContain('Rời phòng chờ?');
    fireEvent.click(screen.getByRole('button', { name: 'Ở lại chờ' }));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Rời phòng chờ' }));
    await act(async () => {
      fireEvent.click(screen.getAllByRole('button', { name: 'Rời phòng chờ' }).at(-1)!);
      await Promise.resolve();
    });
    expect(onLeave).toHaveBeenCalledTimes(1);
    cleanup();
    render(<WaitingRoomView {...props} phase="admitted" />);
    expect(screen.getByRole('button', { name: 'Rời phòng chờ' }).hasAttribute('disabled')).toBe(
      true,
    );
  });

  it('in the locked form asks only when pressed and says when the room is still locked', async () => {
    const onAskAgain = vi.fn(() => Promise.resolve('LOCKED' as const));
    const { rerender } = render(
      <WaitingRoomView {...props} locked={{ unlocked: null, onAskAgain }} />,
    );
    expect(onAskAgain).not.toHaveBeenCalled();
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Xin vào lớp' }));
      await Promise.resolve();
    });
    expect(onAskAgain).toHaveBeenCalledTimes(1);
    expect(screen.getByText('Lớp vẫn đang khoá')).toBeTruthy();

    // Known to be still locked: nothing the student can do.
    rerender(<WaitingRoomView {...props} locked={{ unlocked: false, onAskAgain }} />);
    expect(screen.queryByRole('button', { name: 'Xin vào lớp' })).toBeNull();
    // Unlocked: the title changes and the button becomes primary, but nothing is sent by itself.
    rerender(<WaitingRoomView {...props} locked={{ unlocked: true, onAskAgain }} />);
    expect(screen.getByText('Giáo viên đã mở khoá lớp')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Xin vào lớp' }).className).toContain('primary');
    expect(onAskAgain).toHaveBeenCalledTimes(1);
  });
});
