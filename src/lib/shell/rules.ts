// Pure rules of the host bridge: address rewriting, school codes, device labels and the parsing of
// stored notes. Nothing here touches the host, the page or the clock; callers pass them in.

export const APP_TITLE = 'Veltra Student';

/** Characters of the lesson title kept with a link session: what its screens show. */
export const LESSON_MAX = 120;
/** The host's credential store refuses an entry longer than this, in UTF-8 bytes. */
export const SECRET_MAX_BYTES = 512;

export const SIGNED_OUT_TTL_MS = 600000;

export const DEFAULT_GRAPHQL_URL = 'http://127.0.0.1:58081/edu/graphql';
export const DEFAULT_RT_URL = 'ws://127.0.0.1:58081/edu/ws';
export const DEFAULT_PUBLIC_DOMAIN = 'veltra.vn';

/** A build-time setting counts only when it holds something. */
export function settingOr(value: string | undefined, fallback: string): string {
  return value !== undefined && value !== '' ? value : fallback;
}

/** The board channel lives beside the realtime channel: only a final "/ws" path segment moves. */
export function collabUrlOf(rtUrl: string): string {
  const queryAt = rtUrl.indexOf('?');
  const path = queryAt < 0 ? rtUrl : rtUrl.slice(0, queryAt);
  const query = queryAt < 0 ? '' : rtUrl.slice(queryAt);
  if (!path.endsWith('/ws')) return rtUrl;
  return `${path.slice(0, -'/ws'.length)}/collab${query}`;
}

/** Board downloads use the API's context path with "/collab" in place of "/graphql". */
export function collabHttpOf(graphqlUrl: string): string {
  if (!graphqlUrl.endsWith('/graphql')) return graphqlUrl;
  return `${graphqlUrl.slice(0, -'/graphql'.length)}/collab`;
}

/** The web view cannot put a header on a WebSocket, so the token rides as a sub-protocol. */
export function socketProtocols(token: string | null, protocol: string): string[] {
  return token ? [`bearer.${token}`, protocol] : [protocol];
}

/** Server-relative asset paths (school logos, images) are served by the API host. */
export function resolveAssetUrl(
  path: string | null | undefined,
  graphqlUrl: string,
  pageHref: string,
): string | null {
  if (path === null || path === undefined || path === '') return null;
  if (!path.startsWith('/')) return path;
  try {
    return new URL(path, new URL(graphqlUrl, pageHref)).toString();
  } catch {
    return path;
  }
}

