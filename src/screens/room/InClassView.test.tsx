// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import '../../i18n';
import { InClassView, type InClassProps } from './InClassView';

const teacher = {
  identity: 'acc-lan',
  name: 'Cô Phạm Thị Lan',
  micOn: true,
  camOn: true,
  speaking: true,
  quality: 3 as const,
};
const props: InClassProps = {
  header: {
    subject: 'Toán',
    className: '4A',
    teacherCall: 'Cô Phạm Thị Lan',
    timeRange: '08:00–08:45',
    startsAt: 0,
    startTime: '08:00',
  },
  signal: 3,
  teacher,
  teacherName: 'Cô Phạm Thị Lan',
  classmates: [{ ...teacher, identity: 'acc-binh', name: 'Trần Văn Bình', speaking: false }],
  self: <p>own tile</p>,
  micOn: false,
  camOn: true,
  onMic: () => undefined,
  onCam: () => undefined,
  onLeave: () => Promise.resolve(),
  band: null,
  toast: null,
};

afterEach(cleanup);

describe('the in-class frame', () => {
  it('puts the teacher on the stage and classmates in the camera column, speaking marked', () => {
    const { container } = render(<InClassView {...props} />);
    const main = container.querySelector('.class-stage__main');
    expect(main?.querySelector('[data-identity="acc-lan"]')?.getAttribute('data-speaking')).toBe(
      'true',
    );
    const column = container.querySelector('.class-stage__column');
    expect(column?.textContent).toContain('own tile');
    expect(column?.querySelector('[data-identity="acc-binh"]')?.textContent).toContain(
      'Trần Văn Bình',
    );
  });

  it('shows a board view in place of the stage when one is given', () => {
    const { container } = render(<InClassView {...props} boardView={<p>the board</p>} />);
    expect(container.querySelector('[data-view="stage"]')).toBeNull();
    expect(screen.getByText('the board')).toBeTruthy();
  });

  it.each<[InClassProps['band'], string]>([
    ['down', 'Đường truyền hình và tiếng đang gián đoạn'],
    ['flaky', 'Mất kết nối — đang nối lại. Câu trả lời của bạn vẫn được giữ.'],
  ])('says what the media connection is doing (%s)', (band, text) => {
    render(<InClassView {...props} band={band} />);
    expect(screen.getByRole('status').textContent).toContain(text);
  });

  it('the dock toggles and asks before leaving; staying leaves nothing behind', () => {
    const onMic = vi.fn();
    const onLeave = vi.fn(() => Promise.resolve());
    render(<InClassView {...props} onMic={onMic} onLeave={onLeave} />);
    const mic = screen.getByRole('button', { name: 'Mic' });
    expect(mic.getAttribute('aria-pressed')).toBe('false');
    fireEvent.click(mic);
    expect(onMic).toHaveBeenCalledTimes(1);

    fireEvent.click(screen.getByRole('button', { name: 'Rời lớp' }));
    const dialog = screen.getByRole('alertdialog');
    expect(dialog.textContent).toContain(
      'Nếu rời bây giờ, lúc quay lại bạn sẽ phải chờ giáo viên cho vào lại.',
    );
    fireEvent.click(screen.getByRole('button', { name: 'Ở lại lớp' }));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(onLeave).not.toHaveBeenCalled();

    fireEvent.click(screen.getByRole('button', { name: 'Rời lớp' }));
    const confirm = screen.getAllByRole('button', { name: 'Rời lớp' })[1];
    if (confirm) fireEvent.click(confirm);
    expect(onLeave).toHaveBeenCalledTimes(1);
  });

  it.each<[string, Partial<InClassProps>, string | null, boolean]>([
    ['on the stage: a cover', {}, 'Mất kết nối', true],
    ['on a board: a band', { boardView: <p>board</p> }, 'Mất kết nối', false],
    [
      'on a board whose pill says offline: nothing',
      { boardView: <p>b</p>, pillOffline: true },
      null,
      false,
    ],
  ])('a flaky connection %s', (_name, extra, text, cover) => {
    const { container } = render(<InClassView {...props} band="flaky" {...extra} />);
    expect(screen.queryByRole('status')?.textContent ?? null).toSatisfy((shown: string | null) =>
      text === null ? shown === null : shown?.includes(text) === true,
    );
    expect(container.querySelector('.class-overlay') !== null).toBe(cover);
  });

  it.each<[InClassProps['workNote'], string | null]>([
    [null, null],
    ['saved', 'Bài của bạn đã được lưu — xem lại ở Bài đã lưu.'],
    ['local', 'Bài của bạn đang lưu trên máy này — có mạng sẽ tự gửi lên, rồi hiện ở Bài đã lưu.'],
  ])('the leave dialog speaks of the own work (%s)', (workNote, text) => {
    render(<InClassView {...props} workNote={workNote} />);
    fireEvent.click(screen.getByRole('button', { name: 'Rời lớp' }));
    const lines = [...screen.getByRole('alertdialog').querySelectorAll('p')].map(
      (p) => p.textContent,
    );
    expect(lines.slice(1)).toEqual(text ? [text] : []);
  });

  it('Ctrl+Shift+M and Ctrl+Shift+O work the dock, not on repeat nor under the dialog', () => {
    const onMic = vi.fn();
    const onCam = vi.fn();
    render(<InClassView {...props} onMic={onMic} onCam={onCam} />);
    const press = (key: string, more: KeyboardEventInit = {}) =>
      fireEvent.keyDown(window, { key, ctrlKey: true, shiftKey: true, ...more });
    press('M');
    press('O');
    press('M', { repeat: true });
    press('M', { shiftKey: false });
    fireEvent.click(screen.getByRole('button', { name: 'Rời lớp' }));
    press('M');
    expect([onMic.mock.calls.length, onCam.mock.calls.length]).toEqual([1, 1]);
  });
});
