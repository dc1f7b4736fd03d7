import { describe, expect, it, vi } from 'vitest';

import {
  AwayClock,
  nextTab,
  PenHold,
  studentView,
  TAB_START,
  ViewReports,
  workSyncView,
  type StudentView,
  type TabEvent,
  type TabState,
  type WorkSyncContext,
} from './views';

const tab = (view: StudentView, boardDot = false): TabState => ({ view, boardDot });

describe('nextTab', () => {
  const cases: [string, TabState, TabEvent, TabState][] = [
    [
      'board shown on time, from the stage',
      TAB_START,
      { kind: 'boardShown', late: false },
      tab('board'),
    ],
    [
      'board shown on time, from own work',
      tab('workspace'),
      { kind: 'boardShown', late: false },
      tab('board'),
    ],
    [
      'late news on the stage opens the board anyway',
      tab('stage'),
      { kind: 'boardShown', late: true },
      tab('board'),
    ],
    [
      'late news on own work only dots the tab',
      tab('workspace'),
      { kind: 'boardShown', late: true },
      tab('workspace', true),
    ],
    [
      'late news on the board changes nothing',
      tab('board'),
      { kind: 'boardShown', late: true },
      tab('board'),
    ],
    [
      'board gone with an empty work: to the stage',
      tab('board'),
      { kind: 'boardGone', hasWork: false },
      tab('stage'),
    ],
    [
      'board gone with content: to the own work',
      tab('board'),
      { kind: 'boardGone', hasWork: true },
      tab('workspace'),
    ],
    [
      'board gone while on own work clears the dot',
      tab('workspace', true),
      { kind: 'boardGone', hasWork: true },
      tab('workspace'),
    ],
    [
      'board gone while on the stage',
      tab('stage'),
      { kind: 'boardGone', hasWork: true },
      tab('stage'),
    ],
    ['assigned keeps the dot', tab('board', true), { kind: 'assigned' }, tab('workspace', true)],
    ['staged from own work', tab('workspace', true), { kind: 'staged' }, tab('board')],
    [
      'picking the board clears the dot',
      tab('workspace', true),
      { kind: 'pick', view: 'board' },
      tab('board'),
    ],
    [
      'picking own work keeps the dot',
      tab('board', true),
      { kind: 'pick', view: 'workspace' },
      tab('workspace', true),
    ],
  ];
  it.each(cases)('%s', (_name, from, event, to) => {
    expect(nextTab(from, event)).toEqual(to);
  });
});

describe('studentView', () => {
  const cases: [StudentView, boolean, boolean, StudentView][] = [
    ['workspace', true, true, 'workspace'],
    ['workspace', false, true, 'stage'],
    ['board', false, true, 'board'],
    ['board', true, false, 'stage'],
    ['stage', true, true, 'stage'],
  ];
  it.each(cases)('tab %s, work %s, board %s → %s', (view, hasWork, boardOn, shown) => {
    expect(studentView(view, hasWork, boardOn)).toBe(shown);
  });
});

describe('PenHold', () => {
  function hold() {
    const ticks: (() => void)[] = [];
    const gate = new PenHold((run) => ticks.push(run));
    const seen: string[] = [];
    const push = (event: TabEvent) => gate.apply(event, () => seen.push(event.kind));
    const tick = () => ticks.splice(0).forEach((run) => run());
    return { gate, seen, push, tick };
  }

  it('holds the teacher’s pulls under the pen until one tick after it lifts', () => {
    const { gate, seen, push, tick } = hold();
    gate.penDown();
    push({ kind: 'boardShown', late: false });
    push({ kind: 'assigned' });
    push({ kind: 'boardGone', hasWork: false });
    push({ kind: 'pick', view: 'board' });
    expect(seen).toEqual(['boardGone', 'pick']);
    gate.penUp();
    expect(seen).toEqual(['boardGone', 'pick']);
    tick();
    expect(seen).toEqual(['boardGone', 'pick', 'boardShown', 'assigned']);
  });

  it('keeps holding when the pen went down again before the tick', () => {
    const { gate, seen, push, tick } = hold();
    gate.penDown();
    push({ kind: 'staged' });
    gate.penUp();
    gate.penDown();
    tick();
    expect(seen).toEqual([]);
    gate.penUp();
    tick();
    expect(seen).toEqual(['staged']);
  });

  it('lets pulls through when no pen is down', () => {
    const { seen, push } = hold();
    push({ kind: 'staged' });
    expect(seen).toEqual(['staged']);
  });
});