export const CODE_RE = /^[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?$/;

export function normalizeCode(raw: string): string {
  return raw.trim().toLowerCase();
}

const RESERVED_FIRST_LABELS = new Set(['api', 'www', 'app', 'student', 'platform', 'localhost']);

/** The web edition is served at "<school code>.<domain>/student/". */
export function schoolCodeFromHost(hostname: string): string {
  const host = hostname.trim().toLowerCase();
  if (host === '' || host.includes(':') || /^[\d.]+$/.test(host)) return '';
  const labels = host.split('.');
  const minLabels = labels[labels.length - 1] === 'localhost' ? 2 : 3;
  if (labels.length < minLabels) return '';
  const first = labels[0] ?? '';
  if (RESERVED_FIRST_LABELS.has(first)) return '';
  return CODE_RE.test(first) ? first : '';
}

/** The address a teacher uses for the school's web classroom. */
export function schoolWebAddressOf(code: string, template: string, publicDomain: string): string {
  const trimmed = template.trim();
  if (trimmed === '') return `${code}.${publicDomain}`;
  const address = trimmed.replaceAll('{org}', code).replace(/^https?:\/\//, '');
  return address.endsWith('/') ? address.slice(0, -1) : address;
}

const BROWSERS: ReadonlyArray<readonly [string, RegExp]> = [
  ['Edge', /Edg\//],
  ['Cốc Cốc', /coccoc|coc_coc/i],
  ['Opera', /OPR\//],
  ['Firefox', /Firefox\//],
  ['Chrome', /(?:Chrome|CriOS)\//],
  ['Safari', /Safari\//],
];

const SYSTEMS: ReadonlyArray<readonly [string, RegExp]> = [
  ['iPhone', /iPhone/],
  ['Android', /Android/],
  ['Windows', /Windows/],
  ['Chromebook', /CrOS/],
  ['macOS', /Mac OS X|Macintosh/],
  ['Linux', /Linux/],
];

/** A label for the user to recognise this browser among their devices; never used to authorise. */
export function browserDeviceLabel(ua: string, maxTouchPoints = 0): string {
  const browser = BROWSERS.find(([, re]) => re.test(ua))?.[0] ?? 'Trình duyệt';
  const system =
    ua.includes('iPad') || (ua.includes('Macintosh') && maxTouchPoints > 1)
      ? 'iPad'
      : SYSTEMS.find(([, re]) => re.test(ua))?.[0];
  return system ? `${browser} trên ${system}` : browser;
}

export function isSafari(ua: string): boolean {
  return /Safari\//.test(ua) && !/(?:Chrome|Chromium|CriOS|Edg|FxiOS|Firefox)\//.test(ua);
}

export type RoomShell = 'windows' | 'macos' | 'safari' | 'browser';

export function roomShellOf(inDesktopHost: boolean, ua: string): RoomShell {
  if (inDesktopHost) return /windows/i.test(ua) ? 'windows' : 'macos';
  return isSafari(ua) ? 'safari' : 'browser';
}

export function windowTitleOf(className?: string | null): string {
  return className ? `${APP_TITLE} — ${className}` : APP_TITLE;
}

export type DevicePlatform = 'WINDOWS' | 'MACOS' | 'LINUX' | 'WEB';

export interface DeviceInfo {
  platform: DevicePlatform;
  label: string;
}

const HOST_PLATFORMS: ReadonlyMap<unknown, DevicePlatform> = new Map([
  ['windows', 'WINDOWS'],
  ['linux', 'LINUX'],
]);

/** The host reports "macos", "windows" or "linux"; anything unrecognised counts as macOS. */
export function deviceInfoFromHost(raw: unknown): DeviceInfo {
  const { platform, name } = (typeof raw === 'object' && raw !== null ? raw : {}) as Record<
    string,
    unknown
  >;
  return {
    platform: HOST_PLATFORMS.get(platform) ?? 'MACOS',
    label: typeof name === 'string' ? name.slice(0, 60) : '',
  };
}

export function webDeviceInfo(ua: string, maxTouchPoints: number, devBuild: boolean): DeviceInfo {
  const label = browserDeviceLabel(ua, maxTouchPoints);
  return { platform: 'WEB', label: devBuild ? `${label} (chạy thử)` : label };
}

/** The class of the current link session. */
export interface LinkScope {
  subjectId: string;
  sessionId: string;
  lesson: string;
}

/** A stored JSON object, or null when the text is absent, unparsable or not an object. */
export function parseStoredObject(stored: string | null): Record<string, unknown> | null {
  if (stored === null || stored === '') return null;
  let value: unknown;
  try {
    value = JSON.parse(stored);
  } catch {
    return null;
  }
  return typeof value === 'object' && value !== null ? (value as Record<string, unknown>) : null;
}

export function parseLinkScope(stored: string | null): LinkScope | null {
  const value = parseStoredObject(stored);
  if (!value) return null;
  const { subjectId, sessionId, lesson } = value;
  if (typeof subjectId !== 'string' || subjectId === '') return null;
  if (typeof sessionId !== 'string' || sessionId === '') return null;
  return { subjectId, sessionId, lesson: typeof lesson === 'string' ? lesson : '' };
}

const utf8Bytes = (text: string) => new TextEncoder().encode(text).length;

/**
 * The stored form of a link scope. The title is cut, by whole characters, until the record fits
 * the credential store, which would refuse it: a title of escaped characters writes six bytes each.
 */
export function serializeLinkScope(scope: LinkScope): string {
  const characters = [...scope.lesson].slice(0, LESSON_MAX);
  const write = (lesson: string) =>
    JSON.stringify({ subjectId: scope.subjectId, sessionId: scope.sessionId, lesson });
  let text = write(characters.join(''));
  while (utf8Bytes(text) > SECRET_MAX_BYTES && characters.length > 0) {
    characters.pop();
    text = write(characters.join(''));
  }
  return text;
}

/** The signed-out note: a reason and the moment the session was found lost. */
export function signedOutNote(reason: string, now: number): string {
  return `${reason}|${now}`;
}

/**
 * Reads a stored signed-out note. `keep` is false when the entry must be removed: malformed notes
 * and notes older than ten minutes must not reach a later launch or the next user.
 */
export function readSignedOutNote(
  stored: string | null,
  now: number,
): { reason: string | null; keep: boolean } {
  if (stored === null) return { reason: null, keep: true };
  const at = stored.indexOf('|');
  const reason = at < 0 ? '' : stored.slice(0, at);
  const timePart = at < 0 ? '' : stored.slice(at + 1);
  const time = timePart.trim() === '' ? NaN : Number(timePart);
  if (reason === '' || Number.isNaN(time) || now - time >= SIGNED_OUT_TTL_MS) {
    return { reason: null, keep: false };
  }
  return { reason, keep: true };
}

/** Base64url without padding, as the server expects device keys. */
export function base64UrlOf(bytes: Uint8Array): string {
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replaceAll('+', '-').replaceAll('/', '_').replaceAll('=', '');
}
