// Pure rules of signing in: why a session ended, the state of the school-code field, the name to
// greet a user by and the rules a new password must meet.

import { CODE_RE, normalizeCode } from '../shell/rules';

export const SIGNED_OUT_REASONS = [
  'USER_CHOICE',
  'POLICY_REDUCED',
  'PASSWORD_RESET',
  'LOCKED',
  'EXPIRED',
  'SESSION_ENDED',
  'LINK_SWITCH',
  'SESSION_CANCELLED',
] as const;

/** Why a session ended, as shown to the user; signing oneself out ("LOGOUT") shows nothing. */
export type SignedOut = (typeof SIGNED_OUT_REASONS)[number];

/** The text key of each reason's banner on the sign-in screen. */
export const SIGNED_OUT_KEYS: Readonly<Record<SignedOut, string>> = {
  USER_CHOICE: 's15.signedOut.userChoice',
  POLICY_REDUCED: 's15.signedOut.policyReduced',
  PASSWORD_RESET: 's15.signedOut.passwordReset',
  LOCKED: 's15.signedOut.locked',
  EXPIRED: 's15.signedOut.expired',
  SESSION_ENDED: 's15.signedOut.sessionEnded',
  LINK_SWITCH: 's15.signedOut.linkSwitch',
  SESSION_CANCELLED: 's15.signedOut.sessionCancelled',
};

/** A locked account needs the school's help, so its banner is a warning; the others inform. */
export function signedOutKind(reason: SignedOut): 'warning' | 'info' {
  return reason === 'LOCKED' ? 'warning' : 'info';
}

function isSignedOut(value: string): value is SignedOut {
  return (SIGNED_OUT_REASONS as readonly string[]).includes(value);
}

/** Any reason the app does not know (a server's own code, a future one) reads as expired. */
export function signedOutOf(raw: string | null | undefined): SignedOut | null {
  if (raw === null || raw === undefined || raw === '') return null;
  const reason = raw.toUpperCase();
  if (reason === 'LOGOUT') return null;
  return isSignedOut(reason) ? reason : 'EXPIRED';
}

export interface GraphqlErrorLike {
  extensions?: Record<string, unknown> | null;
}

/**
 * The reason carried by a refusal for a lost session, or null when the first error is not one. A
 * revocation whose reason shows no banner ("LOGOUT") still lost the session and reads as expired.
 */
export function signedOutFromErrors(
  errors: readonly GraphqlErrorLike[] | null | undefined,
): SignedOut | null {
  const extensions = errors?.[0]?.extensions ?? {};
  if (extensions.code !== 'UNAUTHENTICATED') return null;
  const { reason, revokedReason } = extensions;
  if (reason === 'SESSION_REVOKED' && typeof revokedReason === 'string' && revokedReason !== '') {
    return signedOutOf(revokedReason) ?? 'EXPIRED';
  }
  return 'EXPIRED';
}

// School-code field

export type CodeLookup =
  | { code: string; status: 'found'; name: string; logoUrl: string | null }
  | { code: string; status: 'missing' }
  | { code: string; status: 'offline' | 'serverError'; retry?: boolean };

export type CodeState = 'idle' | 'bad' | 'sending' | 'ok' | 'offline' | 'serverError';

/** The state of the school-code field, derived from the typed code and the latest lookup. */
export function codeStateOf(typed: string, lookup: CodeLookup | null): CodeState {
  const code = normalizeCode(typed);
  if (code === '') return 'idle';
  if (!CODE_RE.test(code)) return 'bad';
  if (lookup?.code !== code) return 'sending';
  switch (lookup.status) {
    case 'found':
      return 'ok';
    case 'missing':
      return 'bad';
    default:
      return lookup.status;
  }
}

export function needsLookup(typed: string, lookup: CodeLookup | null): boolean {
  if (codeStateOf(typed, lookup) === 'sending') return true;
  return lookup?.code === normalizeCode(typed) && 'retry' in lookup && lookup.retry === true;
}

/** A failed check never blocks: the server checks the code again at sign-in. */
export function canProceed(typed: string, lookup: CodeLookup | null): boolean {
  return lookup?.code === normalizeCode(typed) && lookup.status !== 'missing';
}

// Names

const GENDER_MARKERS = new Set(['thị', 'văn']);
const INITIAL_RE = /^\p{L}\.$/u;

/** The words of a full name without parenthesised parts (nicknames) and trailing initials. */
function nameWords(fullName: string): string[] {
  const name = fullName.normalize('NFC');
  const split = (text: string): string[] => text.split(/\s+/u).filter((word) => word !== '');
  let words = split(name.replace(/\([^)]*\)?/gu, ' '));
  if (words.length === 0) words = split(name);
  while (words.length > 1 && INITIAL_RE.test(words[words.length - 1] ?? '')) words.pop();
  return words;
}

