import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { RtMessage } from '../../lib/realtime/messages';
import { systemTimers } from '../../lib/timers';
import type { RoomInbox } from './room-inbox';
import { createRoomNotices, type RoomNoticeDeps } from './room-notices';

type Place = 'class' | 'waiting' | 'rejoining';

function setup(start: Place, linkScope: string | null = null) {
  const calls: string[] = [];
  let place = start;
  const read = (name: string) => () => {
    calls.push(`read:${name}`);
    return Promise.resolve();
  };
  const inbox = new Proxy({} as RoomInbox, {
    get:
      (_target, name) =>
      (...args: unknown[]) =>
        calls.push(
          `inbox:${String(name)}${args.length && typeof args[0] === 'string' ? `:${args[0]}` : ''}`,
        ),
  });
  const deps: RoomNoticeDeps = {
    reads: {
      session: read('session'),
      board: read('board'),
      level: read('level'),
      hands: read('hands'),
      activities: read('activities'),
    },
    inbox,
    inClass: () => place !== 'waiting',
    rejoining: () => place === 'rejoining',
    linkScope,
    ended: () => calls.push('ended'),
    switched: (label) => calls.push(`switched:${label}`),
    removed: () => calls.push('removed'),
    sessionLost: () => calls.push('sessionLost'),
    admitted: (entryId) => calls.push(`admitted:${entryId}`),
    takeSeat: () => calls.push('takeSeat'),
    timers: systemTimers,
    // Every spread at its longest, so "now" and "soon" differ in time.
    random: () => 0.999,
  };
  const notices = createRoomNotices(deps);
  const settled = async () => {
    await vi.advanceTimersByTimeAsync(2000);
    return calls;
  };
  const moveTo = (next: Place) => (place = next);
  return { notices, calls, settled, moveTo };
}

const msg = (type: string, fields: Record<string, unknown> = {}) =>
  ({ type, session_id: 'ses-1', ...fields }) as unknown as RtMessage;

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('the notice table in class', () => {
  it.each<[string, RtMessage, string[]]>([
    ['session change of both parts', msg('session.changed'), ['read:session', 'read:board']],
    [
      'session change of the board only',
      msg('stage.changed', { parts: ['board'] }),
      ['read:board'],
    ],
    ['focus change of the session', msg('focus.changed', { parts: ['session'] }), ['read:session']],
    ['settings', msg('session.settings.changed'), ['read:session', 'read:board']],
    ['hands', msg('hands.changed'), ['read:hands']],
    ['speaking list', msg('speak.changed'), ['read:hands']],
    ['pins', msg('hand.pins.changed'), ['read:hands']],
    ['spotlight', msg('spotlight.changed'), ['read:session']],
    ['microphone policy', msg('mic.policy.changed'), ['read:session']],
    ['host', msg('host.changed'), ['read:session']],
    ['chat settings', msg('chat.settings.changed'), ['read:session']],
    ['own microphone override', msg('mic.override.changed'), ['read:session']],
    ['board level', msg('class.board_ui.changed'), ['read:level']],
    ['activity timer', msg('activity.timer.changed'), ['read:activities']],
    ['quiz', msg('activity.quiz.changed'), ['read:activities']],
    ['reactions switched off', msg('class.reactions.changed'), ['read:activities']],
    ['quiz progress is for staff', msg('activity.quiz.progress'), []],
    ['a star', msg('activity.star.changed', { star_id: 's' }), ['inbox:star', 'read:activities']],
    ['a quick check', msg('activity.quickcheck.changed'), ['inbox:quickCheck']],
    ['groups', msg('groups.changed'), ['inbox:group']],
    ['group invite', msg('group.invite'), ['inbox:group']],
    ['chat message', msg('chat.message'), ['inbox:chat']],
    ['chat recall', msg('chat.recalled'), ['inbox:chat']],
    ['share', msg('screenshare.changed'), ['inbox:share', 'read:session']],
    [
      'known reaction',
      msg('reaction', { from_account_id: 'acc-2', emoji: 'CLAP' }),
      ['inbox:reaction:acc-2'],
    ],
    ['unknown reaction', msg('reaction', { from_account_id: 'acc-2', emoji: 'POO' }), []],
    ['invited to speak', msg('speak.invited', { turn_id: 't1' }), ['inbox:speak']],
    ['turn ended', msg('speak.ended', { turn_id: 't1' }), ['inbox:speak']],
    ['muted by the teacher', msg('mic.muted'), ['inbox:micMuted']],
    ['removed', msg('participant.removed'), ['removed']],
    ['ended', msg('session.ended', { reason: 'TEACHER' }), ['ended']],
    [
      'another device',
      msg('device.superseded', { device_label: 'Máy tính bảng' }),
      ['switched:Máy tính bảng'],
    ],
    ['another device without a label', msg('device.superseded'), ['switched:null']],
    ['the waiting list is for staff', msg('lobby.changed'), []],
    ['watching again after a reconnection', msg('watching'), []],
  ])('%s', async (_case, message, expected) => {
    const { notices, settled } = setup('class');
    notices.onMessage(message);
    expect((await settled()).sort()).toEqual([...expected].sort());
  });

  it('merges notices arriving within the spread into one read', async () => {
    const { notices, settled } = setup('class');
    notices.onMessage(msg('host.changed'));
    notices.onMessage(msg('spotlight.changed'));
    notices.onMessage(msg('mic.policy.changed'));
    expect(await settled()).toEqual(['read:session']);
  });

  it('reads the own microphone override at once, the others after their spread', async () => {
    const { notices, calls } = setup('class');
    notices.onMessage(msg('mic.override.changed'));
    notices.onMessage(msg('host.changed'));
    expect(calls).toEqual(['read:session']);
    await vi.advanceTimersByTimeAsync(500);
    expect(calls).toEqual(['read:session', 'read:session']);
  });
});

