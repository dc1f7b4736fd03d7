// Pure rules of the two link forms that lead a student into a class: the subject deep link
// "veltra://<school code>/edu/l/<slug>" and the personal join link ".../j/<token>". A join token is
// a credential: nothing here logs it, and a string of the wrong form is never handed on.

import { CODE_RE } from '../shell/rules';

export const APP_SCHEME = 'veltra';
export const TEACHER_APP_SCHEME = 'veltra-teacher';
export const REPLACED_NOTE_MS = 1800;
export const APP_WAIT_MS = 2000;
export const EARLY_COUNTDOWN_MAX_MIN = 120;

/** URL parsing that never throws: anything unusable is null. */
function urlOf(raw: string): URL | null {
  try {
    return new URL(raw.trim());
  } catch {
    return null;
  }
}

function decoded(text: string): string | null {
  try {
    return decodeURIComponent(text);
  } catch {
    return null;
  }
}

// Subject deep links

export interface DeepLink {
  schoolCode: string;
  slug: string;
}

const SLUG_RE = /^[a-z0-9][a-z0-9-]{0,127}$/;
const DEEP_LINK_PATH_RE = /^\/edu\/l\/([^/]+)\/?$/;

export function parseDeepLink(raw: string): DeepLink | null {
  const url = urlOf(raw);
  if (url?.protocol !== `${APP_SCHEME}:`) return null;
  const slugPart = DEEP_LINK_PATH_RE.exec(url.pathname)?.[1];
  if (slugPart === undefined) return null;
  const schoolCode = decoded(url.hostname)?.toLowerCase();
  const slug = decoded(slugPart)?.toLowerCase();
  if (schoolCode === undefined || !CODE_RE.test(schoolCode)) return null;
  if (slug === undefined || !SLUG_RE.test(slug)) return null;
  return { schoolCode, slug };
}

export function buildDeepLink(code: string, slug: string): string {
  return `${APP_SCHEME}://${encodeURIComponent(code)}/edu/l/${encodeURIComponent(slug)}`;
}

