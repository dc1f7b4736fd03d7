// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { guardJoinReferrer } from './rules';

describe('guardJoinReferrer', () => {
  const referrers = () =>
    [...document.querySelectorAll('meta[name="referrer"]')].map((m) => m.getAttribute('content'));

  it.each([
    ['/j', ['no-referrer']],
    ['/student/j/', ['no-referrer']],
    ['/jobs', []],
    ['/lop/j1', []],
  ])('on %s', (path, expected) => {
    document.head.innerHTML = '';
    guardJoinReferrer(path, document);
    expect(referrers()).toEqual(expected);
  });

  it('keeps a referrer policy the page already has', () => {
    document.head.innerHTML = '<meta name="referrer" content="same-origin">';
    guardJoinReferrer('/j', document);
    expect(referrers()).toEqual(['same-origin']);
  });
});