describe('while waiting', () => {
  it.each<[string, RtMessage, string[]]>([
    ['admission', msg('admitted', { entry_id: 'e1' }), ['admitted:e1']],
    ['the class is watched now', msg('watching'), ['takeSeat']],
    ['session change reads only the session', msg('session.changed'), ['read:session']],
    ['hands are refused to a waiting student', msg('hands.changed'), []],
    ['stars are for students in class', msg('activity.star.changed'), []],
    ['activities are not read', msg('activity.timer.changed'), []],
    ['ended', msg('session.ended'), ['ended']],
  ])('%s', async (_case, message, expected) => {
    const { notices, settled } = setup('waiting');
    notices.onMessage(message);
    expect(await settled()).toEqual(expected);
  });

  it('takes the seat on a resync and on every offline poll', async () => {
    const { notices, settled } = setup('waiting');
    notices.onResync();
    notices.onOfflinePoll();
    // The second session read waits for the first to finish.
    expect((await settled()).sort()).toEqual([
      'read:session',
      'read:session',
      'takeSeat',
      'takeSeat',
    ]);
  });
});

describe('room reads while the seat is asked for again', () => {
  it('owes them and reads each once when the rejoin succeeds', async () => {
    const { notices, calls, settled, moveTo } = setup('rejoining');
    notices.onMessage(msg('hands.changed'));
    notices.onMessage(msg('hands.changed'));
    notices.onMessage(msg('session.changed'));
    notices.onMessage(msg('class.board_ui.changed'));
    expect(await settled()).toEqual(['read:session']);
    moveTo('class');
    notices.payOwed();
    expect((await settled()).sort()).toEqual(
      ['read:board', 'read:hands', 'read:level', 'read:session'].sort(),
    );
    notices.payOwed();
    expect(calls).toHaveLength(4);
  });
});

describe('after the channel is back', () => {
  it('reads the session, the board, the level, the hands and the activities at once', () => {
    const { notices, calls } = setup('class');
    notices.onResync();
    expect(calls).toEqual([
      'read:session',
      'read:board',
      'inbox:resync',
      'read:level',
      'read:hands',
      'read:activities',
    ]);
  });

  it('the offline poll reads the session and the board', () => {
    const { notices, calls } = setup('class');
    notices.onOfflinePoll();
    expect(calls).toEqual(['read:session', 'read:board']);
  });
});

describe('the end of a link session', () => {
  it.each([
    ['the teacher ends the link’s class', 'ses-1', 'teacher_ended', 'sessionLost'],
    ['the class closes by itself', 'ses-1', 'auto', 'ended'],
    ['another class of the link', 'ses-9', 'TEACHER', 'ended'],
  ])('%s', (_case, scope, reason, outcome) => {
    const { notices, calls } = setup('class', scope);
    notices.onMessage(msg('session.ended', { reason }));
    expect(calls).toEqual([outcome]);
  });
});

it('stops every scheduled read when disposed', async () => {
  const { notices, settled } = setup('class');
  notices.onMessage(msg('session.changed'));
  notices.dispose();
  expect(await settled()).toEqual([]);
});
