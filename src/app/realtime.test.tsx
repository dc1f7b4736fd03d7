// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createSessionChannelHub } from '../lib/realtime/channel-hub';
import type { RtMessage } from '../lib/realtime/messages';
import { fakeHubClient } from '../lib/realtime/testing';
import { createAppChannel, type SessionChannelHandlers } from './realtime';

// The real hub and gap handling under React; the socket client is the seam faked here (its own
// tests drive it with a fake socket).

function fakeClient() {
  const fake = fakeHubClient();
  const deliver = (message: RtMessage) => act(() => fake.callbacks().onMessage(message));
  const online = (value: boolean) => act(() => fake.callbacks().onStatus(value));
  const bus = (ok: boolean | null) => act(() => fake.callbacks().onBus(ok));
  return { calls: fake.calls, create: fake.create, deliver, online, bus };
}

let client: ReturnType<typeof fakeClient>;
let channel: ReturnType<typeof createAppChannel>;

beforeEach(() => {
  vi.useFakeTimers();
  client = fakeClient();
  channel = createAppChannel(createSessionChannelHub(client.create, vi.fn()), undefined, () => 0);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function Screen({ id, handlers }: { id: string; handlers: SessionChannelHandlers }) {
  const { offline } = channel.useSessionChannel(id, handlers);
  const online = channel.useRtOnline();
  return <p>{`${offline ? 'offline' : 'fine'} ${online ? 'up' : 'down'}`}</p>;
}

const handlers = () => ({ onMessage: vi.fn(), onResync: vi.fn(), onOfflinePoll: vi.fn() });

describe('useSessionChannel', () => {
  it('watches a session once for all its screens and stops with the last one', () => {
    const a = render(<Screen id="s1" handlers={handlers()} />);
    const b = render(<Screen id="s1" handlers={handlers()} />);
    const c = render(<Screen id="s2" handlers={handlers()} />);
    a.unmount();
    b.unmount();
    c.unmount();
    expect(client.calls).toEqual([
      'start',
      'watch s1',
      'watch s2',
      'unwatch s1',
      'unwatch s2',
      'stop',
    ]);
  });

  it('hands a screen its own session’s notices and those of no session', () => {
    const mine = handlers();
    render(<Screen id="s1" handlers={mine} />);
    client.deliver({ type: 'session.ended', session_id: 's2' });
    client.deliver({ type: 'session.ended', session_id: 's1' });
    client.deliver({ type: 'pong' });
    expect(mine.onMessage.mock.calls.map(([m]) => (m as RtMessage).session_id ?? '-')).toEqual([
      's1',
      '-',
    ]);
  });

  it('reports a loss only after the grace period, polls meanwhile, and reads again once back', async () => {
    const mine = handlers();
    const view = render(<Screen id="s1" handlers={mine} />);
    await act(() => vi.advanceTimersByTimeAsync(4000));
    expect(view.container.textContent).toBe('fine down');
    client.online(true);
    expect(view.container.textContent).toBe('fine up');
    await act(() => vi.advanceTimersByTimeAsync(60000));
    expect(mine.onResync).not.toHaveBeenCalled();
    expect(mine.onOfflinePoll).not.toHaveBeenCalled();

    client.online(false);
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(mine.onOfflinePoll).toHaveBeenCalledTimes(1);
    expect(view.container.textContent).toBe('offline down');
    client.online(true);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(mine.onResync).toHaveBeenCalledTimes(1);
    expect(view.container.textContent).toBe('fine up');
  });
});

describe('useSafetyPollMs', () => {
  function Poll({ active }: { active: boolean }) {
    return <p>{channel.useSafetyPollMs(active)}</p>;
  }

  it('polls not at all while the socket is down, fast until the bus is known healthy, then slowly', () => {
    render(<Screen id="s1" handlers={handlers()} />);
    const view = render(<Poll active />);
    const idle = render(<Poll active={false} />);
    expect(view.container.textContent).toBe('0');
    client.online(true);
    expect(view.container.textContent).toBe('10000');
    client.bus(true);
    expect(view.container.textContent).toBe('60000');
    expect(idle.container.textContent).toBe('0');
  });
});
