// A stand-in for the desktop host's bridge object, for exercising the host flavour in tests.

import type { VeltraHostBridge } from '../../host-bridge';

export type CommandHandler = (args: Record<string, unknown> | undefined) => unknown;

export interface FakeHost extends VeltraHostBridge {
  /** Every command invoked, in order. */
  calls: Array<{ command: string; args: Record<string, unknown> | undefined }>;
  /** Command handlers; a missing handler resolves with null, a throwing one rejects. */
  handlers: Map<string, CommandHandler>;
  /** Delivers a host event to the subscribed handlers. */
  emit(event: string, payload: unknown): void;
  /** Number of live subscriptions per event. */
  subscribers(event: string): number;
  /** Holds subscriptions unconfirmed until `confirm()`; a failing one rejects instead. */
  holdListen: boolean;
  failListen: boolean;
  confirm(): void;
}

export function fakeHost(): FakeHost {
  const subs = new Map<string, Set<(payload: unknown) => void>>();
  const held: Array<() => void> = [];
  const host: FakeHost = {
    calls: [],
    handlers: new Map(),
    holdListen: false,
    failListen: false,
    invoke(command, args) {
      const record = args as Record<string, unknown> | undefined;
      host.calls.push({ command, args: record });
      const handler = host.handlers.get(command);
      try {
        return Promise.resolve(handler ? handler(record) : null);
      } catch (error) {
        return Promise.reject(error instanceof Error ? error : new Error(String(error)));
      }
    },
    listen(event, handler) {
      if (host.failListen) return Promise.reject(new Error('listen refused'));
      const subscribe = (): (() => void) => {
        const set = subs.get(event) ?? new Set();
        subs.set(event, set);
        set.add(handler);
        return () => {
          set.delete(handler);
        };
      };
      if (!host.holdListen) return Promise.resolve(subscribe());
      return new Promise((resolve) => held.push(() => resolve(subscribe())));
    },
    emit(event, payload) {
      for (const handler of [...(subs.get(event) ?? [])]) handler(payload);
    },
    subscribers: (event) => subs.get(event)?.size ?? 0,
    confirm() {
      for (const release of held.splice(0)) release();
    },
  };
  return host;
}

/** A secret store inside the fake host, answering the three secret commands. */
export function withSecrets(
  host: FakeHost,
  secrets = new Map<string, string>(),
): Map<string, string> {
  host.handlers.set('secret_get', (a) => secrets.get(String(a?.name)) ?? null);
  host.handlers.set('secret_set', (a) => {
    secrets.set(String(a?.name), String(a?.value));
  });
  host.handlers.set('secret_delete', (a) => {
    secrets.delete(String(a?.name));
  });
  return secrets;
}
