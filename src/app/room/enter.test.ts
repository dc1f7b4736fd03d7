import { CombinedGraphQLErrors } from '@apollo/client/errors';
import { describe, expect, it, vi } from 'vitest';
import { createEnter, type EntryCalls, type JoinVariables } from './enter';
import type { JoinAnswer, LobbyAnswer, StepTexts } from './steps';

const names = { subjectName: 'Toán', className: '4A' };
const texts: StepTexts = (key, values) => (values ? `${key} ${JSON.stringify(values)}` : key);
const session = { id: 'ses-1', opensAt: '2026-12-14T01:00:00Z' } as NonNullable<
  NonNullable<JoinAnswer>['session']
>;
const entry = { id: 'entry-1', reason: 'FIRST' } as NonNullable<NonNullable<LobbyAnswer>['entry']>;

const join = (fields: Partial<NonNullable<JoinAnswer>>): NonNullable<JoinAnswer> =>
  ({
    outcome: null,
    token: null,
    session: null,
    canSwitch: false,
    ...fields,
  }) as NonNullable<JoinAnswer>;
const token = {
  livekitUrl: '/edu/media',
  token: 'jwt',
  participantId: 'a',
  room: 'ses-1',
  startMuted: false,
};
const refusal = (code: string, reason?: string, message = 'Máy chủ nói') =>
  new CombinedGraphQLErrors({ data: null, errors: [{ message, extensions: { code, reason } }] });

function entrance(
  joinAnswer: () => Promise<JoinAnswer | null>,
  lobbyAnswer?: () => Promise<LobbyAnswer | null>,
) {
  const join = vi.fn<EntryCalls['join']>(joinAnswer);
  const joinLobby = vi.fn<EntryCalls['joinLobby']>(
    lobbyAnswer ?? (() => Promise.reject(new Error('no lobby expected'))),
  );
  const calls: EntryCalls = { join, joinLobby };
  const enter = createEnter({
    calls,
    texts,
    sessionIdOf: (subject) => (subject === 'sub-link' ? 'ses-link' : undefined),
    capabilities: () => Promise.resolve(['FOCUS_LOCK', 'BREAKOUT']),
  });
  return { enter, join, joinLobby };
}

describe('enter: the join answer decides the step', () => {
  it.each<[string, NonNullable<JoinAnswer>, unknown]>([
    [
      'a token with its session enters',
      join({ outcome: 'TOKEN', token, session }),
      {
        kind: 'room',
        join: { connection: { url: '/edu/media', token: 'jwt' }, session, room: { kind: 'MAIN' } },
      },
    ],
    [
      'a group room answer names the group',
      join({ outcome: 'TOKEN', token, session, roomKind: 'GROUP', groupId: 'g1' }),
      {
        kind: 'room',
        join: {
          connection: { url: '/edu/media', token: 'jwt' },
          session,
          room: { kind: 'GROUP', groupId: 'g1' },
        },
      },
    ],
    [
      'a token without a session is the server’s fault',
      join({ outcome: 'TOKEN', token }),
      { kind: 'error', failure: 'server' },
    ],
    [
      'another device in class asks to switch',
      join({ outcome: 'OTHER_DEVICE_IN_ROOM', canSwitch: true, otherDeviceLabel: 'Máy bảng' }),
      { kind: 'ask', deviceLabel: 'Máy bảng' },
    ],
    [
      'a locked room blocks',
      join({ outcome: 'ROOM_LOCKED' }),
      { kind: 'blocked', block: 'ROOM_LOCKED' },
    ],
    ['a removal blocks', join({ outcome: 'REMOVED' }), { kind: 'blocked', block: 'REMOVED' }],
    [
      'an ended class flashes and ends the visit',
      join({ outcome: 'ENDED' }),
      {
        kind: 'flash',
        classEnded: true,
        flash: { kind: 'info', title: 's18.flash.ended {"subject":"Toán · 4A"}' },
      },
    ],
    [
      'a class not open yet names its opening time in Vietnam',
      join({ outcome: 'NOT_OPEN', opensAt: '2026-12-14T01:00:00Z' }),
      {
        kind: 'flash',
        classEnded: true,
        flash: { kind: 'info', title: 's18.flash.notYet {"subject":"Toán · 4A","time":"08:00"}' },
      },
    ],
    [
      'an unknown outcome is the server’s fault',
      join({ outcome: 'SOMETHING' as never }),
      { kind: 'error', failure: 'server' },
    ],
    ['the waiting room is needed', join({ outcome: 'NEEDS_LOBBY' }), { kind: 'lobbyNeeded' }],
    [
      'another device without a switch waits',
      join({ outcome: 'OTHER_DEVICE_IN_ROOM' }),
      { kind: 'lobbyNeeded' },
    ],
  ])('%s', async (_case, answer, step) => {
    const { enter } = entrance(() => Promise.resolve(answer));
    await expect(enter('sub-1', { lobbyIfNeeded: false }, names)).resolves.toEqual(step);
  });

  it('reads an empty answer as a failure of the system', async () => {
    const { enter } = entrance(() => Promise.resolve(null));
    await expect(enter('sub-1', { lobbyIfNeeded: true }, names)).resolves.toEqual({
      kind: 'error',
      failure: 'server',
    });
  });
});