/**
 * The name to call a user by. Vietnamese students go by their last two words ("Minh Anh"), unless
 * the first of them only marks gender ("Thị Lan" → "Lan"); everyone else by the last word.
 */
export function givenName(fullName: string, kind: string): string {
  const words = nameWords(fullName);
  const last = words.slice(-1);
  if (kind !== 'STUDENT' || words.length < 2) return last.join(' ');
  const [first = '', second = ''] = words.slice(-2);
  return GENDER_MARKERS.has(first.toLowerCase()) ? second : `${first} ${second}`;
}

export function familyName(fullName: string): string {
  return nameWords(fullName)[0] ?? '';
}

/** Vietnamese text compared the way people type it without accents: no marks, đ → d, any case. */
export function foldVietnamese(text: string): string {
  return text.normalize('NFD').replace(/\p{M}/gu, '').replace(/[đĐ]/gu, 'd').toLowerCase();
}

/** Runs of letters, split at every non-letter and at each lower-to-upper case change. */
function letterRuns(text: string): string[] {
  return text
    .normalize('NFC')
    .replace(/(\p{Ll})(?=\p{Lu})/gu, '$1 ')
    .split(/\P{L}+/u)
    .filter((run) => run !== '');
}

/**
 * Whether a password contains a name part. A part of three letters or more is refused anywhere; a
 * shorter one ("An") only standing as a run of its own, since it hides inside many ordinary words.
 */
export function containsName(password: string, name: string): boolean {
  const part = foldVietnamese(name.trim());
  if (part === '') return false;
  if ([...part].length >= 3) return foldVietnamese(password).includes(part);
  return letterRuns(password).some((run) => foldVietnamese(run) === part);
}

export interface PasswordRule {
  met: boolean;
  /** The line of the live list. */
  line: string;
  /** Shown under the field when this is the first unmet rule at submit. */
  fix: string;
}

const SLIP_RULE = {
  line: 'Khác mật khẩu trên phiếu',
  fix: 'Mật khẩu này giống mật khẩu trên phiếu — đặt mật khẩu khác.',
};

function codePoints(text: string): number {
  return [...text].length;
}

function differsFromSlip(value: string, slipPassword: string): PasswordRule {
  return { met: value !== '' && value !== slipPassword, ...SLIP_RULE };
}

function studentRules(value: string, slipPassword: string): PasswordRule[] {
  return [
    {
      met: codePoints(value) >= 8,
      line: 'Có ít nhất 8 chữ hoặc số',
      fix: 'Cần ít nhất 8 chữ hoặc số — gõ thêm.',
    },
    {
      met: /\p{L}/u.test(value) && /\p{Nd}/u.test(value),
      line: 'Có cả chữ và số',
      fix: 'Cần có cả chữ và số — thêm phần còn thiếu.',
    },
    differsFromSlip(value, slipPassword),
  ];
}

function nameRule(fullName: string, value: string): PasswordRule {
  const words = nameWords(fullName);
  const family = words[0] ?? '';
  const given = words[words.length - 1] ?? '';
  const oneWord = family === '' || foldVietnamese(family) === foldVietnamese(given);
  const parts = oneWord ? [given] : [family, given];
  const met = value !== '' && !parts.some((part) => containsName(value, part));
  if (oneWord) {
    return {
      met,
      line: `Không chứa tên “${given}”`,
      fix: `Mật khẩu đang chứa tên “${given}” — đổi phần đó rồi bấm Lưu lại.`,
    };
  }
  return {
    met,
    line: `Không chứa họ “${family}” hoặc tên “${given}”`,
    fix: `Mật khẩu đang chứa họ “${family}” hoặc tên “${given}” — đổi phần đó rồi bấm Lưu lại.`,
  };
}

function staffRules(fullName: string, value: string, slipPassword: string): PasswordRule[] {
  return [
    {
      met: codePoints(value) >= 10,
      line: 'Có ít nhất 10 ký tự',
      fix: 'Cần ít nhất 10 ký tự — gõ thêm rồi bấm Lưu lại.',
    },
    {
      met: /\p{Lu}/u.test(value) && /\p{Ll}/u.test(value) && /[0-9]/.test(value),
      line: 'Có chữ hoa, chữ thường và số',
      fix: 'Cần đủ chữ hoa, chữ thường và số — thêm phần còn thiếu.',
    },
    nameRule(fullName, value),
    differsFromSlip(value, slipPassword),
  ];
}

/** The rules a first password must meet, in the order they are shown and checked. */
export function passwordRules(
  kind: string,
  fullName: string,
  value: string,
  slipPassword: string,
): PasswordRule[] {
  return kind === 'STUDENT'
    ? studentRules(value, slipPassword)
    : staffRules(fullName, value, slipPassword);
}
