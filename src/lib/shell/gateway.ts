// The gateway between the UI and whatever runs it, built from explicit dependencies so that both
// flavours (desktop host and web page) can be exercised side by side.

import type { VeltraHostBridge } from '../../host-bridge';
import {
  browserSecretKey,
  browserSecretStore,
  createCredentials,
  cryptoRandomBytes,
  hostSecretStore,
  type RandomBytes,
} from './credentials';
import { hostFocusBridge, type FocusBridge, type WebFocusBridge } from './focus';
import { hostWindowCloseRequested, listenCancellable } from './host-events';
import {
  collabHttpOf,
  collabUrlOf,
  DEFAULT_GRAPHQL_URL,
  DEFAULT_PUBLIC_DOMAIN,
  DEFAULT_RT_URL,
  deviceInfoFromHost,
  readSignedOutNote,
  resolveAssetUrl,
  roomShellOf,
  schoolCodeFromHost,
  schoolWebAddressOf,
  settingOr,
  signedOutNote,
  socketProtocols,
  webDeviceInfo,
  type DeviceInfo,
  type RoomShell,
} from './rules';
import type { UpdateCheckResult, UpdateInstallResult, UpdateProgress } from './updates';

export interface BuildSettings {
  apiUrl?: string | undefined;
  wsUrl?: string | undefined;
  classroomWebUrl?: string | undefined;
  publicDomain?: string | undefined;
}

export interface ShellDeps {
  /** The host's bridge object when the page runs inside the desktop host. */
  host: VeltraHostBridge | undefined;
  /** Development build: one test account per tab and a marked device label. */
  dev: boolean;
  settings: BuildSettings;
  /** Accessors, because merely touching the storage can throw (private mode, sandboxing). */
  localStorage: () => Storage;
  sessionStorage: () => Storage;
  userAgent: string;
  maxTouchPoints: number;
  pageHref: string;
  pageHostname: string;
  setDocumentTitle: (title: string) => void;
  webFocus: () => WebFocusBridge | null;
  randomBytes?: RandomBytes;
}

export type PrivacyTarget = 'mic' | 'cam' | 'both';
export type ShareSurface = 'screen' | 'window';
export type BrowserAuthHeaders = { Authorization: string; 'X-Veltra-Device'?: string };

const SCHOOL_CODE_KEY = 'veltra.edu.schoolCode';
const SIGNED_OUT_KEY = 'veltra.edu.signedOut';
const WATERMARK_PREFIX = 'veltra.edu.watermarkSeen.';

const ignore = (): undefined => undefined;

/** A focus bridge for a page that cannot lock anything (no document at all). */
const inertFocusBridge: WebFocusBridge = {
  capabilities: () => Promise.resolve([]),
  lock: () => Promise.reject(new Error('Focus lock is not available')),
  unlock: () => Promise.resolve(),
  setCaptureBlock: () => Promise.resolve(),
  subscribe: () => ignore,
  enterFocusEarly: () => Promise.resolve(),
  dropEarlyFullscreen: () => Promise.resolve(),
};