/** The app's link for a subject page the web edition was asked to open, when one can be built. */
export function appLinkFor(returnTo: string, schoolCode: string | null): string | null {
  const slugPart = /^\/l\/([^/?#]+)$/.exec(returnTo)?.[1];
  if (slugPart === undefined || !schoolCode) return null;
  const slug = decoded(slugPart);
  return slug === null ? null : buildDeepLink(schoolCode, slug);
}

export type LinkTarget = { go: 'home' } | { go: 'room'; slug: string };

/** A link of another school cannot open a class in this session: it goes home instead. */
export function linkTarget(link: DeepLink, sessionSchoolCode: string | null): LinkTarget {
  if (sessionSchoolCode && sessionSchoolCode.toLowerCase() !== link.schoolCode.toLowerCase()) {
    return { go: 'home' };
  }
  return { go: 'room', slug: link.slug };
}

/** In the waiting room or in class a link must not pull the student out. */
export function deepLinkBlockedAt(pathname: string): boolean {
  return /^\/lop\/[^/]+\/?$/.test(pathname);
}

// Join links

export type JoinRole = 'TEACHER' | 'ASSISTANT' | 'STUDENT';

const TOKEN_RE = /^[A-Za-z0-9_-]{16,128}$/;
const ROLE_PREFIXES: Readonly<Record<string, JoinRole>> = {
  t: 'TEACHER',
  a: 'ASSISTANT',
  s: 'STUDENT',
};

export function isJoinToken(raw: string): boolean {
  return TOKEN_RE.test(raw);
}

/** The first character of a token names the role it was made for. */
export function joinRoleOfToken(token: string): JoinRole | null {
  return ROLE_PREFIXES[token.charAt(0)] ?? null;
}

const isStaff = (role: JoinRole | null): boolean => role === 'TEACHER' || role === 'ASSISTANT';

const APP_JOIN_PATH_RE = /^\/([^/]+)\/?$/;
const WEB_JOIN_PATH_RE = /^\/j\/([^/]+)\/?$/;

/** Which path a join link of this scheme and host must have: "/<token>" or "/j/<token>". */
function joinPathRe(url: URL): RegExp | null {
  const appScheme = url.protocol === `${APP_SCHEME}:` || url.protocol === `${TEACHER_APP_SCHEME}:`;
  if (appScheme && url.hostname === 'j') return APP_JOIN_PATH_RE;
  return ['https:', 'http:', `${APP_SCHEME}:`].includes(url.protocol) ? WEB_JOIN_PATH_RE : null;
}

/** The token of a join link in any of its forms, or null. */
export function parseJoinLink(raw: string): string | null {
  const url = urlOf(raw);
  const tokenPart = url ? joinPathRe(url)?.exec(url.pathname)?.[1] : undefined;
  const token = tokenPart === undefined ? null : decoded(tokenPart);
  return token !== null && isJoinToken(token) ? token : null;
}

/** Staff links open the teacher app; the token's own prefix decides before the given role. */
export function joinAppLink(token: string, role: JoinRole | null): string {
  const staff = isStaff(joinRoleOfToken(token) ?? role);
  return `${staff ? TEACHER_APP_SCHEME : APP_SCHEME}://j/${encodeURIComponent(token)}`;
}

/** The token handed over in the page's fragment (never sent to any server by the browser). */
export function hashJoinToken(hash: string): string | null {
  const text = decoded(hash.startsWith('#') ? hash.slice(1) : hash);
  return text === null || text === '' ? null : text;
}

export interface ScopedViewer {
  scopeSessionId?: string | null;
}

/** A link session is limited to one class session. */
export function isLinkViewer(me: ScopedViewer | null | undefined): boolean {
  return Boolean(me?.scopeSessionId);
}

export function isTeacherEnded(reason: string | null | undefined): boolean {
  const text = (reason ?? '').trim().toUpperCase();
  return text === 'TEACHER' || text === 'TEACHER_ENDED';
}

/** The teacher ended the one class a link session may reach: the session ends with it. */
export function endsLinkSession(
  me: ScopedViewer | null | undefined,
  sessionId: string,
  reason: string | null | undefined,
): boolean {
  return isLinkViewer(me) && me?.scopeSessionId === sessionId && isTeacherEnded(reason);
}

export const LINK_FAILURES = [
  'LINK_INVALID',
  'LINK_EXPIRED',
  'LINK_NOT_YET_VALID',
  'LINK_REVOKED',
  'ACCOUNT_LOCKED',
  'RATE_LIMITED',
] as const;

export type JoinFailure = (typeof LINK_FAILURES)[number] | 'NETWORK' | 'SERVER';

/** The failure kinds of the GraphQL client: no answer, a broken answer, an explicit refusal. */
export type FailureKind = 'network' | 'server' | 'graphql';

export function joinFailureOf(
  kind: FailureKind,
  reason: string | null | undefined,
  code: string | null | undefined,
): JoinFailure {
  if (kind === 'network') return 'NETWORK';
  const linkFailure = LINK_FAILURES.find((failure) => failure === reason);
  if (linkFailure) return linkFailure;
  if (code === 'RATE_LIMITED') return 'RATE_LIMITED';
  if (code === 'NOT_FOUND') return 'LINK_INVALID';
  return 'SERVER';
}

/** The class a link points to. */
export interface JoinTarget {
  role: JoinRole;
  title: string;
  subjectName: string;
  className: string;
  schoolName: string;
  channelName: string | null;
  startsAt: string;
  endsAt: string;
  opensAt: string;
}

const ROLES: readonly JoinRole[] = ['TEACHER', 'ASSISTANT', 'STUDENT'];

function textOf(record: Record<string, unknown>, key: string): string {
  const value = record[key];
  return typeof value === 'string' ? value : '';
}

/** A target read from outside data: missing texts become "", an unknown role "STUDENT". */
export function normalizeTarget(raw: unknown): JoinTarget | null {
  if (typeof raw !== 'object' || raw === null) return null;
  const record = raw as Record<string, unknown>;
  if (typeof record.subjectName !== 'string') return null;
  const role = ROLES.find((known) => known === record.role) ?? 'STUDENT';
  const text = (key: string) => textOf(record, key);
  return {
    role,
    title: text('title'),
    subjectName: text('subjectName'),
    className: text('className'),
    schoolName: text('schoolName'),
    channelName: text('channelName') || null,
    startsAt: text('startsAt'),
    endsAt: text('endsAt'),
    opensAt: text('opensAt'),
  };
}

/** The class block of a refusal, shown only when the server sent a complete, valid one. */
export function joinTargetOf(extensions: unknown): JoinTarget | null {
  if (typeof extensions !== 'object' || extensions === null) return null;
  const target = normalizeTarget((extensions as Record<string, unknown>).target);
  if (!target || target.subjectName === '') return null;
  const times = [target.startsAt, target.endsAt, target.opensAt];
  return times.every((time) => !Number.isNaN(Date.parse(time))) ? target : null;
}

export function lessonOf(target: Pick<JoinTarget, 'title' | 'subjectName' | 'className'>): string {
  return target.title.trim() || `${target.subjectName} · ${target.className}`;
}

/** Pages that carry a join token send no referrer, so requests leaving the page never carry it. */
export function guardJoinReferrer(pathname: string, doc: Document): void {
  if (!/\/j(?:\/|$)/.test(pathname)) return;
  if (doc.querySelector('meta[name="referrer"]')) return;
  const meta = doc.createElement('meta');
  meta.name = 'referrer';
  meta.content = 'no-referrer';
  doc.head.append(meta);
}
