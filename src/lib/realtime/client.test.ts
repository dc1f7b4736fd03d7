import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RtClient, type RtClientOptions, type RtPageEvents, type RtSocketEvents } from './client';
import type { RtMessage } from './messages';

class FakeSocket {
  readonly sent: Record<string, unknown>[] = [];
  closedWith: [number | undefined, string | undefined] | null = null;
  constructor(
    readonly protocols: string[],
    readonly events: RtSocketEvents,
  ) {}
  send(data: string): void {
    this.sent.push(JSON.parse(data) as Record<string, unknown>);
  }
  close(code?: number, reason?: string): void {
    this.closedWith = [code, reason];
  }
  frames(type: string): Record<string, unknown>[] {
    return this.sent.filter((frame) => frame.type === type);
  }
  push(notice: object): void {
    this.events.message(JSON.stringify(notice));
  }
}

function fakePage() {
  const handlers = { hide: new Set<() => void>(), show: new Set<(r: boolean) => void>() };
  const offline = new Set<() => void>();
  const register =
    <T>(set: Set<T>) =>
    (fn: T) => {
      set.add(fn);
      return () => set.delete(fn);
    };
  const page: RtPageEvents = {
    onPageHide: register(handlers.hide),
    onPageShow: register(handlers.show),
    onOffline: register(offline),
  };
  return {
    page,
    hide: () => handlers.hide.forEach((fn) => fn()),
    show: (restored: boolean) => handlers.show.forEach((fn) => fn(restored)),
    goOffline: () => offline.forEach((fn) => fn()),
  };
}

/** A client with quiet callbacks, for tests about how it connects. */
function quietClient(options: Pick<RtClientOptions, 'protocols' | 'createSocket'>): RtClient {
  return new RtClient({
    url: 'ws://test/edu/ws',
    onMessage: () => {},
    onStatus: () => {},
    onRevoked: () => {},
    onBus: () => {},
    random: () => 0,
    page: fakePage().page,
    ...options,
  });
}

function setup(random = 0.5) {
  const sockets: FakeSocket[] = [];
  const received: RtMessage[] = [];
  const statuses: boolean[] = [];
  const buses: (boolean | null)[] = [];
  const revoked: string[] = [];
  const page = fakePage();
  let token: string | null = 'secret';
  const client = new RtClient({
    url: 'ws://test/edu/ws',
    protocols: () =>
      Promise.resolve(token ? [`bearer.${token}`, 'veltra.rt.v1'] : ['veltra.rt.v1']),
    onMessage: (message) => received.push(message),
    onStatus: (online) => statuses.push(online),
    onRevoked: (reason) => revoked.push(reason),
    onBus: (ok) => buses.push(ok),
    createSocket: (_url, protocols, events) => {
      const socket = new FakeSocket(protocols, events);
      sockets.push(socket);
      return socket;
    },
    random: () => random,
    page: page.page,
  });
  const last = (): FakeSocket => {
    const socket = sockets.at(-1);
    if (!socket) throw new Error('no socket yet');
    return socket;
  };
  /** Starts (or waits for the pending attempt) and opens the newest socket. */
  const connect = async (): Promise<FakeSocket> => {
    await vi.advanceTimersByTimeAsync(0);
    last().events.open();
    return last();
  };
  return {
    client,
    sockets,
    received,
    statuses,
    buses,
    revoked,
    page,
    last,
    connect,
    setToken: (t: string | null) => (token = t),
  };
}

