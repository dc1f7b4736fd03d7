import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { systemTimers } from '../../lib/timers';
import { comeBack, rejoin, takeSeat, type Cancel } from './loops';
import type { RoomJoin, Step } from './steps';

const half = () => 0.5;
const join = { connection: { url: '/edu/media', token: 'jwt' } } as RoomJoin;
const room: Step = { kind: 'room', join };
const serverError: Step = { kind: 'error', failure: 'server' };
const live = (): Cancel => ({ cancelled: false });

/** Answers the questions from a list, one per question; past its end every question hangs. */
function answers(...steps: (Step | 'hang')[]) {
  const asked: number[] = [];
  const ask = vi.fn(() => {
    asked.push(Date.now());
    const next = steps.shift() ?? 'hang';
    return next === 'hang' ? new Promise<Step>(() => undefined) : Promise.resolve(next);
  });
  return { ask, asked };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_000_000);
});
afterEach(() => vi.useRealTimers());

describe('takeSeat', () => {
  it('retries three 5xx answers about 1, 2 and 4 s apart, then gets in', async () => {
    const { ask, asked } = answers(serverError, serverError, serverError, room);
    const seat = takeSeat(ask, systemTimers, half, live());
    await vi.runAllTimersAsync();
    await expect(seat).resolves.toEqual(room);
    expect(asked.map((at) => at - 1_000_000)).toEqual([0, 1_000, 3_000, 7_000]);
  });

  it('gives back the fourth failure, so the student returns to waiting', async () => {
    const { ask } = answers(serverError, serverError, serverError, serverError, room);
    const seat = takeSeat(ask, systemTimers, half, live());
    await vi.runAllTimersAsync();
    await expect(seat).resolves.toEqual(serverError);
    expect(ask).toHaveBeenCalledTimes(4);
  });

  it.each<[string, Step]>([
    ['a new ticket', { kind: 'lobby', ticket: {} as never }],
    ['a block', { kind: 'blocked', block: 'ROOM_LOCKED' }],
  ])('takes %s at once', async (_case, step) => {
    const { ask } = answers(step);
    await expect(takeSeat(ask, systemTimers, half, live())).resolves.toEqual(step);
    expect(ask).toHaveBeenCalledTimes(1);
  });

  it('stops when the room screen closes during a wait', async () => {
    const cancel = live();
    const { ask } = answers(serverError, room);
    const seat = takeSeat(ask, systemTimers, half, cancel);
    await vi.advanceTimersByTimeAsync(500);
    cancel.cancelled = true;
    await vi.runAllTimersAsync();
    await expect(seat).resolves.toBeNull();
    expect(ask).toHaveBeenCalledTimes(1);
  });
});

describe('rejoin', () => {
  const deps = (ask: () => Promise<Step>, view: 'stage' | 'workspace' = 'stage') => ({
    ask,
    timers: systemTimers,
    random: half,
    view: () => view,
    noticeShown: () => false,
  });

  it('with the network gone asks once, keeps waiting for that request, and gives up just after 60 s', async () => {
    const { ask } = answers('hang');
    const lostAt = Date.now();
    const result = rejoin(lostAt, deps(ask), live());
    await vi.advanceTimersByTimeAsync(59_000);
    let settled = false;
    void result.then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(6_000);
    await expect(result).resolves.toEqual({ kind: 'lost' });
    expect(Date.now() - lostAt).toBeLessThanOrEqual(65_000);
    expect(ask).toHaveBeenCalledTimes(1);
  });

  it('takes the late answer of the hanging request when the network returns', async () => {
    let answer: (step: Step) => void = () => undefined;
    const ask = vi.fn(() => new Promise<Step>((resolve) => (answer = resolve)));
    const result = rejoin(Date.now(), deps(ask), live());
    await vi.advanceTimersByTimeAsync(20_000);
    answer(room);
    await vi.advanceTimersByTimeAsync(5_000);
    await expect(result).resolves.toEqual({ kind: 'joined', join });
    expect(ask).toHaveBeenCalledTimes(1);
  });

  it('starts at once for a "lost" report that already used the window, and a refusal is lost', async () => {
    const { ask, asked } = answers({ kind: 'lobbyNeeded' });
    const start = Date.now();
    const run = rejoin(start - 60_000, deps(ask), live());
    await vi.runAllTimersAsync();
    await expect(run).resolves.toEqual({ kind: 'lost' });
    expect(asked.map((at) => at - start)).toEqual([1]); // the moment just past the window
  });

  it('keeps a student on their own work trying past the window', async () => {
    const { ask } = answers(...Array<Step>(40).fill(serverError), room);
    const result = rejoin(Date.now(), deps(ask, 'workspace'), live());
    await vi.advanceTimersByTimeAsync(300_000);
    await expect(result).resolves.toEqual({ kind: 'joined', join });
    expect(ask).toHaveBeenCalledTimes(41);
  });

  it.each<[string, Step, unknown]>([
    [
      'an ended class ends the visit',
      { kind: 'flash', flash: { kind: 'info', title: 'x' }, classEnded: true },
      { kind: 'ended' },
    ],
    [
      'a refusal is no ended class',
      { kind: 'flash', flash: { kind: 'info', title: 'x' }, classEnded: false },
      { kind: 'lost' },
    ],
    [
      'a removal blocks',
      { kind: 'blocked', block: 'REMOVED' },
      { kind: 'blocked', block: 'REMOVED' },
    ],
  ])('%s', async (_case, step, result) => {
    const { ask } = answers(step);
    const run = rejoin(Date.now(), deps(ask), live());
    await vi.runAllTimersAsync();
    await expect(run).resolves.toEqual(result);
  });

  it('never overwrites a notice that came first', async () => {
    const { ask } = answers(room);
    const run = rejoin(Date.now(), { ...deps(ask), noticeShown: () => true }, live());
    await vi.runAllTimersAsync();
    await expect(run).resolves.toEqual({ kind: 'stopped' });
    expect(ask).not.toHaveBeenCalled();
  });
});

describe('comeBack', () => {
  it('waits for the network, then asks until the server lets the student back in', async () => {
    let back: () => void = () => undefined;
    let offline = true;
    const online = () =>
      offline ? new Promise<void>((resolve) => (back = resolve)) : Promise.resolve();
    const { ask } = answers(serverError, room);
    const run = comeBack({ ask, timers: systemTimers, random: half, online }, live());
    await vi.advanceTimersByTimeAsync(30_000);
    expect(ask).not.toHaveBeenCalled();
    offline = false;
    back();
    await vi.runAllTimersAsync();
    await expect(run).resolves.toEqual({ kind: 'joined', join });
    expect(ask).toHaveBeenCalledTimes(2);
  });

  it.each<[string, Step, unknown]>([
    ['a waiting room needed stops quietly', { kind: 'lobbyNeeded' }, { kind: 'stopped' }],
    [
      'an ended class',
      { kind: 'flash', flash: { kind: 'info', title: 'x' }, classEnded: true },
      { kind: 'ended' },
    ],
    [
      'a lock',
      { kind: 'blocked', block: 'ROOM_LOCKED' },
      { kind: 'blocked', block: 'ROOM_LOCKED' },
    ],
  ])('%s', async (_case, step, result) => {
    const { ask } = answers(step);
    const run = comeBack(
      { ask, timers: systemTimers, random: half, online: () => Promise.resolve() },
      live(),
    );
    await vi.runAllTimersAsync();
    await expect(run).resolves.toEqual(result);
  });
});
