// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { reportSessionLost } from '../api/graphql';
import { buildGraphqlClient } from '../api/client/client';
import { answeringTransport } from '../api/client/testing';
import { i18n } from '../i18n';
import { rememberedSignedOut } from '../lib/shell';
import { useJoinLink } from './join-link';
import { installSessionLostHandler } from './session-lost';
import { signOut, SignOutCover, useSessionExit, type SessionExitDeps } from './sign-out';
import { useClassroom } from './store';
import { cacheStudent } from './testing/render-app';

// The real client, cache and stores; the credential store is the seam: on a classroom computer it
// is the OS keyring, which can refuse a deletion (locked, busy). The transport answers every
// operation, or fails as if the network were gone.

/**
 * A machine whose keyring refuses the first `failures` deletions; every step is logged. Online,
 * the server confirms the sign-out; otherwise every request fails as without network. The cache
 * as it stands when the sign-in (or ended) view opens is kept, to show what the next user finds.
 */
function machine(failures: number, online = false) {
  const log: string[] = [];
  let token: string | null = 'tok';
  let refused = 0;
  const waits: (() => void)[] = [];
  const deps: SessionExitDeps = {
    getToken: () => Promise.resolve(token),
    setToken: () => {
      if (refused < failures) {
        refused += 1;
        log.push('delete refused');
        return Promise.reject(new Error('keyring locked'));
      }
      log.push('delete');
      token = null;
      return Promise.resolve();
    },
    unlock: () => {
      log.push('unlock');
      return Promise.resolve();
    },
    // The test lets each wait end by hand.
    sleep: () => new Promise((resolve) => waits.push(resolve)),
    now: () => new Date('2026-12-14T02:00:00Z'),
  };
  const client = buildGraphqlClient({
    uri: 'http://unused/graphql',
    getToken: deps.getToken,
    getDeviceKey: () => Promise.resolve('key'),
    transport: answeringTransport((name) => {
      log.push(name);
      if (online && name === 'ClassroomLogout') return { data: { logout: true } };
      return new TypeError('Failed to fetch');
    }),
  });
  const cacheAtExit: unknown[] = [];
  const leave = (step: string) => () => {
    cacheAtExit.push(client.extract());
    log.push(step);
  };
  return {
    log,
    deps,
    client,
    cacheAtExit,
    token: () => token,
    waiting: () => waits.length,
    endWait: () => waits.shift()?.(),
    toLogin: vi.fn(leave('to sign-in')),
    toEnded: vi.fn(leave('to ended')),
  };
}

beforeEach(() => {
  window.localStorage.clear();
  window.sessionStorage.clear();
  useClassroom.getState().reset();
  useJoinLink.getState().clear();
});
afterEach(cleanup);

function showCover() {
  render(
    <I18nextProvider i18n={i18n}>
      <SignOutCover />
    </I18nextProvider>,
  );
}

