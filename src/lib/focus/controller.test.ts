// The controller against scripted ports: the window lock is the host plugin's job and cannot run in
// jsdom, so a bridge stands in for it here (the real one is driven by the host end-to-end tests).

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FocusBridge, FocusBridgeEvent } from '../shell/focus';
import {
  FocusController,
  OUTBOX_RETRY_MAX_MS,
  type FocusRoom,
  type SendFailure,
} from './controller';
import { memoryOutbox, type FocusOutbox, type FocusReport } from './outbox';

const START = Date.parse('2026-12-14T08:00:00.000Z');
const iso = (ms: number) => new Date(ms).toISOString();

interface ScriptedBridge extends FocusBridge {
  calls: string[];
  caps: string[];
  /** Rejects the next lock calls while set. */
  lockFails: boolean;
  /** Holds lock() until release() is called. */
  holdLock: boolean;
  release(): void;
  emit(event: FocusBridgeEvent): void;
}

function scriptedBridge(): ScriptedBridge {
  const listeners = new Set<(event: FocusBridgeEvent) => void>();
  let held: (() => void) | null = null;
  const bridge: ScriptedBridge = {
    calls: [],
    caps: ['FOCUS_LOCK'],
    lockFails: false,
    holdLock: false,
    capabilities: () => Promise.resolve(bridge.caps),
    lock() {
      bridge.calls.push('lock');
      if (bridge.lockFails) return Promise.reject(new Error('no full screen'));
      if (!bridge.holdLock) return Promise.resolve();
      return new Promise<void>((resolve) => {
        held = resolve;
      });
    },
    unlock() {
      bridge.calls.push('unlock');
      return Promise.resolve();
    },
    setCaptureBlock(on) {
      bridge.calls.push(`capture ${on}`);
      return Promise.resolve();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    release() {
      held?.();
      held = null;
    },
    emit(event) {
      for (const listener of [...listeners]) listener(event);
    },
  };
  return bridge;
}

interface Sent {
  sessionId: string;
  report: FocusReport;
}

function setup(
  options: { failures?: SendFailure[]; canSend?: () => boolean; outbox?: FocusOutbox } = {},
) {
  const bridge = scriptedBridge();
  const sent: Sent[] = [];
  const failures = [...(options.failures ?? [])];
  const outbox = options.outbox ?? memoryOutbox();
  const controller = new FocusController({
    bridge,
    outbox,
    canSend: options.canSend,
    classify: (error) => (error as { failure: SendFailure }).failure,
    report: (sessionId, report) => {
      const failure = failures.shift();
      if (failure) return Promise.reject(Object.assign(new Error('send'), { failure }));
      sent.push({ sessionId, report });
      return Promise.resolve(true);
    },
  });
  const views: string[] = [];
  controller.subscribe(() => views.push(controller.view().focus));
  return { bridge, sent, outbox, controller, views };
}

const room = (over: Partial<FocusRoom> = {}): FocusRoom => ({
  sessionId: 's1',
  focusOn: true,
  captureBlock: false,
  ...over,
});

const reports = (sent: Sent[]) =>
  sent.map(({ report }) =>
    [report.state, report.event, report.reason, report.occurredAt ? 'at' : null]
      .filter((part) => part)
      .join(' '),
  );

beforeEach(() => {
  vi.useFakeTimers({ now: START });
});
afterEach(() => {
  vi.useRealTimers();
});

describe('reconcile', () => {
  it('locks with LOCKING before LOCKED, which carries the lock time', async () => {
    const { bridge, sent, controller, views } = setup();
    bridge.holdLock = true;
    controller.enter(room());
    await vi.advanceTimersByTimeAsync(0);
    expect(controller.view()).toEqual({ focus: 'locking', locked: false, failed: false });
    vi.setSystemTime(START + 700);
    bridge.release();
    await controller.settled();
    expect(controller.view()).toEqual({ focus: 'on', locked: true, failed: false });
    expect(sent.map((s) => s.report)).toEqual([
      { state: 'LOCKING' },
      { state: 'LOCKED', occurredAt: iso(START + 700) },
    ]);
    expect(views).toEqual(['locking', 'on']);
  });

  it.each([
    {
      name: 'lock fails: reported once as an OS error',
      caps: ['FOCUS_LOCK'],
      lockFails: true,
      view: { focus: 'on', locked: false, failed: true },
      reports: ['LOCKING', 'FAILED LOCK_FAILED OS_ERROR at'],
    },
    {
      name: 'no lock capability: failed without a report',
      caps: [],
      lockFails: false,
      view: { focus: 'on', locked: false, failed: true },
      reports: [],
    },
  ])('$name', async ({ caps, lockFails, view, reports: expected }) => {
    const { bridge, sent, controller } = setup();
    bridge.caps = caps;
    bridge.lockFails = lockFails;
    controller.enter(room());
    await controller.settled();
    expect(controller.view()).toEqual(view);
    expect(reports(sent)).toEqual(expected);
    expect(bridge.calls.filter((c) => c === 'lock')).toHaveLength(lockFails ? 1 : 0);
  });

  it.each([
    { name: 'retryLock', again: (c: FocusController) => c.retryLock() },
    { name: 'a new session', again: (c: FocusController) => c.enter(room({ sessionId: 's2' })) },
    {
      name: 'Focus off then on',
      again: (c: FocusController) => {
        c.enter(room({ focusOn: false }));
        c.enter(room());
      },
    },
  ])('after a failure, $name tries once more', async ({ again }) => {
    const { bridge, sent, controller } = setup();
    bridge.lockFails = true;
    controller.enter(room());
    await controller.settled();
    controller.enter(room()); // a re-read of the same session does not retry
    await controller.settled();
    bridge.lockFails = false;
    again(controller);
    await controller.settled();
    expect(bridge.calls.filter((c) => c === 'lock')).toHaveLength(2);
    expect(controller.view().locked).toBe(true);
    expect(reports(sent).slice(2)).toEqual(['LOCKING', 'LOCKED at']);
  });

  it('Focus turned off during lock() gives no LOCKED and an unlock right after', async () => {
    const { bridge, sent, controller } = setup();
    bridge.holdLock = true;
    controller.enter(room());
    await vi.advanceTimersByTimeAsync(0);
    controller.enter(room({ focusOn: false }));
    bridge.release();
    await controller.settled();
    expect(bridge.calls).toEqual(['lock', 'unlock']);
    expect(reports(sent)).toEqual(['LOCKING']);
    expect(controller.view()).toEqual({ focus: 'off', locked: false, failed: false });
  });

  it('follows the capture block only where the device offers it', async () => {
    const { bridge, controller } = setup();
    bridge.caps = ['FOCUS_LOCK', 'CAPTURE_BLOCK'];
    controller.enter(room({ captureBlock: true }));
    await controller.settled();
    controller.enter(room({ captureBlock: false }));
    await controller.settled();
    expect(bridge.calls).toEqual(['lock', 'capture true', 'capture false']);

    const other = setup();
    other.controller.enter(room({ captureBlock: true }));
    await other.controller.settled();
    expect(other.bridge.calls).toEqual(['lock']);
  });
});

describe('bridge events', () => {
  it('turn into reports while locked and are dropped otherwise', async () => {
    const { bridge, sent, controller } = setup();
    bridge.emit({ type: 'lost', cause: 'LEFT_APP', at: new Date(START) });
    controller.enter(room());
    await controller.settled();
    bridge.emit({ type: 'lost', cause: 'SWITCHED_WINDOW', at: new Date(START + 1) });
    bridge.emit({ type: 'returned', at: new Date(START + 2) });
    bridge.emit({ type: 'screens', count: 2, at: new Date(START + 3) });
    await controller.settled();
    await controller.unlockAll();
    bridge.emit({ type: 'lost', cause: 'LEFT_APP', at: new Date(START + 4) });
    await controller.settled();
    expect(sent.slice(2).map((s) => s.report)).toEqual([
      { state: 'LOST', event: 'SWITCHED_WINDOW', occurredAt: iso(START + 1) },
      { state: 'LOCKED', event: 'RETURNED', occurredAt: iso(START + 2) },
      { event: 'MULTI_MONITOR', occurredAt: iso(START + 3) },
    ]);
  });
});

describe('the link watch', () => {
  async function lockedRoom() {
    const parts = setup();
    parts.controller.enter(room());
    await parts.controller.settled();
    parts.bridge.calls.length = 0;
    return parts;
  }

  it('never unlocks while session reads still succeed', async () => {
    const { bridge, controller } = await lockedRoom();
    controller.setWsOnline(false);
    for (let i = 0; i < 12; i += 1) {
      await vi.advanceTimersByTimeAsync(10_000);
      controller.gqlOk();
    }
    expect(bridge.calls).toEqual([]);
    expect(controller.view().focus).toBe('on');
  });

  it('unlocks after a minute without reads, stamps the unlock, and locks again when the channel returns', async () => {
    const { bridge, sent, controller } = await lockedRoom();
    controller.setWsOnline(false);
    await vi.advanceTimersByTimeAsync(59_999);
    expect(bridge.calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await controller.settled();
    expect(bridge.calls).toEqual(['unlock']);
    expect(controller.view().focus).toBe('unlockedOffline');

    controller.setWsOnline(true);
    await controller.settled();
    expect(bridge.calls).toEqual(['unlock', 'lock']);
    expect(controller.view().focus).toBe('on');
    // Nothing was sent while the link was down; afterwards the stamped report went in order.
    expect(sent.slice(2).map((s) => s.report)).toEqual([
      { event: 'UNLOCKED_OFFLINE', occurredAt: iso(START + 60_000) },
      { state: 'LOCKING' },
      { state: 'LOCKED', occurredAt: iso(START + 60_000) },
    ]);
  });

  it.each([
    { name: 'before the minute', wait: 30_000 },
    { name: 'after the offline unlock', wait: 61_000 },
  ])('leaving while the channel is down queues UNLOCKED_OFFLINE once ($name)', async ({ wait }) => {
    const { sent, controller } = await lockedRoom();
    controller.setWsOnline(false);
    await vi.advanceTimersByTimeAsync(wait);
    await controller.unlockAll({ offline: true });
    await controller.settled();
    expect(reports(sent).filter((r) => r.startsWith('UNLOCKED_OFFLINE'))).toHaveLength(1);
  });

  it('leaving with a healthy channel queues nothing', async () => {
    const { bridge, sent, controller } = await lockedRoom();
    await controller.unlockAll();
    await controller.settled();
    expect(reports(sent)).toEqual(['LOCKING', 'LOCKED at']);
    expect(bridge.calls).toEqual(['capture false', 'unlock']);
    expect(controller.view()).toEqual({ focus: 'off', locked: false, failed: false });
  });
});

describe('the drain', () => {
  // Reports left from an earlier run, drained from the start of the app.
  async function leftOver(...states: string[]): Promise<FocusOutbox> {
    const outbox = memoryOutbox();
    for (const state of states) await outbox.push('s0', { state, occurredAt: iso(START) });
    return outbox;
  }

  it('retries network failures after 5, 10, 20, 40, 60, 60 s and keeps the order', async () => {
    const outbox = await leftOver('LOCKING', 'LOCKED');
    const { sent, controller } = setup({ failures: Array(6).fill('network'), outbox });
    await controller.unlockAll();
    const tries: number[] = [];
    let last = Date.now();
    for (const delay of [5_000, 10_000, 20_000, 40_000, OUTBOX_RETRY_MAX_MS, OUTBOX_RETRY_MAX_MS]) {
      await vi.advanceTimersByTimeAsync(delay - 1);
      expect(sent).toHaveLength(0);
      await vi.advanceTimersByTimeAsync(1);
      tries.push(Date.now() - last);
      last = Date.now();
    }
    await controller.settled();
    expect(tries).toEqual([5_000, 10_000, 20_000, 40_000, 60_000, 60_000]);
    expect(reports(sent)).toEqual(['LOCKING at', 'LOCKED at']);
  });

  it.each([
    {
      name: 'a refusal drops the item at once',
      failures: ['refused'] as SendFailure[],
      left: ['LOCKED at'],
    },
    {
      name: 'a server error 20 times drops the item',
      failures: Array<SendFailure>(20).fill('server'),
      left: ['LOCKED at'],
    },
    {
      name: 'a server error 19 times keeps it',
      failures: Array<SendFailure>(19).fill('server'),
      left: ['LOCKING', 'LOCKED at'],
    },
  ])('$name and sends the next', async ({ failures, left }) => {
    const { sent, controller } = setup({ failures });
    controller.enter(room());
    await vi.runAllTimersAsync();
    await controller.settled();
    expect(reports(sent)).toEqual(left);
  });

  it('sends nothing without a session token, then everything oldest first', async () => {
    let token = false;
    const outbox = await leftOver('LOCKING', 'LOCKED', 'LOST');
    const { sent, controller } = setup({ canSend: () => token, outbox });
    await controller.unlockAll();
    await controller.settled();
    expect(sent).toEqual([]);
    token = true;
    await vi.advanceTimersByTimeAsync(5_000);
    await controller.settled();
    expect(reports(sent)).toEqual(['LOCKING at', 'LOCKED at', 'LOST at']);
  });

  it('holds reports while in the room with the channel down and no reads', async () => {
    const { sent, controller, bridge } = setup();
    controller.enter(room());
    await controller.settled();
    controller.setWsOnline(false);
    sent.length = 0;
    bridge.emit({ type: 'lost', cause: 'LEFT_APP', at: new Date(START) });
    await vi.advanceTimersByTimeAsync(20_000);
    expect(sent).toEqual([]);
    controller.gqlOk();
    await controller.settled();
    expect(reports(sent)).toEqual(['LOST LEFT_APP at']);
  });
});
