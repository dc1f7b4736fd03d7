// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { BOOT_RESUME_KEY, bootResumeUrl, markBootResume } from './resume';

describe('boot resume', () => {
  it.each([
    ['/lop/abc', '/lop/abc'],
    ['https://app.example.vn/j#tok', 'https://app.example.vn/j?boot-resume=1234#tok'],
    ['https://app.example.vn/x?a=1', 'https://app.example.vn/x?a=1&boot-resume=1234'],
  ])('a target %s becomes %s', (url, expected) => {
    expect(bootResumeUrl(url, 1234, 'http://127.0.0.1:58081/dang-nhap')).toBe(expected);
  });

  it('marks the page for the next one in session storage', () => {
    markBootResume(5678);
    expect(window.sessionStorage.getItem(BOOT_RESUME_KEY)).toBe('5678');
  });
});
