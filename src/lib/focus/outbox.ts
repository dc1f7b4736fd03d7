// Where focus reports wait until the server has accepted them: the host's durable outbox inside
// the desktop app (with a memory spill for whatever the host refuses), memory in a browser.

import type { VeltraHostBridge } from '../../host-bridge';

export interface FocusReport {
  state?: string | null;
  event?: string | null;
  reason?: string | null;
  /** ISO-8601 instant of what happened, when it differs from the moment of sending. */
  occurredAt?: string | null;
}

export interface OutboxItem {
  id: number;
  sessionId: string;
  report: FocusReport;
}

export interface FocusOutbox {
  push(sessionId: string, report: FocusReport): Promise<void>;
  /** Items oldest first. */
  list(): Promise<OutboxItem[]>;
  ack(id: number): Promise<void>;
}

const REPORT_FIELDS = ['state', 'event', 'reason', 'occurredAt'] as const;

const sameReport = (a: OutboxItem, sessionId: string, report: FocusReport): boolean =>
  a.sessionId === sessionId &&
  REPORT_FIELDS.every((f) => (a.report[f] ?? null) === (report[f] ?? null));

/**
 * Ids 1, 2, 3…; an equal report already waiting is not queued again: anywhere when it carries its
 * own time, otherwise only right after itself (the same rule as the host's outbox).
 */
export function memoryOutbox(): FocusOutbox {
  let items: OutboxItem[] = [];
  let nextId = 0;
  return {
    push(sessionId, report) {
      const candidates = report.occurredAt ? items : items.slice(-1);
      if (!candidates.some((item) => sameReport(item, sessionId, report))) {
        nextId += 1;
        items.push({ id: nextId, sessionId, report: { ...report } });
      }
      return Promise.resolve();
    },
    list: () => Promise.resolve(items.map((item) => ({ ...item, report: { ...item.report } }))),
    ack(id) {
      items = items.filter((item) => item.id !== id);
      return Promise.resolve();
    },
  };
}

const textOrNull = (value: unknown): string | null => (typeof value === 'string' ? value : null);

function hostItemOf(raw: unknown): OutboxItem | null {
  if (typeof raw !== 'object' || raw === null) return null;
  const { id, report } = raw as { id?: unknown; report?: unknown };
  if (typeof id !== 'number' || typeof report !== 'object' || report === null) return null;
  const fields = report as Record<string, unknown>;
  if (typeof fields.sessionId !== 'string') return null;
  const out: FocusReport = {};
  for (const field of REPORT_FIELDS) {
    const value = textOrNull(fields[field]);
    if (value !== null) out[field] = value;
  }
  return { id, sessionId: fields.sessionId, report: out };
}

/**
 * The host's outbox. A report the host cannot take (refused, or the call failed) goes to a memory
 * spill and is still sent during this run; spilled items are listed after the host's, with negated
 * ids so that an acknowledgement finds its way back.
 */
export function hostOutbox(
  host: VeltraHostBridge,
  spill: FocusOutbox = memoryOutbox(),
): FocusOutbox {
  return {
    async push(sessionId, report) {
      const args = {
        report: {
          sessionId,
          state: report.state ?? null,
          event: report.event ?? null,
          reason: report.reason ?? null,
          occurredAt: report.occurredAt ?? null,
        },
      };
      try {
        await host.invoke('plugin:focus-lock|outbox_push', args);
      } catch {
        await spill.push(sessionId, report);
      }
    },
    async list() {
      let stored: OutboxItem[] = [];
      try {
        const raw = await host.invoke('plugin:focus-lock|outbox_list');
        if (Array.isArray(raw)) {
          stored = raw.map(hostItemOf).filter((item): item is OutboxItem => item !== null);
        }
      } catch {
        stored = [];
      }
      const spilled = (await spill.list()).map((item) => ({ ...item, id: -item.id }));
      return [...stored, ...spilled];
    },
    async ack(id) {
      if (id < 0) {
        await spill.ack(-id);
        return;
      }
      await host.invoke('plugin:focus-lock|outbox_ack', { id });
    },
  };
}
