// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { buildGraphqlClient } from '../api/client/client';
import { answeringTransport } from '../api/client/testing';
import { getToken, setToken } from '../lib/shell';
import { useJoinLink } from './join-link';
import { logout } from './logout';

const client = buildGraphqlClient({
  uri: 'http://unused/graphql',
  getToken,
  getDeviceKey: () => Promise.resolve('key'),
  // Without network the session is still removed from this machine.
  transport: answeringTransport(() => new TypeError('Failed to fetch')),
});

afterEach(() => vi.restoreAllMocks());

describe('logout', () => {
  it('forgets the session and the join link, then goes to sign-in', async () => {
    await setToken('tok');
    useJoinLink.getState().open('sDemoAnToan4aOpenNow0001');
    const toLogin = vi.fn();
    await logout(client, toLogin);
    expect(await getToken()).toBeNull();
    expect(useJoinLink.getState().link).toBeNull();
    expect(toLogin).toHaveBeenCalledOnce();
  });

  it('stays when the token cannot be deleted: the next person must not find this session', async () => {
    await setToken('tok');
    vi.spyOn(Storage.prototype, 'removeItem').mockImplementation(() => {
      throw new Error('storage locked');
    });
    const toLogin = vi.fn();
    await expect(logout(client, toLogin)).rejects.toThrow('storage locked');
    expect(toLogin).not.toHaveBeenCalled();
    vi.restoreAllMocks();
    expect(await getToken()).toBe('tok');
  });
});
