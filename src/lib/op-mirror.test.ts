import { describe, expect, it } from 'vitest';

import { hostOpMirror, mirroredBoards, pruneMirror } from './op-mirror';
import { fakeHost } from './shell/fake-host';

// The host bridge is faked here; the real host's side runs in the host's end-to-end tests.
describe('hostOpMirror', () => {
  it.each([
    [1234.6, '1235'],
    [-5, '0'],
    [0, '0'],
  ])('puts raw bytes with the board, op and time %s as headers', async (at, header) => {
    const host = fakeHost();
    const seen: unknown[] = [];
    host.invoke = (command, args, options) => {
      seen.push({ command, args, options });
      return Promise.resolve(null);
    };
    const bytes = new Uint8Array([1, 2]);
    await hostOpMirror(host).put('b1', 'op-1', bytes, at);
    expect(seen).toEqual([
      {
        command: 'queue_put',
        args: bytes,
        options: { headers: { 'x-board': 'b1', 'x-op': 'op-1', 'x-at': header } },
      },
    ]);
  });

  it('loads the raw blocks the host answers', async () => {
    const host = fakeHost();
    const raw = new Uint8Array([1, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 42]);
    host.handlers.set('queue_load', () => raw.buffer);
    const [op] = await hostOpMirror(host).load('b1');
    expect(op?.at).toBe(7);
    expect([...(op?.bytes ?? [])]).toEqual([42]);
  });
});

describe('mirroredBoards and pruneMirror', () => {
  it('count a missing or failing mirror as empty', async () => {
    const host = fakeHost();
    host.handlers.set('queue_boards', () => {
      throw new Error('host gone');
    });
    expect(await mirroredBoards(null)).toEqual([]);
    expect(await mirroredBoards(hostOpMirror(host))).toEqual([]);
  });

  it('clear every board not kept, even when one clear fails', async () => {
    const host = fakeHost();
    host.handlers.set('queue_boards', () => ['keep-1', 'drop-1', 'drop-2']);
    host.handlers.set('queue_clear', (args) => {
      if (args?.board === 'drop-1') throw new Error('disk');
      return null;
    });
    const kept = await pruneMirror((board) => board.startsWith('keep'), hostOpMirror(host));
    expect(kept).toEqual(['keep-1']);
    expect(host.calls.filter((c) => c.command === 'queue_clear').map((c) => c.args)).toEqual([
      { board: 'drop-1' },
      { board: 'drop-2' },
    ]);
  });
});
