import { describe, expect, it } from 'vitest';

import { collabFetchers, type CollabHttpDeps } from './board-sync';

function recordingDeps(status = 200, token: string | null = 'tok-1', deviceKey = 'key-1') {
  const calls: { url: string; init: RequestInit | undefined }[] = [];
  const deps: CollabHttpDeps = {
    base: 'https://api.example.vn/edu/collab',
    getToken: () => Promise.resolve(token),
    getDeviceKey: () => Promise.resolve(deviceKey),
    fetch: (input, init) => {
      // The readers always pass the address as text.
      calls.push({ url: typeof input === 'string' ? input : '(not text)', init });
      return Promise.resolve(new Response(new Uint8Array([8, 1]), { status }));
    },
  };
  return { calls, deps };
}

describe('board history readers', () => {
  it.each([
    {
      name: 'operations of the whole board',
      read: (f: ReturnType<typeof collabFetchers>) => f.fetchOps(12, 500),
      url: 'https://api.example.vn/edu/collab/boards/b%2F1/ops?since=12&limit=500',
    },
    {
      name: 'operations of one page',
      read: (f: ReturnType<typeof collabFetchers>) => f.fetchOps(0, 50, 'p 1&x'),
      url: 'https://api.example.vn/edu/collab/boards/b%2F1/ops?since=0&limit=50&page=p%201%26x',
    },
    {
      name: 'a page snapshot',
      read: (f: ReturnType<typeof collabFetchers>) => f.fetchSnapshot('p?1'),
      url: 'https://api.example.vn/edu/collab/boards/b%2F1/pages/p%3F1/snapshot',
    },
  ])('$name: escaped address, the bytes as sent', async ({ read, url }) => {
    const { calls, deps } = recordingDeps();
    expect([...(await read(collabFetchers('b/1', deps)))]).toEqual([8, 1]);
    expect(calls.map((call) => call.url)).toEqual([url]);
  });

  it('sends the app headers with a fresh request id each time, and never cookies', async () => {
    const { calls, deps } = recordingDeps();
    const fetchers = collabFetchers('b1', deps);
    await fetchers.fetchOps(0, 500);
    await fetchers.fetchOps(0, 500);
    const [first, second] = calls.map((call) => call.init?.headers as Record<string, string>);
    expect(first).toMatchObject({
      'X-Requested-With': 'veltra',
      Authorization: 'Bearer tok-1',
      'X-Veltra-Device': 'key-1',
    });
    expect(first?.['X-Request-ID']).toMatch(/^w-[0-9a-f]{32}$/);
    expect(second?.['X-Request-ID']).not.toBe(first?.['X-Request-ID']);
    expect(calls.every((call) => call.init?.credentials === 'omit')).toBe(true);
  });

  it('leaves out the headers it has no value for', async () => {
    const { calls, deps } = recordingDeps(200, null, '');
    await collabFetchers('b1', deps).fetchSnapshot('p1');
    const headers = calls[0]?.init?.headers as Record<string, string>;
    expect(Object.keys(headers).sort()).toEqual(['X-Request-ID', 'X-Requested-With']);
  });

  it('fails with "collab <status>" on any status but success', async () => {
    const { deps } = recordingDeps(503);
    await expect(collabFetchers('b1', deps).fetchOps(0, 500)).rejects.toThrow('collab 503');
  });
});
