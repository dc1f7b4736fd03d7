// A stand-in for the socket client under the channel hub, for tests of the hub and of the screens'
// hooks: it records what the hub asks of it and hands the test the callbacks the hub gave it.

import type { HubClient, HubClientCallbacks } from './channel-hub';

export function fakeHubClient() {
  const calls: string[] = [];
  let given: HubClientCallbacks | null = null;
  let created = 0;
  const create = (callbacks: HubClientCallbacks): HubClient => {
    given = callbacks;
    created += 1;
    return {
      start: () => calls.push('start'),
      stop: () => calls.push('stop'),
      watch: (id) => calls.push(`watch ${id}`),
      unwatch: (id) => calls.push(`unwatch ${id}`),
      probe: () => calls.push('probe'),
    };
  };
  /** The callbacks of the client the hub created. */
  const callbacks = (): HubClientCallbacks => {
    if (!given) throw new Error('no client yet');
    return given;
  };
  return { calls, create, callbacks, created: () => created };
}
