// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../../i18n';
import { BOOT_RESUME_KEY } from './resume';
import { Boot, RouteCrash } from './views';

const BOOT_SLOW_MS = 15_000;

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

describe('the page reloads of the app', () => {
  it.each([
    { view: 'the slow wait', draw: () => <Boot />, button: 'Thử lại', slow: true },
    {
      view: 'a crashed route',
      draw: () => <RouteCrash error={new Error('x')} />,
      button: 'Tải lại',
      slow: false,
    },
  ])('from $view leave the resume mark first', ({ draw, button, slow }) => {
    vi.useFakeTimers({ now: 1_700_000_000_000 });
    window.sessionStorage.clear();
    render(<I18nextProvider i18n={i18n}>{draw()}</I18nextProvider>);
    if (slow) {
      act(() => {
        vi.advanceTimersByTime(BOOT_SLOW_MS);
      });
    }
    // jsdom cannot navigate; it reports the reload as not implemented and stays.
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const pressedAt = Date.now();
    screen.getByRole('button', { name: button }).click();
    quiet.mockRestore();
    expect(window.sessionStorage.getItem(BOOT_RESUME_KEY)).toBe(String(pressedAt));
  });
});
