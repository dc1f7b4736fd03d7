import { describe, expect, it } from 'vitest';
import { fakeHost } from '../shell/fake-host';
import { hostOutbox, memoryOutbox } from './outbox';

describe('memory outbox', () => {
  it('queues an equal report once: anywhere when stamped, only right after itself when not', async () => {
    const outbox = memoryOutbox();
    const stamped = { state: 'LOST', event: 'LEFT_APP', occurredAt: '2026-12-14T08:00:00.000Z' };
    await outbox.push('s1', stamped);
    await outbox.push('s1', { state: 'LOCKING' });
    await outbox.push('s1', { ...stamped });
    await outbox.push('s1', { state: 'LOCKING', event: null });
    await outbox.push('s1', { state: 'LOCKED' });
    await outbox.push('s1', { state: 'LOCKING' });
    await outbox.push('s2', stamped);
    const items = await outbox.list();
    expect(items.map((item) => [item.id, item.sessionId, item.report.state])).toEqual([
      [1, 's1', 'LOST'],
      [2, 's1', 'LOCKING'],
      [3, 's1', 'LOCKED'],
      [4, 's1', 'LOCKING'],
      [5, 's2', 'LOST'],
    ]);
    await outbox.ack(2);
    expect((await outbox.list()).map((item) => item.id)).toEqual([1, 3, 4, 5]);
  });
});

describe('host outbox', () => {
  it('sends every field, absent ones as null, and lists the host items with their session', async () => {
    const host = fakeHost();
    host.handlers.set('plugin:focus-lock|outbox_list', () => [
      { id: 7, queuedAt: 1, report: { sessionId: 's1', event: 'RETURNED', state: 'LOCKED' } },
      { id: 'bad', report: {} },
    ]);
    const outbox = hostOutbox(host);
    await outbox.push('s1', { state: 'LOCKING' });
    expect(host.calls[0]).toEqual({
      command: 'plugin:focus-lock|outbox_push',
      args: {
        report: { sessionId: 's1', state: 'LOCKING', event: null, reason: null, occurredAt: null },
      },
    });
    expect(await outbox.list()).toEqual([
      { id: 7, sessionId: 's1', report: { state: 'LOCKED', event: 'RETURNED' } },
    ]);
  });

  it('spills what the host refuses to memory, lists it after the host items and acks it there', async () => {
    const host = fakeHost();
    host.handlers.set('plugin:focus-lock|outbox_push', () => {
      throw new Error('báo cáo không hợp lệ');
    });
    host.handlers.set('plugin:focus-lock|outbox_list', () => [
      { id: 3, queuedAt: 1, report: { sessionId: 's1', state: 'LOCKED' } },
    ]);
    const outbox = hostOutbox(host);
    await outbox.push('s1', { state: 'LOST', event: 'LEFT_APP' });
    const items = await outbox.list();
    expect(items.map((item) => item.id)).toEqual([3, -1]);
    await outbox.ack(-1);
    await outbox.ack(3);
    expect(host.calls.filter((c) => c.command === 'plugin:focus-lock|outbox_ack')).toEqual([
      { command: 'plugin:focus-lock|outbox_ack', args: { id: 3 } },
    ]);
    expect((await outbox.list()).map((item) => item.id)).toEqual([3]);
  });

  it('counts a failed listing as no host items', async () => {
    const host = fakeHost();
    host.handlers.set('plugin:focus-lock|outbox_list', () => {
      throw new Error('gone');
    });
    expect(await hostOutbox(host).list()).toEqual([]);
  });
});
