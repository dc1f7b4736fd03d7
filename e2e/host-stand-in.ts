// A stand-in for the desktop host at the command bridge, for the UI's host flavour in Chromium:
// the page finds `window.__VELTRA_HOST__` at load, as it does inside the real host, and every
// command it sends is answered here by the test.
import type { Page } from 'playwright-core';

import { secretCommands } from '../src/lib/shell/fake-host';

export type Handler = (args: Record<string, unknown> | null) => unknown;

export interface HostStandIn {
  /** Every command the page invoked, in order. */
  calls: Array<{ command: string; args: Record<string, unknown> | null }>;
  /** Answers by command; a missing one answers null, a throwing one rejects the call. */
  handlers: Map<string, Handler>;
  /** Delivers a host event to the page's listeners. */
  emit: (event: string, payload: unknown) => Promise<void>;
  callsOf: (command: string) => Array<Record<string, unknown> | null>;
}

const BRIDGE = `(() => {
  const listeners = new Map();
  let next = 1;
  Object.defineProperty(window, '__VELTRA_HOST__', {
    value: Object.freeze({
      invoke: (command, args) => window.__veltraStandInInvoke(command, args ?? null),
      listen: async (event, handler) => {
        const id = next++;
        listeners.set(id, { event, handler });
        return () => listeners.delete(id);
      },
    }),
  });
  window.__veltraStandInEmit = (event, payload) => {
    for (const listener of [...listeners.values()]) {
      if (listener.event === event) listener.handler(payload);
    }
  };
})();`;

/** Installs the stand-in on `page` before its first navigation; `secrets` fill the credential store. */
export async function installHostStandIn(
  page: Page,
  secrets: Record<string, string> = {},
): Promise<HostStandIn> {
  const store = new Map(Object.entries(secrets));
  const standIn: HostStandIn = {
    calls: [],
    handlers: new Map<string, Handler>([
      ['device_info', () => ({ platform: 'linux', name: 'Máy thử nghiệm' })],
      // The credential store refuses what the real host refuses.
      ...secretCommands(store),
    ]),
    emit: (event, payload) =>
      page.evaluate(
        ([name, body]) => {
          (
            window as unknown as { __veltraStandInEmit: (e: string, p: unknown) => void }
          ).__veltraStandInEmit(name, body);
        },
        [event, payload] as const,
      ),
    callsOf: (command) => standIn.calls.filter((c) => c.command === command).map((c) => c.args),
  };
  await page.exposeFunction(
    '__veltraStandInInvoke',
    async (command: string, args: Record<string, unknown> | null) => {
      standIn.calls.push({ command, args });
      const handler = standIn.handlers.get(command);
      return handler ? await handler(args) : null;
    },
  );
  await page.addInitScript({ content: BRIDGE });
  return standIn;
}