describe('AwayClock', () => {
  it('makes news late within 15 s after an absence of at least 3 s', () => {
    const away = new AwayClock();
    away.set(true, 1000);
    away.set(false, 11_000);
    expect([away.isLate(16_000), away.isLate(26_000), away.isLate(26_001)]).toEqual([
      true,
      true,
      false,
    ]);
  });

  it('ignores a short absence', () => {
    const away = new AwayClock();
    away.set(true, 1000);
    away.set(false, 3999);
    expect(away.isLate(4000)).toBe(false);
  });
});

describe('ViewReports', () => {
  it('sends a pair of class and view once, remembers it while reauthing, repeats on demand', () => {
    const send = vi.fn(() => Promise.resolve(true));
    const reports = new ViewReports(send);
    reports.report('s1', 'board');
    reports.report('s1', 'board');
    reports.report('s1', 'workspace', true);
    reports.report('s2', 'board');
    reports.repeat();
    expect(send.mock.calls).toEqual([
      ['s1', 'BOARD'],
      ['s2', 'BOARD'],
      ['s2', 'BOARD'],
    ]);
  });

  it('lets a failed report go', async () => {
    const reports = new ViewReports(() => Promise.reject(new Error('down')));
    reports.report('s1', 'stage');
    await Promise.resolve();
  });
});

describe('workSyncView', () => {
  const state = {
    status: 'online' as const,
    closed: null,
    boardClosed: false,
    queueFull: false,
    flushing: 0,
    pending: 0,
  };
  const ctx: WorkSyncContext = {
    reachable: true,
    reachableFor: 60_000,
    inWork: true,
    notOnlineSince: null,
  };
  type Case = [string, Partial<typeof state> | object, Partial<WorkSyncContext>, object];
  const cases: Case[] = [
    ['online and idle', {}, {}, { pill: 'saved', banner: null }],
    [
      'online with images to upload',
      {},
      { imagesPending: true },
      { pill: 'sending', banner: null },
    ],
    ['flushing', { flushing: 3 }, {}, { pill: 'sending', banner: null }],
    ['queue full on the work view', { queueFull: true }, {}, { pill: null, banner: 'full' }],
    ['queue full elsewhere', { queueFull: true }, { inWork: false }, { pill: null, banner: null }],
    [
      'closed by the server',
      { status: 'closed', closed: { code: 4500, reason: '' } },
      {},
      { pill: 'failed', banner: null },
    ],
    [
      'closed as expired',
      { status: 'closed', closed: { code: 4401, reason: '' } },
      {},
      { pill: 'saved', banner: null },
    ],
    [
      'offline briefly',
      { status: 'offline' },
      { notOnlineSince: 1000 },
      { pill: 'saved', banner: null },
    ],
    [
      'offline 5 s, channel up 60 s',
      { status: 'offline' },
      { notOnlineSince: 0 },
      { pill: 'failed', banner: null },
    ],
    [
      'offline 5 s, channel up 9 s',
      { status: 'offline' },
      { notOnlineSince: 0, reachableFor: 9000 },
      { pill: null, banner: 'offline' },
    ],
    [
      'connecting 5 s outside the work',
      { status: 'connecting' },
      { notOnlineSince: 0, reachableFor: 0, inWork: false },
      { pill: 'offline', banner: null },
    ],
    ['channel down, board online', {}, { reachable: false }, { pill: null, banner: 'offline' }],
    [
      'channel down, offline briefly',
      { status: 'offline' },
      { reachable: false, notOnlineSince: 2000 },
      { pill: null, banner: null },
    ],
    [
      'channel down, offline 5 s',
      { status: 'offline' },
      { reachable: false, notOnlineSince: 0, inWork: false },
      { pill: 'offline', banner: null },
    ],
  ];
  it.each(cases)('%s', (_name, patch, context, view) => {
    expect(workSyncView({ ...state, ...patch }, 5000, { ...ctx, ...context })).toEqual(view);
  });
});