describe('signing out', () => {
  it.each([
    ['with the server told', true],
    ['without network, still', false],
  ])('%s removes the session and opens sign-in empty, with no banner', async (_how, online) => {
    const m = machine(0, online);
    cacheStudent(m.client);
    useClassroom.getState().setDraftUsername('an.nguyen');
    useJoinLink.getState().open('sDemoAnToan4aOpenNow0001');

    await signOut({ client: m.client, toLogin: m.toLogin }, m.deps);

    expect(m.log).toEqual(['ClassroomLogout', 'unlock', 'delete', 'to sign-in']);
    // The next student at this computer finds nothing of this one.
    expect(m.cacheAtExit).toEqual([{}]);
    expect(m.token()).toBeNull();
    expect(useClassroom.getState().signedOut).toBeNull();
    expect(useClassroom.getState().draftUsername).toBe('');
    expect(useJoinLink.getState().link).toBeNull();
    expect(useSessionExit.getState().leaving).toBe(false);
  });

  it('does not open sign-in while the token cannot be deleted, and says so', async () => {
    const m = machine(2);
    showCover();
    const done = signOut({ client: m.client, toLogin: m.toLogin }, m.deps);
    // A second press while the first runs is ignored.
    void signOut({ client: m.client, toLogin: m.toLogin }, m.deps);

    await vi.waitFor(() => expect(m.waiting()).toBe(1));
    await screen.findByText(
      'Chưa xoá được phiên đăng nhập khỏi máy này — đang thử lại. Đừng rời máy khi chưa thấy trang đăng nhập.',
    );
    expect(m.toLogin).not.toHaveBeenCalled();
    expect(useSessionExit.getState().leaving).toBe(true);
    expect(m.token()).toBe('tok');

    act(() => m.endWait());
    await vi.waitFor(() => expect(m.waiting()).toBe(1));
    expect(m.toLogin).not.toHaveBeenCalled();

    act(() => m.endWait());
    await act(() => done);
    expect(m.log).toEqual([
      'ClassroomLogout',
      'unlock',
      'delete refused',
      'delete refused',
      'delete',
      'to sign-in',
    ]);
    expect(m.toLogin).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('a lost session', () => {
  it('unlocks, deletes the token, then shows sign-in with the reason that survives a reload', async () => {
    const m = machine(1);
    cacheStudent(m.client);
    installSessionLostHandler(m.client, m.toLogin, m.toEnded, m.deps);

    reportSessionLost('USER_CHOICE');
    // Requests failing after the token is gone report only "expired"; the first reason stays.
    reportSessionLost('EXPIRED');
    await vi.waitFor(() => expect(m.waiting()).toBe(1));
    expect(m.toLogin).not.toHaveBeenCalled();
    expect(useSessionExit.getState().stuck).toBe(true);

    m.endWait();
    await vi.waitFor(() => expect(m.toLogin).toHaveBeenCalledTimes(1));
    expect(m.log).toEqual(['unlock', 'delete refused', 'delete', 'to sign-in']);
    expect(m.cacheAtExit).toEqual([{}]);
    expect(useClassroom.getState().signedOut).toBe('USER_CHOICE');
    expect(rememberedSignedOut(Date.now())).toBe('USER_CHOICE');
    expect(useSessionExit.getState().stuck).toBe(false);

    // Ready again for the next session.
    reportSessionLost(null);
    await vi.waitFor(() => expect(m.toLogin).toHaveBeenCalledTimes(2));
    expect(useClassroom.getState().signedOut).toBe('USER_CHOICE');
  });

  it('sends a class that ended to the ended view, not to sign-in', async () => {
    const m = machine(0);
    cacheStudent(m.client);
    installSessionLostHandler(m.client, m.toLogin, m.toEnded, m.deps);
    reportSessionLost('SESSION_ENDED');
    await vi.waitFor(() => expect(m.toEnded).toHaveBeenCalledTimes(1));
    expect(m.log).toEqual(['unlock', 'delete', 'to ended']);
    expect(m.cacheAtExit).toEqual([{}]);
    expect(useJoinLink.getState().link?.ended).toEqual({
      reason: 'SESSION_ENDED',
      at: '2026-12-14T02:00:00.000Z',
    });
    expect(useClassroom.getState().signedOut).toBeNull();

    // A request failing late, without a token, only says "expired": the ended view stays.
    reportSessionLost('EXPIRED');
    await vi.waitFor(() => expect(m.toEnded).toHaveBeenCalledTimes(2));
    expect(m.toLogin).not.toHaveBeenCalled();
    expect(useJoinLink.getState().link?.ended?.at).toBe('2026-12-14T02:00:00.000Z');
  });

  const ENTERED = {
    sessionId: 'ses-toan-4a-open',
    subjectId: 'sub-toan-4a',
    target: {
      role: 'STUDENT' as const,
      title: 'Phép nhân có nhớ',
      subjectName: 'Toán',
      className: '4A',
      schoolName: 'Trường Tiểu học Demo',
      channelName: null,
      startsAt: '2026-12-14T01:50:00Z',
      endsAt: '2026-12-14T02:35:00Z',
      opensAt: '2026-12-14T01:35:00Z',
    },
  };

  it.each([
    { who: 'a link participant (a class entered in this window)', entered: true, to: 'to ended' },
    { who: 'a student of the school', entered: false, to: 'to sign-in' },
  ])('sends $who whose session expired, with no cached viewer, $to', async ({ entered, to }) => {
    const m = machine(0);
    if (entered) useJoinLink.getState().enter(ENTERED);
    installSessionLostHandler(m.client, m.toLogin, m.toEnded, m.deps);
    reportSessionLost('EXPIRED');
    await vi.waitFor(() => expect(m.log.at(-1)).toMatch(/^to /));
    expect(m.log).toEqual(['unlock', 'delete', to]);
  });
});
