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

/**
 * The desktop host's own rules for its credential store, with its refusal texts: three names,
 * and a value of 1 to 512 bytes once UTF-8 encoded, checked before the name. A write the real host
 * refuses must fail here too, or a test would pass on a value the app could never keep.
 */
export function checkHostSecret(command: string, args: Record<string, unknown> | null | undefined) {
  if (command === 'secret_set') {
    const value = typeof args?.value === 'string' ? args.value : '';
    const bytes = new TextEncoder().encode(value).length;
    if (bytes === 0 || bytes > 512) throw new Error('giá trị không hợp lệ');
  }
  const name = args?.name;
  if (name !== 'session-token' && name !== 'device-key' && name !== 'link-scope') {
    throw new Error('tên bí mật không hợp lệ');
  }
  return name;
}

/** The three secret commands over `secrets`, under the host's rules. */
export function secretCommands(
  secrets: Map<string, string>,
): Array<[string, (args: Record<string, unknown> | null | undefined) => unknown]> {
  return [
    ['secret_get', (a) => secrets.get(checkHostSecret('secret_get', a)) ?? null],
    [
      'secret_set',
      (a) => {
        secrets.set(checkHostSecret('secret_set', a), String(a?.value));
        return null;
      },
    ],
    [
      'secret_delete',
      (a) => {
        secrets.delete(checkHostSecret('secret_delete', a));
        return null;
      },
    ],
  ];
}

/** A secret store inside the fake host, answering the three secret commands. */
export function withSecrets(
  host: FakeHost,
  secrets = new Map<string, string>(),
): Map<string, string> {
  for (const [command, handler] of secretCommands(secrets)) host.handlers.set(command, handler);
  return secrets;
}
