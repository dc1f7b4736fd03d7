// The update flow's store: it mirrors what the host's update service answers and reports, and
// never invents progress. Offers are deferred with "Để sau" for the rest of the app's run.

import { create } from 'zustand';
import {
  updateCheck,
  updateInstall,
  type UpdateCheckResult,
  type UpdateErrorCode,
  type UpdateInstallResult,
  type UpdateProgress,
} from '../../lib/shell';
import type { KeyValueStorage } from '../../lib/storage';

export type UpdateView = 'hidden' | 'available' | 'downloading' | 'installing' | 'error' | 'done';

/** Session storage: survives a reload of the page, not a restart of the app. */
export const UPDATE_LATER_KEY = 'veltra.edu.updateLater';

export interface UpdateState {
  view: UpdateView;
  version: string | null;
  forced: boolean;
  downloaded: number;
  total: number | null;
  code: UpdateErrorCode | null;
  check: () => Promise<void>;
  install: () => Promise<void>;
  later: () => void;
  /**
   * Lets the student go on with the running version after a package that cannot be verified:
   * retrying cannot help, and a mandatory update must not lock the app for the rest of the day.
   * The next check offers the update again.
   */
  goOn: () => void;
  applyProgress: (progress: UpdateProgress) => void;
}

export interface UpdateDeps {
  updateCheck: () => Promise<UpdateCheckResult>;
  updateInstall: () => Promise<UpdateInstallResult>;
  sessionStorage: () => KeyValueStorage;
  warn: (...args: unknown[]) => void;
}

const systemDeps: UpdateDeps = {
  updateCheck,
  updateInstall,
  sessionStorage: () => window.sessionStorage,
  warn: (...args) => console.warn(...args),
};

/** While the host downloads or installs, a check never overwrites the view. */
const BUSY: ReadonlySet<UpdateView> = new Set(['downloading', 'installing', 'done']);

const INITIAL = {
  view: 'hidden',
  version: null,
  forced: false,
  downloaded: 0,
  total: null,
  code: null,
} as const;

export function createUpdateStore(deps: UpdateDeps = systemDeps) {
  const deferred = (): boolean => {
    try {
      return deps.sessionStorage().getItem(UPDATE_LATER_KEY) === '1';
    } catch {
      return false;
    }
  };

  return create<UpdateState>()((set, get) => {
    const busy = () => BUSY.has(get().view);

    const offer = (version: string, forced: boolean) => {
      const state = get();
      if (state.view === 'hidden' || state.version !== version) {
        set({ view: 'available', version, forced, downloaded: 0, total: null, code: null });
      } else if (state.forced !== forced) {
        set({ forced });
      }
    };

    return {
      ...INITIAL,

      async check() {
        if (busy()) return;
        let result: UpdateCheckResult;
        try {
          result = await deps.updateCheck();
        } catch (failure) {
          deps.warn('[update] check failed', failure);
          return;
        }
        if (busy()) return;
        switch (result.status) {
          case 'UPDATE_AVAILABLE': {
            const forced = result.forceUpdate === true;
            // The check still ran, so a later mandatory version is never hidden by "Để sau".
            if (!forced && deferred()) return;
            offer(result.version, forced);
            return;
          }
          case 'NO_UPDATE':
          case 'DISABLED':
            set({ view: 'hidden', version: null, code: null });
            return;
          case 'ERROR':
            deps.warn('[update] check answered', result.code);
            return;
        }
      },

      async install() {
        if (busy()) return;
        set({ view: 'downloading', downloaded: 0, total: null, code: null });
        let result: UpdateInstallResult;
        try {
          result = await deps.updateInstall();
        } catch (failure) {
          deps.warn('[update] install failed', failure);
          set({ view: 'error', code: 'INSTALL_FAILED' });
          return;
        }
        switch (result.status) {
          case 'UPDATE_BLOCKED_IN_ROOM':
            set({ view: 'available', code: null });
            return;
          case 'ERROR':
            set({ view: 'error', code: result.code });
            return;
          case 'INSTALLED':
            set({ view: 'done', version: result.version });
            return;
          case 'ALREADY_INSTALLING':
            return; // the other run's events drive the view
          case 'NO_UPDATE':
          case 'DISABLED':
            set({ view: 'hidden', version: null });
            return;
        }
      },

      later() {
        if (get().forced) return;
        try {
          deps.sessionStorage().setItem(UPDATE_LATER_KEY, '1');
        } catch {
          // Only the memory of the deferral is lost; the offer still goes away for now.
        }
        set({ view: 'hidden', code: null });
      },

      goOn() {
        const { view, code } = get();
        if (view === 'error' && code === 'SIGNATURE_INVALID') set({ view: 'hidden', code: null });
      },

      applyProgress(progress) {
        const version = progress.version ?? get().version;
        switch (progress.phase) {
          case 'downloading':
            set({
              view: 'downloading',
              version,
              downloaded: progress.downloaded,
              total: progress.total,
            });
            return;
          case 'installing':
            set({ view: 'installing', version });
            return;
          case 'success':
            set({ view: 'done', version });
            return;
          case 'error':
            set({ view: 'error', code: progress.code ?? 'INSTALL_FAILED' });
            return;
          case 'blocked':
            set({ view: 'available', code: null });
            return;
          case 'checking':
            return;
        }
      },
    };
  });
}

export type UpdateStore = ReturnType<typeof createUpdateStore>;

export const useUpdate = createUpdateStore();

/** The download's percent when its size is known. */
export function percentOf(downloaded: number, total: number | null): number | null {
  if (total === null || total <= 0) return null;
  return Math.min(100, Math.floor((downloaded * 100) / total));
}