/** A client started with its first socket open. */
async function online() {
  const t = setup();
  t.client.start();
  const socket = await t.connect();
  return { ...t, socket };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('RtClient connection', () => {
  it('asks for the sub-protocols on every attempt and watches with the chat capability', async () => {
    const t = setup();
    t.client.watch('s1');
    t.client.start();
    const first = await t.connect();
    expect(first.protocols).toEqual(['bearer.secret', 'veltra.rt.v1']);
    expect(first.sent).toEqual([{ type: 'watch', session_id: 's1', caps: ['chat.message'] }]);
    expect(t.statuses).toEqual([true]);

    t.setToken(null);
    first.events.close(1006, '');
    await vi.advanceTimersByTimeAsync(1000);
    expect(t.last().protocols).toEqual(['veltra.rt.v1']);
  });

  it('sends one frame for a second watch and re-sends both after a reconnection', async () => {
    const t = setup();
    t.client.start();
    const first = await t.connect();
    t.client.watch('s1');
    t.client.watch('s2');
    expect(first.frames('watch')).toHaveLength(2);
    first.events.close(1006, '');
    await vi.advanceTimersByTimeAsync(1000);
    const second = await t.connect();
    expect(second.frames('watch').map((frame) => frame.session_id)).toEqual(['s1', 's2']);
  });

  it('drops frames while not open', async () => {
    const t = setup();
    t.client.start();
    await vi.advanceTimersByTimeAsync(0);
    t.client.watch('s1');
    t.client.probe();
    expect(t.last().sent).toEqual([]);
  });

  it('backs off 0–1 s, 1–2 s, 2–4 s and starts again at 0–1 s after an open', async () => {
    const t = setup(0.999);
    t.client.start();
    await vi.advanceTimersByTimeAsync(0);
    const waits: number[] = [];
    for (let i = 0; i < 3; i += 1) {
      const count = t.sockets.length;
      t.last().events.close(1006, '');
      let waited = 0;
      while (t.sockets.length === count) {
        await vi.advanceTimersByTimeAsync(1);
        waited += 1;
      }
      waits.push(waited);
    }
    expect(waits).toEqual([999, 1999, 3998]);

    t.last().events.open();
    t.last().events.close(1006, '');
    await vi.advanceTimersByTimeAsync(998);
    const count = t.sockets.length;
    await vi.advanceTimersByTimeAsync(1);
    expect(t.sockets.length).toBe(count + 1);
  });

  it('retries when the sub-protocols or the socket cannot be had', async () => {
    let protocolFailures = 1;
    let socketFailures = 1;
    const created: string[][] = [];
    const client = quietClient({
      protocols: () => {
        if (protocolFailures-- > 0) throw new Error('store locked');
        return ['veltra.rt.v1'];
      },
      createSocket: (_url, protocols, events) => {
        if (socketFailures-- > 0) throw new Error('blocked');
        created.push(protocols);
        return new FakeSocket(protocols, events);
      },
    });
    client.start();
    await vi.advanceTimersByTimeAsync(999);
    expect(created).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(created).toEqual([['veltra.rt.v1']]);
  });

  it('opens no socket when stopped, or restarted, while the sub-protocols are read', async () => {
    const t = setup();
    t.client.start();
    t.client.stop();
    await vi.advanceTimersByTimeAsync(0);
    expect(t.sockets).toHaveLength(0);
    t.client.start();
    t.client.stop();
    t.client.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(t.sockets).toHaveLength(1);
  });

  it('a failed read of an abandoned attempt starts no second socket', async () => {
    let failFirst: (error: Error) => void = () => {};
    let reads = 0;
    const created: string[][] = [];
    const client = quietClient({
      protocols: () =>
        reads++ === 0
          ? new Promise<string[]>((_resolve, reject) => (failFirst = reject))
          : ['veltra.rt.v1'],
      createSocket: (_url, protocols, events) => {
        created.push(protocols);
        return new FakeSocket(protocols, events);
      },
    });
    client.start();
    client.stop();
    client.start();
    await vi.advanceTimersByTimeAsync(0);
    failFirst(new Error('store locked'));
    await vi.advanceTimersByTimeAsync(10000);
    expect(created).toHaveLength(1);
  });

  it('ignores every event of a replaced socket', async () => {
    const t = setup();
    t.client.start();
    const old = await t.connect();
    old.events.close(1006, '');
    await vi.advanceTimersByTimeAsync(1000);
    await t.connect();
    old.events.close(4401, 'SESSION_REVOKED:locked');
    old.push({ type: 'admitted', session_id: 's1', entry_id: 'e1' });
    expect(t.revoked).toEqual([]);
    expect(t.received).toEqual([]);
    expect(t.client.isOnline).toBe(true);
  });
});

describe('RtClient keep-alive', () => {
  it('pings every 25 s and drops a socket silent for 4 s after a ping', async () => {
    const { socket, ...t } = await online();
    await vi.advanceTimersByTimeAsync(25000);
    expect(socket.frames('ping')).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(3999);
    expect(socket.closedWith).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(socket.closedWith).toEqual([4000, 'pong timeout']);
    expect(t.statuses).toEqual([true, false]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(t.sockets).toHaveLength(2);
  });

  it('any message within the wait keeps the socket; probe and the offline event ping now', async () => {
    const { socket, ...t } = await online();
    t.client.probe();
    t.page.goOffline();
    expect(socket.frames('ping')).toHaveLength(2);
    socket.push({ type: 'watching' });
    await vi.advanceTimersByTimeAsync(10000);
    expect(socket.closedWith).toBeNull();
  });
});

describe('RtClient delivery', () => {
  it.each([
    ['an older version', [7, 5], [7]],
    ['a repeated version', [3, 3], [3]],
    ['increasing versions', [1, 2], [1, 2]],
  ])('drops %s of one session', async (_name, versions, delivered) => {
    const { socket, ...t } = await online();
    for (const version of versions)
      socket.push({ type: 'session.changed', session_id: 's1', version });
    expect(t.received.map((m) => m.version)).toEqual(delivered);
  });

  it('keeps versions across reconnections, forgets them on unwatch and passes unversioned notices', async () => {
    const t = setup();
    t.client.watch('s1');
    t.client.start();
    const first = await t.connect();
    first.push({ type: 'hands.changed', session_id: 's1', version: 7 });
    first.events.close(1006, '');
    await vi.advanceTimersByTimeAsync(1000);
    const second = await t.connect();
    second.push({ type: 'hands.changed', session_id: 's1', version: 6 });
    second.push({ type: 'hands.changed', session_id: 's1' });
    second.push({ type: 'hands.changed', session_id: 's2', version: 1 });
    t.client.unwatch('s1');
    t.client.watch('s1');
    second.push({ type: 'hands.changed', session_id: 's1', version: 1 });
    expect(t.received.map((m) => [m.session_id, m.version])).toEqual([
      ['s1', 7],
      ['s1', undefined],
      ['s2', 1],
      ['s1', 1],
    ]);
    expect(second.frames('unwatch')).toEqual([{ type: 'unwatch', session_id: 's1' }]);
  });

  it('ignores frames that are not JSON objects with a text type', async () => {
    const { socket, ...t } = await online();
    for (const data of ['nope', '[]', '{"type":3}', '{}', 'null']) socket.events.message(data);
    socket.events.message(new ArrayBuffer(4));
    expect(t.received).toEqual([]);
  });

  it('tracks the bus from bus.status and pong, and resets it when the socket closes', async () => {
    const { socket, ...t } = await online();
    socket.push({ type: 'bus.status', ok: false });
    socket.push({ type: 'bus.status', ok: 'yes' });
    expect(t.client.busOk).toBe(false);
    socket.push({ type: 'pong', bus_ok: true });
    expect(t.client.busOk).toBe(true);
    socket.events.close(1006, '');
    expect(t.buses).toEqual([false, true, null]);
    expect(t.received.map((m) => m.type)).toEqual(['pong']);
  });
});

describe('RtClient revocation', () => {
  it.each([
    ['SESSION_REVOKED:password_reset', 'PASSWORD_RESET'],
    ['SESSION_EXPIRED', 'SESSION_EXPIRED'],
    ['', 'UNAUTHENTICATED'],
  ])('close 4401 "%s" reports %s and never reconnects', async (reason, reported) => {
    const { socket, ...t } = await online();
    socket.events.close(4401, reason);
    await vi.advanceTimersByTimeAsync(60000);
    expect(t.revoked).toEqual([reported]);
    expect(t.sockets).toHaveLength(1);
  });

  it.each([
    [{ reason: 'user_choice' }, 'USER_CHOICE'],
    [{}, 'UNAUTHENTICATED'],
  ])('session.revoked %j stops the channel and reports %s', async (fields, reported) => {
    const { socket, ...t } = await online();
    socket.push({ type: 'session.revoked', ...fields });
    await vi.advanceTimersByTimeAsync(60000);
    expect(t.revoked).toEqual([reported]);
    expect(t.received).toEqual([]);
    expect(socket.closedWith).toEqual([1000, 'bye']);
    expect(t.sockets).toHaveLength(1);
  });
});

describe('RtClient page lifecycle', () => {
  it('says bye before closing on page hide and reconnects with its watches on restore', async () => {
    const t = setup();
    t.client.watch('s1');
    t.client.start();
    const socket = await t.connect();
    t.page.hide();
    expect(socket.sent.at(-1)).toEqual({ type: 'bye' });
    expect(socket.closedWith).toEqual([1000, 'bye']);
    expect(t.client.isOnline).toBe(false);

    t.page.show(false);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.sockets).toHaveLength(1);
    t.page.show(true);
    const restored = await t.connect();
    expect(t.sockets).toHaveLength(2);
    expect(restored.frames('watch')).toEqual([
      { type: 'watch', session_id: 's1', caps: ['chat.message'] },
    ]);
  });

  it('an explicit stop is not undone by a later restore', async () => {
    const t = await online();
    t.page.hide();
    t.client.stop();
    t.page.show(true);
    await vi.advanceTimersByTimeAsync(10000);
    expect(t.sockets).toHaveLength(1);
  });

  it('stop forgets the socket before closing it, so its close starts no retry', async () => {
    const { socket, ...t } = await online();
    t.client.stop();
    socket.events.close(1000, 'bye');
    await vi.advanceTimersByTimeAsync(10000);
    expect(t.sockets).toHaveLength(1);
    expect(t.statuses).toEqual([true, false]);
  });
});
