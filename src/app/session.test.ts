// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest';
import { getToken, setToken } from '../lib/shell';
import { createJoinLinkStore, useJoinLink } from './join-link';
import { loggedOutPath, settleLostSession } from './session';
import type { SignedOut } from './signed-out';
import { useClassroom } from './store';

beforeEach(() => {
  window.sessionStorage.clear();
  window.localStorage.clear();
  useJoinLink.getState().clear();
  useClassroom.getState().reset();
});

describe('a session read that finds nobody signed in', () => {
  it.each<{
    name: string;
    reason: string | null;
    token: string | null;
    before: SignedOut | null;
    signedOut: SignedOut | null;
    path: '/j' | '/dang-nhap';
  }>([
    {
      name: 'a class that ended goes to the ended view',
      reason: 'SESSION_ENDED',
      token: 'tok',
      before: null,
      signedOut: null,
      path: '/j',
    },
    {
      name: 'a cancelled class, any case',
      reason: 'session_cancelled',
      token: null,
      before: null,
      signedOut: null,
      path: '/j',
    },
    {
      name: 'no reason with a stored token reads as expired',
      reason: null,
      token: 'tok',
      before: null,
      signedOut: 'EXPIRED',
      path: '/dang-nhap',
    },
    {
      name: 'no reason and no token shows no banner',
      reason: null,
      token: null,
      before: null,
      signedOut: null,
      path: '/dang-nhap',
    },
    {
      name: 'a reason already in the store stays',
      reason: 'USER_CHOICE',
      token: 'tok',
      before: 'LOCKED',
      signedOut: 'LOCKED',
      path: '/dang-nhap',
    },
  ])('$name', async ({ reason, token, before, signedOut, path }) => {
    await setToken(token);
    if (before) useClassroom.getState().setSignedOut(before);
    const data = { me: null, signedOutReason: reason };
    expect(loggedOutPath(data)).toBe(path);

    await settleLostSession(reason);

    expect(await getToken()).toBeNull();
    expect(useClassroom.getState().signedOut).toBe(signedOut);
    // After a reload in the same window the server has nothing left to say, yet the way is the same.
    const reloaded = createJoinLinkStore(() => window.sessionStorage);
    expect(Boolean(reloaded.getState().link?.ended)).toBe(path === '/j');
    expect(loggedOutPath({ signedOutReason: null })).toBe(path);
  });
});

describe("the session read's token clean-up", () => {
  it('keeps deleting a token the keyring refused until it is gone', async () => {
    // The keyring is the seam: on a classroom computer it can refuse a deletion (locked, busy).
    let token: string | null = 'tok';
    let refusals = 2;
    const waits: number[] = [];
    await settleLostSession(null, {
      getToken: () => Promise.resolve(token),
      setToken: () => {
        if (refusals > 0) {
          refusals -= 1;
          return Promise.reject(new Error('keyring locked'));
        }
        token = null;
        return Promise.resolve();
      },
      unlock: () => Promise.resolve(),
      sleep: (ms) => {
        waits.push(ms);
        return Promise.resolve();
      },
      now: () => new Date(),
    });
    expect(token).toBeNull();
    expect(waits).toHaveLength(2);
    expect(useClassroom.getState().signedOut).toBe('EXPIRED');
  });
});
