// The single gateway between the UI and whatever runs it: inside the desktop host it invokes host
// commands and listens to host events; as a web page it falls back to browser storage and features.
// Which one is fixed at load time by the presence of the host's bridge object.

import { webFocusBridge } from './shell/focus';
import { createShell } from './shell/gateway';

export { CODE_RE, LESSON_MAX, SIGNED_OUT_TTL_MS, APP_TITLE } from './shell/rules';
export {
  browserDeviceLabel,
  isSafari,
  normalizeCode,
  schoolCodeFromHost,
  windowTitleOf,
} from './shell/rules';
export type { DeviceInfo, DevicePlatform, LinkScope, RoomShell } from './shell/rules';
export type { FocusBridge, FocusBridgeEvent, FocusCapability } from './shell/focus';
export type {
  UpdateCheckResult,
  UpdateErrorCode,
  UpdateInstallResult,
  UpdateProgress,
} from './shell/updates';
export type { BrowserAuthHeaders, PrivacyTarget, ShareSurface } from './shell/gateway';

const hasWindow = typeof window !== 'undefined';
const hasNavigator = typeof navigator !== 'undefined';

const shell = createShell({
  host: hasWindow ? window.__VELTRA_HOST__ : undefined,
  dev: import.meta.env.DEV,
  settings: {
    apiUrl: import.meta.env.VITE_APP_API_URL,
    wsUrl: import.meta.env.VITE_APP_WS_URL,
    classroomWebUrl: import.meta.env.VITE_CLASSROOM_WEB_URL,
    publicDomain: import.meta.env.VITE_PUBLIC_DOMAIN,
  },
  localStorage: () => window.localStorage,
  sessionStorage: () => window.sessionStorage,
  userAgent: hasNavigator ? navigator.userAgent : '',
  maxTouchPoints: hasNavigator ? navigator.maxTouchPoints : 0,
  pageHref: hasWindow ? window.location.href : 'http://localhost/',
  pageHostname: hasWindow ? window.location.hostname : '',
  setDocumentTitle: (title) => {
    if (typeof document !== 'undefined') document.title = title;
  },
  webFocus: () => (typeof document !== 'undefined' ? webFocusBridge() : null),
});

export const {
  IN_DESKTOP_HOST,
  GRAPHQL_URL,
  RT_URL,
  COLLAB_URL,
  COLLAB_HTTP,
  rtProtocols,
  collabProtocols,
  getToken,
  setToken,
  getLinkScope,
  setLinkScope,
  getDeviceKey,
  browserAuthHeadersNow,
  deviceInfo,
  bffAssetUrl,
  rememberedSchoolCode,
  rememberSchoolCode,
  rememberedSignedOut,
  rememberSignedOut,
  schoolWebAddress,
  hostSchoolCode,
  webHostSchoolCode,
  roomShell,
  openPrivacySettings,
  openExternalLink,
  shareSurfacePicker,
  onWindowCloseRequested,
  setWindowTitle,
  watermarkSeen,
  markWatermarkSeen,
  focusBridge,
  enterFocusEarly,
  dropEarlyFullscreen,
  updateCheck,
  updateInstall,
  updateSetInRoom,
  onUpdateProgress,
} = shell;
