import { describe, expect, it, vi } from 'vitest';
import type { UpdateCheckResult, UpdateInstallResult, UpdateProgress } from '../../lib/shell';
import { memoryStorage } from '../../lib/testing/memory-storage';
import { createUpdateStore, percentOf, UPDATE_LATER_KEY, type UpdateDeps } from './update-store';
import { isRoomPath } from './room-path';

const available = (version: string, forceUpdate = false): UpdateCheckResult => ({
  status: 'UPDATE_AVAILABLE',
  currentVersion: '1.0.0',
  version,
  notes: null,
  forceUpdate,
});

function setUp(overrides: Partial<UpdateDeps> = {}) {
  const storage = memoryStorage();
  const deps: UpdateDeps = {
    updateCheck: vi.fn(() => Promise.resolve<UpdateCheckResult>({ status: 'DISABLED' })),
    updateInstall: vi.fn(() => Promise.resolve<UpdateInstallResult>({ status: 'NO_UPDATE' })),
    sessionStorage: () => storage,
    warn: vi.fn(),
    ...overrides,
  };
  return { store: createUpdateStore(deps), deps, storage };
}

const progress = (p: Partial<UpdateProgress> & Pick<UpdateProgress, 'phase'>): UpdateProgress => ({
  version: null,
  downloaded: 0,
  total: null,
  code: null,
  ...p,
});

describe('check', () => {
  it('offers a newer version, and hides the offer when there is none', async () => {
    const { store, deps } = setUp();
    vi.mocked(deps.updateCheck).mockResolvedValueOnce(available('1.2.0'));
    await store.getState().check();
    expect(store.getState()).toMatchObject({ view: 'available', version: '1.2.0', forced: false });
    vi.mocked(deps.updateCheck).mockResolvedValueOnce({
      status: 'NO_UPDATE',
      currentVersion: '1.2.0',
    });
    await store.getState().check();
    expect(store.getState()).toMatchObject({ view: 'hidden', version: null });
  });

  it('stays silent when the check fails: a console line, nothing on screen', async () => {
    const { store, deps } = setUp();
    vi.mocked(deps.updateCheck).mockRejectedValueOnce('lệnh không khả dụng');
    await store.getState().check();
    vi.mocked(deps.updateCheck).mockResolvedValueOnce({ status: 'ERROR', code: 'CHECK_FAILED' });
    await store.getState().check();
    expect(store.getState().view).toBe('hidden');
    expect(deps.warn).toHaveBeenCalledTimes(2);
    expect(vi.mocked(deps.warn).mock.calls[1]).toEqual(['[update] check answered', 'CHECK_FAILED']);
  });

  it('keeps a deferred offer hidden but never a mandatory one', async () => {
    const { store, deps, storage } = setUp();
    vi.mocked(deps.updateCheck).mockResolvedValue(available('1.2.0'));
    await store.getState().check();
    store.getState().later();
    expect(storage.getItem(UPDATE_LATER_KEY)).toBe('1');
    expect(store.getState().view).toBe('hidden');
    await store.getState().check();
    expect(store.getState().view).toBe('hidden');
    expect(deps.updateCheck).toHaveBeenCalledTimes(2); // the check still ran

    vi.mocked(deps.updateCheck).mockResolvedValue(available('1.3.0', true));
    await store.getState().check();
    expect(store.getState()).toMatchObject({ view: 'available', version: '1.3.0', forced: true });
    store.getState().later(); // a mandatory update cannot be put off
    expect(store.getState().view).toBe('available');
  });

  it('does not replace the progress of a running download', async () => {
    let answer: (result: UpdateCheckResult) => void = () => undefined;
    const { store, deps } = setUp();
    vi.mocked(deps.updateCheck).mockImplementationOnce(
      () => new Promise((resolve) => (answer = resolve)),
    );
    const checking = store.getState().check();
    store
      .getState()
      .applyProgress(
        progress({ phase: 'downloading', version: '1.2.0', downloaded: 10, total: 100 }),
      );
    answer(available('1.3.0'));
    await checking;
    expect(store.getState()).toMatchObject({
      view: 'downloading',
      version: '1.2.0',
      downloaded: 10,
    });
    await store.getState().check();
    expect(deps.updateCheck).toHaveBeenCalledTimes(1); // busy: no check at all
  });

  it('keeps the error and its retry when the same version is found again', async () => {
    const { store, deps } = setUp({
      updateInstall: () => Promise.resolve({ status: 'ERROR', code: 'DOWNLOAD_FAILED' }),
    });
    vi.mocked(deps.updateCheck).mockResolvedValue(available('1.2.0'));
    await store.getState().check();
    await store.getState().install();
    expect(store.getState()).toMatchObject({ view: 'error', code: 'DOWNLOAD_FAILED' });
    vi.mocked(deps.updateCheck).mockResolvedValue(available('1.2.0', true));
    await store.getState().check();
    expect(store.getState()).toMatchObject({
      view: 'error',
      code: 'DOWNLOAD_FAILED',
      forced: true,
    });
    vi.mocked(deps.updateCheck).mockResolvedValue(available('1.2.1'));
    await store.getState().check();
    expect(store.getState()).toMatchObject({ view: 'available', version: '1.2.1', code: null });
  });
});

