import { describe, expect, it } from 'vitest';
import { fakeHost } from './fake-host';
import { hostWindowCloseRequested, listenCancellable } from './host-events';

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('cancellable host subscriptions', () => {
  it.each([
    ['confirmed before cancel', false],
    ['confirmed after cancel', true],
  ])('%s: no event reaches the handler after cancel', async (_, hold) => {
    const host = fakeHost();
    host.holdListen = hold;
    const seen: unknown[] = [];
    const cancel = listenCancellable(host, 'e', (p) => seen.push(p));
    if (!hold) await flush();
    cancel();
    host.confirm();
    await flush();
    host.emit('e', 1);
    expect(seen).toEqual([]);
    expect(host.subscribers('e')).toBe(0);
  });

  it('delivers events until cancelled, and a failed subscription is ignored', async () => {
    const host = fakeHost();
    const seen: unknown[] = [];
    const cancel = listenCancellable(host, 'e', (p) => seen.push(p));
    await flush();
    host.emit('e', 1);
    cancel();
    cancel();
    host.emit('e', 2);
    expect(seen).toEqual([1]);

    host.failListen = true;
    const cancelFailed = listenCancellable(host, 'e', () => undefined);
    await flush();
    expect(() => cancelFailed()).not.toThrow();
  });
});

describe('window close request', () => {
  it.each([
    ['handler keeps the window', () => true, false],
    ['async handler keeps the window', () => Promise.resolve(true), false],
    ['handler lets it close', () => false, true],
    [
      'handler throws',
      (): boolean => {
        throw new Error('x');
      },
      true,
    ],
    ['handler rejects', () => Promise.reject(new Error('x')), true],
  ])('%s → destroyed: %s', async (_, handler, destroyed) => {
    const host = fakeHost();
    hostWindowCloseRequested(host, handler);
    await flush();
    host.emit('window://close-requested', null);
    await flush();
    expect(host.calls.some((c) => c.command === 'plugin:window|destroy')).toBe(destroyed);
  });

  it('a cancelled registration no longer decides, even if confirmed late', async () => {
    const host = fakeHost();
    host.holdListen = true;
    const cancel = hostWindowCloseRequested(host, () => false);
    cancel();
    host.confirm();
    await flush();
    host.emit('window://close-requested', null);
    await flush();
    expect(host.calls).toEqual([]);
  });

  it('a failing destroy is swallowed', async () => {
    const host = fakeHost();
    host.handlers.set('plugin:window|destroy', () => {
      throw new Error('already gone');
    });
    hostWindowCloseRequested(host, () => false);
    await flush();
    host.emit('window://close-requested', null);
    await flush();
    expect(host.calls.map((c) => c.command)).toEqual(['plugin:window|destroy']);
  });
});