describe('enter: the waiting room after a join that asks for it', () => {
  it.each<[string, NonNullable<LobbyAnswer>, unknown]>([
    [
      'an open class gives a ticket',
      { state: 'OPEN', entry, session },
      { kind: 'lobby', ticket: { entry, session } },
    ],
    [
      'a locked room blocks',
      { state: 'ROOM_LOCKED', entry: null, session },
      { kind: 'blocked', block: 'ROOM_LOCKED' },
    ],
    [
      'an ended class ends the visit',
      { state: 'ENDED', entry: null, session },
      expect.objectContaining({ kind: 'flash', classEnded: true }),
    ],
    [
      'an open class without an entry is a refusal, not an ended class',
      { state: 'OPEN', entry: null, session: null },
      expect.objectContaining({ kind: 'flash', classEnded: false }),
    ],
  ])('%s', async (_case, lobby, step) => {
    const { enter, joinLobby } = entrance(
      () => Promise.resolve(join({ outcome: 'NEEDS_LOBBY' })),
      () => Promise.resolve(lobby),
    );
    const deviceCheck = { mic: 'PASSED', camera: 'FAILED' } as const;
    await expect(enter('sub-link', { lobbyIfNeeded: true, deviceCheck }, names)).resolves.toEqual(
      step,
    );
    expect(joinLobby).toHaveBeenCalledWith({
      subjectId: 'sub-link',
      deviceCheck,
      sessionId: 'ses-link',
    });
  });
});

describe('enter: refusals and failures', () => {
  it.each<[string, Error, unknown]>([
    [
      'not a member of the class',
      refusal('FORBIDDEN', 'ROOM_FORBIDDEN'),
      { kind: 'flash', classEnded: false, flash: { kind: 'info', title: 's18.flash.forbidden' } },
    ],
    [
      'a full class with the server’s words',
      refusal('FORBIDDEN', 'SESSION_FULL', 'Lớp đủ 40 bạn'),
      expect.objectContaining({
        flash: { kind: 'info', title: 'Lớp đủ 40 bạn' },
        classEnded: false,
      }),
    ],
    [
      'a full class without words',
      refusal('FORBIDDEN', 'SESSION_FULL', ''),
      expect.objectContaining({ flash: { kind: 'info', title: 's18.flash.full' } }),
    ],
    [
      'an expired link',
      refusal('FORBIDDEN', 'LINK_EXPIRED'),
      expect.objectContaining({
        flash: { kind: 'info', title: 's117.joinEnded' },
        classEnded: false,
      }),
    ],
    [
      'a revoked link',
      refusal('FORBIDDEN', 'LINK_REVOKED'),
      expect.objectContaining({ flash: { kind: 'info', title: 's117.joinCancelled' } }),
    ],
    [
      'an invalid link',
      refusal('NOT_FOUND', 'LINK_INVALID'),
      expect.objectContaining({ flash: { kind: 'info', title: 's117.joinInvalid' } }),
    ],
    [
      'another class’s link',
      refusal('FORBIDDEN', 'SCOPE_SESSION_MISMATCH', 'Liên kết khác'),
      expect.objectContaining({ flash: { kind: 'info', title: 'Liên kết khác' } }),
    ],
    ['required devices', refusal('FORBIDDEN', 'DEVICE_REQUIRED'), { kind: 'deviceRequired' }],
    [
      'no answer from the server',
      new TypeError('Failed to fetch'),
      { kind: 'error', failure: 'network' },
    ],
    [
      'a 5xx',
      new Error('Response not successful: Received status code 503'),
      { kind: 'error', failure: 'server' },
    ],
  ])('%s', async (_case, error, step) => {
    const { enter } = entrance(() => Promise.reject(error));
    await expect(enter('sub-1', { lobbyIfNeeded: true }, names)).resolves.toEqual(step);
  });
});

describe('enter: what every join sends', () => {
  it('sends the capabilities, the session of the chosen class and the last rejoin token', async () => {
    let answer = join({ outcome: 'TOKEN', token, session, rejoinToken: 'rj-1' });
    const { enter, join: sentJoin } = entrance(() => Promise.resolve(answer));
    await enter('sub-link', { lobbyIfNeeded: false }, names);
    answer = join({ outcome: 'NEEDS_LOBBY' });
    await enter('sub-link', { lobbyIfNeeded: false, switchDevice: true }, names);
    await enter('sub-1', { lobbyIfNeeded: false }, names);
    const sent = sentJoin.mock.calls.map(([variables]): JoinVariables => variables);
    expect(sent).toEqual([
      {
        subjectId: 'sub-link',
        switchDevice: false,
        capabilities: ['FOCUS_LOCK', 'BREAKOUT'],
        sessionId: 'ses-link',
      },
      {
        subjectId: 'sub-link',
        switchDevice: true,
        capabilities: ['FOCUS_LOCK', 'BREAKOUT'],
        rejoinToken: 'rj-1',
        sessionId: 'ses-link',
      },
      { subjectId: 'sub-1', switchDevice: false, capabilities: ['FOCUS_LOCK', 'BREAKOUT'] },
    ]);
  });
});