describe('install', () => {
  it.each<[UpdateInstallResult, object]>([
    [{ status: 'UPDATE_BLOCKED_IN_ROOM' }, { view: 'available', code: null }],
    [
      { status: 'ERROR', code: 'SIGNATURE_INVALID' },
      { view: 'error', code: 'SIGNATURE_INVALID' },
    ],
    [
      { status: 'INSTALLED', version: '1.2.0' },
      { view: 'done', version: '1.2.0' },
    ],
    [{ status: 'ALREADY_INSTALLING' }, { view: 'downloading' }],
    [{ status: 'NO_UPDATE' }, { view: 'hidden', version: null }],
    [{ status: 'DISABLED' }, { view: 'hidden', version: null }],
  ])('answers %j with %j', async (result, view) => {
    const { store, deps } = setUp({ updateInstall: () => Promise.resolve(result) });
    vi.mocked(deps.updateCheck).mockResolvedValue(available('1.2.0'));
    await store.getState().check();
    await store.getState().install();
    expect(store.getState()).toMatchObject(view);
  });

  it('shows a bridge failure as an install failure and ignores a second install', async () => {
    let fail: (reason: string) => void = () => undefined;
    const updateInstall = vi.fn(
      () => new Promise<UpdateInstallResult>((_, reject) => (fail = reject)),
    );
    const { store } = setUp({ updateInstall });
    const first = store.getState().install();
    expect(store.getState()).toMatchObject({ view: 'downloading', downloaded: 0, total: null });
    await store.getState().install();
    expect(updateInstall).toHaveBeenCalledTimes(1);
    fail('bridge gone');
    await first;
    expect(store.getState()).toMatchObject({ view: 'error', code: 'INSTALL_FAILED' });
  });
});

describe('deferral and going on', () => {
  it('hides the offer even when session storage refuses to remember it', async () => {
    const { store, deps } = setUp({
      sessionStorage: () => {
        throw new Error('blocked');
      },
    });
    vi.mocked(deps.updateCheck).mockResolvedValue(available('1.2.0'));
    await store.getState().check();
    store.getState().later();
    expect(store.getState().view).toBe('hidden');
  });

  it('lets the student go on only past a package that cannot be verified; the next check offers it again', async () => {
    const { store, deps } = setUp();
    vi.mocked(deps.updateCheck).mockResolvedValue(available('1.2.0', true));
    await store.getState().check();
    store.getState().applyProgress(progress({ phase: 'error', code: 'DOWNLOAD_FAILED' }));
    store.getState().goOn();
    expect(store.getState().view).toBe('error');
    store.getState().applyProgress(progress({ phase: 'error', code: 'SIGNATURE_INVALID' }));
    store.getState().goOn();
    expect(store.getState().view).toBe('hidden');
    await store.getState().check();
    expect(store.getState()).toMatchObject({ view: 'available', forced: true, version: '1.2.0' });
  });
});

describe('progress events', () => {
  it.each<[UpdateProgress, object]>([
    [
      progress({ phase: 'downloading', version: '1.3.0', downloaded: 5, total: 10 }),
      { view: 'downloading', version: '1.3.0', downloaded: 5, total: 10 },
    ],
    [
      progress({ phase: 'downloading', downloaded: 5 }),
      { view: 'downloading', version: '1.2.0', total: null },
    ],
    [progress({ phase: 'installing', version: '1.2.0' }), { view: 'installing' }],
    [progress({ phase: 'success', version: '1.2.0' }), { view: 'done', version: '1.2.0' }],
    [
      progress({ phase: 'error', code: 'SIGNATURE_INVALID' }),
      { view: 'error', code: 'SIGNATURE_INVALID' },
    ],
    [progress({ phase: 'error' }), { view: 'error', code: 'INSTALL_FAILED' }],
    [
      progress({ phase: 'blocked', code: 'UPDATE_BLOCKED_IN_ROOM' }),
      { view: 'available', code: null },
    ],
    [progress({ phase: 'checking' }), { view: 'available', version: '1.2.0' }],
  ])('%j gives %j', async (event, view) => {
    const { store, deps } = setUp();
    vi.mocked(deps.updateCheck).mockResolvedValue(available('1.2.0'));
    await store.getState().check();
    store.getState().applyProgress(event);
    expect(store.getState()).toMatchObject(view);
  });

  it('rounds the percent down and has none without a size', () => {
    expect(percentOf(999, 1000)).toBe(99);
    expect(percentOf(1000, 1000)).toBe(100);
    expect(percentOf(2000, 1000)).toBe(100);
    expect(percentOf(500, null)).toBeNull();
    expect(percentOf(500, 0)).toBeNull();
  });
});

describe('room paths', () => {
  it.each([
    ['/lop/sub-toan-4a', true],
    ['/lop/sub-toan-4a/kiem-tra', true],
    ['lop/x', true],
    ['/student/lop/x', true],
    ['/', false],
    ['/dang-nhap', false],
    ['/flop/x', false],
    ['/lop', false],
    ['/bai-da-luu', false],
  ])('%s is in a room: %s', (path, inRoom) => {
    expect(isRoomPath(path)).toBe(inRoom);
  });
});
