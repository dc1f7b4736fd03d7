// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../../i18n';
import { BOOT_SLOW_MS, Boot } from './views';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('Boot', () => {
  it('turns slow after 15 s: drops the cover at once and offers a reload', async () => {
    vi.useFakeTimers();
    document.body.innerHTML = '<div id="boot-cover"><svg></svg></div>';
    render(
      <I18nextProvider i18n={i18n}>
        <Boot />
      </I18nextProvider>,
      { container: document.body.appendChild(document.createElement('div')) },
    );
    // Under the cover Boot draws a still box instead of a second animated logo.
    expect(document.querySelector('.page-wait img')).toBeNull();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(BOOT_SLOW_MS - 1);
    });
    expect(screen.queryByRole('button', { name: 'Thử lại' })).toBeNull();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    expect(document.getElementById('boot-cover')).toBeNull();
    expect(
      screen.getByText('Mở lâu hơn bình thường — kiểm tra mạng rồi bấm Thử lại.'),
    ).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Thử lại' })).toBeTruthy();
    expect(document.querySelector('.page-wait img')).not.toBeNull();
  });
});
