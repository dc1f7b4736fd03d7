import { describe, expect, it, vi } from 'vitest';
import { createSessionChannelHub } from './channel-hub';
import type { RtMessage } from './messages';
import { fakeHubClient } from './testing';

function setup() {
  const fake = fakeHubClient();
  const lost = vi.fn();
  const hub = createSessionChannelHub(fake.create, lost);
  return { hub, calls: fake.calls, created: fake.created, lost, client: fake.callbacks };
}

describe('createSessionChannelHub', () => {
  it('counts the users of each session and of the channel', () => {
    const { hub, calls, created } = setup();
    const waitingRoom = hub.use('s1', () => {});
    const room = hub.use('s1', () => {});
    const other = hub.use('s2', () => {});
    waitingRoom();
    waitingRoom();
    room();
    other();
    expect(calls).toEqual(['start', 'watch s1', 'watch s2', 'unwatch s1', 'unwatch s2', 'stop']);
    hub.use('s1', () => {});
    expect(calls.slice(-2)).toEqual(['start', 'watch s1']);
    expect(created()).toBe(1);
  });

  it('routes session notices to their session and the others to everyone', () => {
    const { hub, client } = setup();
    const first: RtMessage[] = [];
    const second: RtMessage[] = [];
    hub.use('s1', (m) => first.push(m));
    hub.use('s2', (m) => second.push(m));
    client().onMessage({ type: 'hands.changed', session_id: 's1' });
    client().onMessage({ type: 'pong' });
    expect(first.map((m) => m.type)).toEqual(['hands.changed', 'pong']);
    expect(second.map((m) => m.type)).toEqual(['pong']);
  });

  it('publishes the socket and bus state and maps a revocation to a signed-out reason', () => {
    const { hub, client, lost } = setup();
    const states = vi.fn();
    hub.use('s1', () => {});
    hub.subscribe(states);
    client().onStatus(true);
    client().onBus(true);
    expect(hub.state()).toEqual({ online: true, busOk: true });
    expect(states).toHaveBeenCalledTimes(2);
    client().onRevoked('SESSION_EXPIRED');
    client().onRevoked('USER_CHOICE');
    client().onRevoked('LOGOUT');
    expect(lost.mock.calls).toEqual([['EXPIRED'], ['USER_CHOICE'], ['EXPIRED']]);
  });
});
