// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import '../../i18n';
import type { WorkSyncView } from '../../app/room/views';
import { BoardView, SavePill } from './BoardViews';

afterEach(cleanup);

describe('the save pill', () => {
  it.each<[WorkSyncView['pill'], boolean, string | null]>([
    ['saved', true, 'Đã lưu'],
    ['saved', false, null],
    ['sending', false, 'Đang gửi bài lên…'],
    ['offline', false, 'Mất kết nối · bài lưu trên máy'],
    ['failed', true, 'Chưa gửi được — bài vẫn trên máyThử lại'],
    [null, true, null],
  ])('%s, on the work view %s', (pill, inWork, text) => {
    const { container } = render(
      <SavePill sync={{ pill, banner: null }} inWork={inWork} onRetry={() => undefined} />,
    );
    expect(container.textContent || null).toBe(text);
  });

  it('retries the connection from the failed pill', () => {
    const onRetry = vi.fn();
    render(<SavePill sync={{ pill: 'failed', banner: null }} inWork onRetry={onRetry} />);
    fireEvent.click(screen.getByRole('button', { name: 'Thử lại' }));
    expect(onRetry).toHaveBeenCalledTimes(1);
  });
});

describe('the work view while the work is being made', () => {
  it.each<[WorkSyncView['banner'], string | null]>([
    ['full', 'Hết chỗ lưu tạm — chờ có mạng'],
    ['offline', 'Mất kết nối · bài lưu trên máy'],
    [null, null],
  ])('banner %s; the teacher’s tab is off without their board', (banner, text) => {
    const onPick = vi.fn();
    const { container } = render(
      <BoardView
        view="workspace"
        engine={null}
        classEngine={null}
        boardDot={false}
        workSync={{ pill: null, banner }}
        onPick={onPick}
        onPenDown={() => undefined}
        onRetry={() => undefined}
      />,
    );
    expect(container.querySelector('.work-banner')?.textContent ?? null).toBe(text);
    expect(container.querySelector('[aria-busy="true"]')).not.toBeNull();
    const board = screen.getByRole('tab', { name: 'Bảng của giáo viên' });
    expect(board.hasAttribute('disabled')).toBe(true);
    fireEvent.click(screen.getByRole('tab', { name: 'Bài của bạn' }));
    expect(onPick).toHaveBeenCalledWith('workspace');
  });
});
