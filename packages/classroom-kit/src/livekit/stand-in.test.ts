// The stand-in adapter against scripted answers of the development server's room reads (the
// server side has its own tests); the timers are faked to step through the reads.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MediaEvent } from './port';
import { createStandInRoom, isStandInAddress, STAND_IN_POLL_MS } from './stand-in';

const room = (fields: Record<string, unknown> = {}) => ({
  state: 'connected',
  leave: null,
  quality: null,
  participants: [],
  ...fields,
});

/** Answers each read with the next scripted answer (the last one repeats). */
function scriptedFetch(...answers: (Record<string, unknown> | number | 'offline')[]) {
  return vi.fn<typeof fetch>(() => {
    const next = answers.length > 1 ? answers.shift() : answers[0];
    if (next === 'offline') return Promise.reject(new TypeError('Failed to fetch'));
    if (typeof next === 'number') return Promise.resolve(new Response('{}', { status: next }));
    return Promise.resolve(Response.json(next));
  });
}

function connected(fetch: typeof globalThis.fetch) {
  const events: MediaEvent[] = [];
  const media = createStandInRoom({
    roomUrl: (url) => `http://127.0.0.1:58081${url}/room`,
    fetch,
    setInterval: (fn, ms) => setInterval(fn, ms),
    clearInterval: (handle) => clearInterval(handle),
  });
  media.listen((event) => events.push(event));
  return {
    media,
    events,
    states: () => events.flatMap((e) => (e.type === 'state' ? [e.state] : [])),
  };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('the media stand-in adapter', () => {
  it('is chosen only for the development server’s own media address', () => {
    expect(isStandInAddress('/edu/media')).toBe(true);
    expect(isStandInAddress('wss://media.example')).toBe(false);
  });

  it('shows the scripted participants with their quality and reads the room with the token', async () => {
    const teacher = {
      identity: 't',
      name: 'Cô Lan',
      micOn: true,
      camOn: true,
      speaking: true,
      quality: 'poor',
    };
    const fetch = scriptedFetch(room({ participants: [teacher], quality: 'excellent' }));
    const { media, events } = connected(fetch);
    await media.connect('/edu/media', 'jwt');
    expect(fetch).toHaveBeenCalledWith('http://127.0.0.1:58081/edu/media/room', {
      method: 'POST',
      headers: { authorization: 'Bearer jwt' },
    });
    expect(events).toContainEqual({ type: 'remotes', remotes: [{ ...teacher, quality: 1 }] });
    expect(events).toContainEqual({ type: 'quality', level: 3 });
  });

  it.each([
    ['duplicate', 'duplicate'],
    ['removed', 'removed'],
    ['roomDeleted', 'roomDeleted'],
    ['other', 'other'],
  ])('ends the connection with the server’s reason %s', async (leave, reason) => {
    const { media, events } = connected(scriptedFetch(room(), room({ leave })));
    await media.connect('/edu/media', 'jwt');
    await vi.advanceTimersByTimeAsync(STAND_IN_POLL_MS * 3);
    expect(events.filter((e) => e.type === 'disconnected')).toEqual([
      { type: 'disconnected', reason },
    ]);
  });

  it('reconnects while reads do not get through and while the server says so, and recovers', async () => {
    const { media, states } = connected(
      scriptedFetch(room(), 'offline', room({ state: 'reconnecting' }), room()),
    );
    await media.connect('/edu/media', 'jwt');
    await vi.advanceTimersByTimeAsync(STAND_IN_POLL_MS * 4);
    expect(states()).toEqual(['connecting', 'connected', 'reconnecting', 'connected']);
  });

  it.each([
    ['refused', 401],
    ['unreachable', 'offline' as const],
  ])('fails to connect when %s', async (_case, answer) => {
    const { media, states } = connected(scriptedFetch(answer));
    await expect(media.connect('/edu/media', 'jwt')).rejects.toThrow();
    expect(states()).toEqual(['connecting', 'failed']);
  });

  it('stops reading once this device leaves', async () => {
    const fetch = scriptedFetch(room());
    const { media } = connected(fetch);
    await media.connect('/edu/media', 'jwt');
    await media.disconnect();
    await vi.advanceTimersByTimeAsync(STAND_IN_POLL_MS * 4);
    expect(fetch).toHaveBeenCalledTimes(1);
  });
});
