// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../../i18n';
import type { FocusView } from '../../lib/focus/controller';
import { FocusPill } from './FocusPill';
import { Watermark, WATERMARK_REPEATS } from './Watermark';
import { WebFocusGate } from './WebFocusGate';

afterEach(cleanup);

const view = (focus: FocusView['focus']): FocusView => ({ focus, locked: false, failed: false });

describe('Watermark', () => {
  it('repeats the text 96 times, hidden from assistive technology', () => {
    const { container } = render(<Watermark text="Nguyễn An · an.nguyen" />);
    const layer = container.querySelector('.focus-watermark');
    expect(layer?.getAttribute('aria-hidden')).toBe('true');
    expect(layer?.querySelectorAll('span')).toHaveLength(WATERMARK_REPEATS);
  });

  it.each([null, ''])('draws nothing without a text (%j)', (text) => {
    expect(render(<Watermark text={text} />).container.innerHTML).toBe('');
  });
});

describe('WebFocusGate', () => {
  const gate = (focus: FocusView['focus'], fullscreen: boolean, canFullscreen = true) => {
    const onRetry = vi.fn();
    render(
      <I18nextProvider i18n={i18n}>
        <WebFocusGate
          view={view(focus)}
          fullscreen={fullscreen}
          canFullscreen={canFullscreen}
          onRetry={onRetry}
        />
      </I18nextProvider>,
    );
    return onRetry;
  };

  it.each([
    { focus: 'locking', fullscreen: false, canFullscreen: true, shown: true },
    { focus: 'on', fullscreen: false, canFullscreen: true, shown: true },
    { focus: 'on', fullscreen: true, canFullscreen: true, shown: false },
    { focus: 'on', fullscreen: false, canFullscreen: false, shown: false },
    { focus: 'off', fullscreen: false, canFullscreen: true, shown: false },
    { focus: 'unlockedOffline', fullscreen: false, canFullscreen: true, shown: false },
  ] as const)('$focus, full screen $fullscreen, possible $canFullscreen → shown $shown', (c) => {
    gate(c.focus, c.fullscreen, c.canFullscreen);
    expect(screen.queryByRole('dialog') !== null).toBe(c.shown);
  });

  it('asks for the lock again from its button', () => {
    const onRetry = gate('on', false);
    expect(screen.getByRole('heading').textContent).toBe('Giáo viên bật chế độ Tập trung');
    fireEvent.click(screen.getByRole('button', { name: 'Vào chế độ tập trung' }));
    expect(onRetry).toHaveBeenCalledOnce();
  });
});

describe('FocusPill', () => {
  it('says what Focus is doing', () => {
    render(
      <I18nextProvider i18n={i18n}>
        <FocusPill view={view('unlockedOffline')} />
      </I18nextProvider>,
    );
    expect(screen.getByRole('status').textContent).toBe('Mất kết nối — đã mở khoá máy');
  });
});
