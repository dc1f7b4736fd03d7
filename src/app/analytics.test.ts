// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest';
import { installAnalytics, measurementIdOf } from './analytics';

type Tagged = Window & { dataLayer?: unknown[][]; gtag?: unknown };

beforeEach(() => {
  document.head.innerHTML = '';
  delete (window as Tagged).dataLayer;
  delete (window as Tagged).gtag;
});

describe('analytics', () => {
  it.each([
    ['g-abcd1234 ', 'G-ABCD1234'],
    ['G-ABCD', 'G-ABCD'],
    ['G-ABC', null],
    ['G-ABCDEFGHIJKLMNOPQ', null],
    ['UA-123', null],
    ['', null],
    [undefined, null],
  ])('measurement id %j reads as %j', (raw, id) => {
    expect(measurementIdOf(raw)).toBe(id);
  });

  it('installs the tag once, with signals and ad personalisation off', () => {
    expect(installAnalytics('g-abcd1234 ', window)).toBe(true);
    expect(installAnalytics('G-ABCD1234', window)).toBe(false);
    const scripts = [...document.head.querySelectorAll('script')];
    expect(scripts.map((script) => script.src)).toEqual([
      'https://www.googletagmanager.com/gtag/js?id=G-ABCD1234',
    ]);
    expect(scripts[0]?.async).toBe(true);
    const entries = (window as Tagged).dataLayer ?? [];
    expect(entries[0]?.[0]).toBe('js');
    expect(entries[1]).toEqual([
      'config',
      'G-ABCD1234',
      { allow_google_signals: false, allow_ad_personalization_signals: false },
    ]);
  });

  it('loads nothing without a valid id', () => {
    expect(installAnalytics('UA-123', window)).toBe(false);
    expect(document.head.querySelectorAll('script')).toHaveLength(0);
    expect((window as Tagged).dataLayer).toBeUndefined();
  });
});