export function createShell(deps: ShellDeps) {
  const { host, dev, settings } = deps;
  const IN_DESKTOP_HOST = host !== undefined;

  const GRAPHQL_URL = settingOr(settings.apiUrl, DEFAULT_GRAPHQL_URL);
  const RT_URL = settingOr(settings.wsUrl, DEFAULT_RT_URL);
  const COLLAB_URL = collabUrlOf(RT_URL);
  const COLLAB_HTTP = collabHttpOf(GRAPHQL_URL);

  // The web edition keeps secrets across restarts like the app does; a development build keeps
  // them per tab so each tab can hold its own test account.
  const browserStore = dev ? deps.sessionStorage : deps.localStorage;
  const credentials = createCredentials(
    host ? hostSecretStore(host) : browserSecretStore(browserStore),
    deps.randomBytes ?? cryptoRandomBytes,
  );
  const noteStore = host ? deps.localStorage : browserStore;

  function readLocal(key: string): string | null {
    try {
      return deps.localStorage().getItem(key);
    } catch {
      return null;
    }
  }
  function writeLocal(key: string, value: string): void {
    try {
      deps.localStorage().setItem(key, value);
    } catch {
      // Not remembered; nothing else depends on it.
    }
  }

  function browserAuthHeadersNow(): BrowserAuthHeaders | null {
    if (host) return null;
    let token: string | null;
    let storedKey: string | null = null;
    try {
      const storage = browserStore();
      token = storage.getItem(browserSecretKey('session-token'));
      if (token) storedKey = storage.getItem(browserSecretKey('device-key'));
    } catch {
      return null;
    }
    if (!token) return null;
    const headers: BrowserAuthHeaders = { Authorization: `Bearer ${token}` };
    const key = credentials.cachedDeviceKey() ?? storedKey;
    if (key) headers['X-Veltra-Device'] = key;
    return headers;
  }

  async function deviceInfo(): Promise<DeviceInfo> {
    if (host) return deviceInfoFromHost(await host.invoke('device_info'));
    return webDeviceInfo(deps.userAgent, deps.maxTouchPoints, dev);
  }

  function rememberedSignedOut(now: number): string | null {
    let stored: string | null;
    try {
      stored = noteStore().getItem(SIGNED_OUT_KEY);
    } catch {
      return null;
    }
    const { reason, keep } = readSignedOutNote(stored, now);
    if (!keep) {
      try {
        noteStore().removeItem(SIGNED_OUT_KEY);
      } catch {
        // It will be dropped on the next read.
      }
    }
    return reason;
  }

  function rememberSignedOut(reason: string | null, now: number): void {
    try {
      if (reason === null) noteStore().removeItem(SIGNED_OUT_KEY);
      else noteStore().setItem(SIGNED_OUT_KEY, signedOutNote(reason, now));
    } catch {
      // The reason still shows for this run.
    }
  }

  const shell: RoomShell = roomShellOf(IN_DESKTOP_HOST, deps.userAgent);

  const focusBridge: FocusBridge = host
    ? hostFocusBridge(host)
    : (deps.webFocus() ?? inertFocusBridge);
  const webFocus: WebFocusBridge | null = host ? null : (focusBridge as WebFocusBridge);

  return {
    IN_DESKTOP_HOST,
    GRAPHQL_URL,
    RT_URL,
    COLLAB_URL,
    COLLAB_HTTP,
    rtProtocols: async (): Promise<string[]> =>
      socketProtocols(await credentials.getToken(), 'veltra.rt.v1'),
    collabProtocols: async (): Promise<string[]> =>
      socketProtocols(await credentials.getToken(), 'veltra.collab.v1'),

    getToken: credentials.getToken,
    setToken: credentials.setToken,
    getLinkScope: credentials.getLinkScope,
    setLinkScope: credentials.setLinkScope,
    getDeviceKey: credentials.getDeviceKey,
    browserAuthHeadersNow,
    deviceInfo,
    bffAssetUrl: (path: string | null | undefined): string | null =>
      resolveAssetUrl(path, GRAPHQL_URL, deps.pageHref),

    rememberedSchoolCode: (): string => readLocal(SCHOOL_CODE_KEY) ?? '',
    rememberSchoolCode: (code: string): void => writeLocal(SCHOOL_CODE_KEY, code),
    rememberedSignedOut,
    rememberSignedOut,
    schoolWebAddress: (code: string): string =>
      schoolWebAddressOf(
        code,
        settings.classroomWebUrl ?? '',
        settingOr(settings.publicDomain, DEFAULT_PUBLIC_DOMAIN),
      ),
    // The student app never takes the school from its own address.
    hostSchoolCode: (): string | null => null,
    webHostSchoolCode: (): string => (host ? '' : schoolCodeFromHost(deps.pageHostname)),
    roomShell: (): RoomShell => shell,

    openPrivacySettings: host
      ? async (which: PrivacyTarget): Promise<void> => {
          await host.invoke('open_privacy_settings', { which });
        }
      : null,
    // The web view does not open new windows itself, so links go to the system browser.
    openExternalLink: host
      ? async (href: string): Promise<void> => {
          await host.invoke('open_link', { url: href }).catch(ignore);
        }
      : null,
    // On macOS the host must know which picker to show right before the capture request.
    shareSurfacePicker:
      host && shell === 'macos'
        ? async (surface: ShareSurface): Promise<void> => {
            await host.invoke('share_surface', { surface }).catch(ignore);
          }
        : null,
    onWindowCloseRequested: (handler: () => boolean | Promise<boolean>): (() => void) =>
      host ? hostWindowCloseRequested(host, handler) : ignore,
    setWindowTitle: async (title: string): Promise<void> => {
      if (host) await host.invoke('plugin:window|set_title', { title }).catch(ignore);
      else deps.setDocumentTitle(title);
    },
    watermarkSeen: (accountId: string): boolean => readLocal(WATERMARK_PREFIX + accountId) === '1',
    markWatermarkSeen: (accountId: string): void => writeLocal(WATERMARK_PREFIX + accountId, '1'),

    focusBridge,
    enterFocusEarly: (): Promise<void> => webFocus?.enterFocusEarly() ?? Promise.resolve(),
    dropEarlyFullscreen: (): Promise<void> => webFocus?.dropEarlyFullscreen() ?? Promise.resolve(),

    updateCheck: async (): Promise<UpdateCheckResult> => {
      if (!host) return { status: 'DISABLED' };
      return (await host.invoke('update_check')) as UpdateCheckResult;
    },
    updateInstall: async (): Promise<UpdateInstallResult> => {
      if (!host) return { status: 'DISABLED' };
      return (await host.invoke('update_install')) as UpdateInstallResult;
    },
    updateSetInRoom: async (inRoom: boolean): Promise<void> => {
      if (host) await host.invoke('update_set_in_room', { inRoom });
    },
    onUpdateProgress: (cb: (progress: UpdateProgress) => void): (() => void) =>
      host ? listenCancellable(host, 'veltra://cap-nhat', (p) => cb(p as UpdateProgress)) : ignore,
  };
}

export type Shell = ReturnType<typeof createShell>;
