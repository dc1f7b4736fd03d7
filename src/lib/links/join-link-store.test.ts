import { describe, expect, it, vi } from 'vitest';
import {
  createJoinLinkStore,
  JOIN_LINK_KEY,
  joinLinkOf,
  type JoinEntered,
} from './join-link-store';
import { memoryStorage } from '../testing/memory-storage';

const TOKEN = 's0123456789abcdef';

const entered: JoinEntered = {
  sessionId: 'cs1',
  subjectId: 'sub1',
  target: {
    role: 'STUDENT',
    title: '',
    subjectName: 'Toán',
    className: '9A',
    schoolName: '',
    channelName: null,
    startsAt: '2026-09-30T12:00:00Z',
    endsAt: '2026-09-30T13:00:00Z',
    opensAt: '2026-09-30T11:45:00Z',
  },
};

describe('joinLinkOf', () => {
  it('keeps a valid record and drops each field of the wrong type on its own', () => {
    const stored = {
      token: 'short',
      appTried: 'yes',
      entered: { ...entered, sessionId: 3 },
      autoLobby: 'sub1',
      ended: { reason: 'SESSION_ENDED', at: 5 },
    };
    expect(joinLinkOf(stored)).toEqual({
      token: null,
      appTried: false,
      entered: null,
      autoLobby: 'sub1',
      ended: { reason: 'SESSION_ENDED', at: '' },
    });
    expect(joinLinkOf({ token: TOKEN, entered, ended: { reason: 'LOGOUT' } })).toMatchObject({
      token: TOKEN,
      entered,
      ended: null,
    });
  });

  it.each([[null], ['text'], [[1, 2]]])('reads %j as no record', (raw) => {
    expect(joinLinkOf(raw)).toBeNull();
  });

  it('needs a target with a subject name for the entered class', () => {
    const target = { ...entered.target, subjectName: undefined };
    expect(joinLinkOf({ entered: { ...entered, target } })?.entered).toBeNull();
  });
});

describe('createJoinLinkStore', () => {
  it('goes from a link through entering and the automatic waiting room to the ended note', () => {
    const storage = memoryStorage();
    const store = createJoinLinkStore(() => storage);
    store.open(TOKEN);
    expect(store.get()).toEqual({
      token: TOKEN,
      appTried: false,
      entered: null,
      autoLobby: null,
      ended: null,
    });
    store.enter(entered);
    expect(store.get()).toMatchObject({ token: null, appTried: true, autoLobby: 'sub1' });
    expect(store.takeAutoLobby('other')).toBe(false);
    expect(store.takeAutoLobby('sub1')).toBe(true);
    expect(store.takeAutoLobby('sub1')).toBe(false);
    store.end('SESSION_ENDED', '2026-09-30T12:40:00Z');
    expect(store.get()).toEqual({
      token: null,
      appTried: true,
      entered,
      autoLobby: null,
      ended: { reason: 'SESSION_ENDED', at: '2026-09-30T12:40:00Z' },
    });
    expect(createJoinLinkStore(() => storage).get()).toEqual(store.get());
    store.clear();
    expect(store.get()).toBeNull();
    expect(storage.items.has(JOIN_LINK_KEY)).toBe(false);
  });

  it('never keeps a token of the wrong form', () => {
    const store = createJoinLinkStore(() => memoryStorage());
    store.open('t0123456789abcdef');
    store.open('bad token');
    expect(store.get()?.token).toBeNull();
    store.open(TOKEN);
    store.patch({ token: 'x', appTried: true });
    expect(store.get()).toMatchObject({ token: null, appTried: true });
  });

  it('patches only an existing record and arms the automatic step on an empty one', () => {
    const store = createJoinLinkStore(() => memoryStorage());
    store.patch({ appTried: true });
    expect(store.get()).toBeNull();
    store.armAutoLobby('sub1');
    expect(store.get()).toEqual({
      token: null,
      appTried: true,
      entered: null,
      autoLobby: 'sub1',
      ended: null,
    });
  });

  it('keeps working for the page when storage fails, and tells its subscribers', () => {
    const broken = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('quota');
      },
      removeItem: () => {
        throw new Error('denied');
      },
    };
    const store = createJoinLinkStore(() => broken);
    const listener = vi.fn();
    const unsubscribe = store.subscribe(listener);
    store.open(TOKEN);
    unsubscribe();
    store.clear();
    expect(store.get()).toBeNull();
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it('reads a broken stored value as no record', () => {
    const storage = memoryStorage({ [JOIN_LINK_KEY]: '{broken' });
    expect(createJoinLinkStore(() => storage).get()).toBeNull();
  });
});
