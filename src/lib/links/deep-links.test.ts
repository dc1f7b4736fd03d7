import { describe, expect, it, vi } from 'vitest';
import { memoryStorage } from '../testing/memory-storage';
import {
  DEEP_LINK_CURRENT_KEY,
  deepLinkActionOf,
  startDeepLinks,
  type DeepLinkAction,
  type DeepLinkSource,
} from './deep-links';

const JOIN = 'veltra://j/sDemoAnToan4aOpenNow0001';

describe('deepLinkActionOf', () => {
  it.each<[string, unknown, DeepLinkAction | null]>([
    [
      'a subject link, with case and a trailing slash',
      ['veltra://Hoa-Mai/edu/l/Toan-9A/'],
      { kind: 'subject', link: { schoolCode: 'hoa-mai', slug: 'toan-9a' } },
    ],
    [
      'a link of the app scheme that names nothing',
      ['veltra://hoa-mai/edu/x/toan'],
      { kind: 'broken' },
    ],
    ['the app scheme in another case, spaced', ['  VELTRA://nothing'], { kind: 'broken' }],
    ['another scheme is not ours', ['https://hoa-mai.example.vn/edu/l/toan'], null],
    [
      'an unrelated URL, then a join link',
      ['https://example.com/', JOIN],
      { kind: 'join', token: 'sDemoAnToan4aOpenNow0001' },
    ],
    [
      'the first meaningful URL wins',
      [JOIN, 'veltra://broken'],
      { kind: 'join', token: 'sDemoAnToan4aOpenNow0001' },
    ],
    ['a join link with a malformed token is broken', ['veltra://j/short'], { kind: 'broken' }],
    ['no list', null, null],
    ['not a list', JOIN, null],
    [
      'non-text entries are skipped',
      [3, { url: JOIN }, JOIN],
      { kind: 'join', token: 'sDemoAnToan4aOpenNow0001' },
    ],
  ])('%s', (_what, urls, action) => {
    expect(deepLinkActionOf(urls)).toEqual(action);
  });
});

function fakeSource(current: unknown) {
  let deliver: ((urls: unknown) => void) | null = null;
  const cancel = vi.fn();
  const source: DeepLinkSource = {
    current: () => Promise.resolve(current),
    listen: (handler) => {
      deliver = handler;
      return cancel;
    },
  };
  return { source, cancel, handOver: (urls: unknown) => deliver?.(urls) };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('startDeepLinks', () => {
  it('handles the launch links once per window: a reloaded page gets them again and ignores them', async () => {
    const storage = memoryStorage();
    const handle = vi.fn();
    startDeepLinks(fakeSource([JOIN]).source, () => storage, handle);
    await settle();
    startDeepLinks(fakeSource([JOIN]).source, () => storage, handle);
    await settle();
    expect(handle).toHaveBeenCalledTimes(1);
    expect(storage.items.get(DEEP_LINK_CURRENT_KEY)).toBe(JSON.stringify([JOIN]));
  });

  it('handles every later hand-over, even one equal to the launch links', async () => {
    const storage = memoryStorage();
    const handle = vi.fn();
    const { source, handOver } = fakeSource([JOIN]);
    startDeepLinks(source, () => storage, handle);
    await settle();
    handOver([JOIN]);
    handOver(['veltra://demo/edu/l/toan-4a']);
    expect(handle.mock.calls.map(([action]) => (action as DeepLinkAction).kind)).toEqual([
      'join',
      'join',
      'subject',
    ]);
  });

  it('works for the page alone when storage fails, and a failed launch read is ignored', async () => {
    const handle = vi.fn();
    const broken = () => {
      throw new Error('storage disabled');
    };
    startDeepLinks(fakeSource([JOIN]).source, broken, handle);
    const failing: DeepLinkSource = {
      current: () => Promise.reject(new Error('no host')),
      listen: () => () => undefined,
    };
    startDeepLinks(failing, () => memoryStorage(), handle);
    await settle();
    expect(handle).toHaveBeenCalledTimes(1);
  });

  it('returns the hand-over subscription cancel', () => {
    const { source, cancel } = fakeSource(null);
    startDeepLinks(source, () => memoryStorage(), vi.fn())();
    expect(cancel).toHaveBeenCalled();
  });
});
