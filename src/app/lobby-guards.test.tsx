// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { GRAPHQL_URL } from '../lib/shell';
import { heldEntryId, sendLeaveLobbyBeacon, useLeaveLobbyOnExit } from './lobby-guards';
import { useLobby } from './lobby-store';

const leave = vi.fn(() => Promise.resolve());
let markLeft: (entryId: string) => void = () => undefined;

function WaitingScreen({ subjectId }: { subjectId: string }) {
  markLeft = useLeaveLobbyOnExit(subjectId, leave);
  return null;
}

const tick = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

beforeEach(() => {
  leave.mockClear();
  useLobby.setState({ lobbies: {} });
  useLobby.getState().hold('sub1', 'entry1', 'cs1');
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  sessionStorage.clear();
});

describe('leaving a held waiting entry on exit', () => {
  it('navigating away leaves the entry exactly once and drops its ticket', async () => {
    const screen = render(<WaitingScreen subjectId="sub1" />);
    screen.unmount();
    await tick();
    cleanup();
    await tick();
    expect(leave.mock.calls).toEqual([['entry1']]);
    expect(heldEntryId('sub1')).toBeNull();
  });

  it('the waiting room left it itself: a later exit sends nothing', async () => {
    const screen = render(<WaitingScreen subjectId="sub1" />);
    markLeft('entry1');
    screen.unmount();
    await tick();
    expect(leave).not.toHaveBeenCalled();
  });

  it('a screen rebuilt at once for the same subject is no exit; another subject is', async () => {
    const screen = render(<WaitingScreen subjectId="sub1" />);
    screen.rerender(<WaitingScreen key="again" subjectId="sub1" />);
    await tick();
    expect(leave).not.toHaveBeenCalled();
    screen.rerender(<WaitingScreen subjectId="sub2" />);
    await tick();
    expect(leave.mock.calls).toEqual([['entry1']]);
  });

  it.each([
    ['a page that closes sends the keep-alive leave', false, 1],
    ['a page kept in the back/forward cache sends nothing', true, 0],
  ])('%s', (_what, persisted, sent) => {
    const send = vi.fn(() => Promise.resolve(new Response('{}')));
    vi.stubGlobal('fetch', send);
    sessionStorage.setItem('secret:session-token', 'tok');
    render(<WaitingScreen subjectId="sub1" />);
    window.dispatchEvent(new PageTransitionEvent('pagehide', { persisted }));
    expect(send).toHaveBeenCalledTimes(sent);
  });
});

describe('sendLeaveLobbyBeacon', () => {
  it('posts the leave with the stored credentials, kept alive, without cookies', () => {
    sessionStorage.setItem('secret:session-token', 'tok');
    sessionStorage.setItem('secret:device-key', 'device-key-1');
    const send = vi.fn((_url: string, _init: RequestInit) => Promise.resolve(new Response('{}')));
    expect(sendLeaveLobbyBeacon('entry1', send as unknown as typeof fetch)).toBe(true);
    const [url, init] = send.mock.calls[0] ?? [];
    expect(url).toBe(GRAPHQL_URL);
    expect(init).toMatchObject({ method: 'POST', keepalive: true, credentials: 'omit' });
    expect(init?.headers).toMatchObject({
      Authorization: 'Bearer tok',
      'X-Veltra-Device': 'device-key-1',
      'Content-Type': 'application/json',
      'X-Requested-With': 'veltra',
    });
    const body = JSON.parse(init?.body as string) as Record<string, unknown>;
    expect(body).toMatchObject({
      operationName: 'ClassroomLeaveLobby',
      variables: { entryId: 'entry1' },
    });
    expect(body.query).toContain('leaveLobby(entryId: $entryId)');
  });

  it('sends nothing without a stored token', () => {
    const send = vi.fn();
    expect(sendLeaveLobbyBeacon('entry1', send as unknown as typeof fetch)).toBe(false);
    expect(send).not.toHaveBeenCalled();
  });
});
