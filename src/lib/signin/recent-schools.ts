// The three schools most recently accepted on this machine, newest first, offered as one-tap
// buttons on the sign-in screen. Only the school is remembered, never a user name or a password.

import { jsonMirror, type KeyValueStorage } from '../storage';

export const RECENT_SCHOOLS_KEY = 'veltra.edu.recentSchools';
export const RECENT_SCHOOLS_MAX = 3;

export interface RecentSchool {
  code: string;
  name: string;
  /** As the server gave it, not yet resolved; null = no logo. */
  logoUrl: string | null;
}

function recentSchoolOf(raw: unknown): RecentSchool | null {
  if (typeof raw !== 'object' || raw === null) return null;
  const { code, name, logoUrl } = raw as Record<string, unknown>;
  if (typeof code !== 'string' || typeof name !== 'string') return null;
  return { code, name, logoUrl: typeof logoUrl === 'string' ? logoUrl : null };
}

export interface RecentSchools {
  /** The valid records, at most three; a broken value reads as none. */
  read(): RecentSchool[];
  /** Puts the school first, dropping an older record of the same code; failures are ignored. */
  remember(code: string, name: string, logoUrl: string | null): void;
}

export function recentSchools(storage: () => KeyValueStorage | null): RecentSchools {
  const mirror = jsonMirror(storage, RECENT_SCHOOLS_KEY);
  const read = (): RecentSchool[] => {
    const stored = mirror.read();
    const records = Array.isArray(stored) ? stored.map(recentSchoolOf) : [];
    return records
      .filter((school): school is RecentSchool => school !== null)
      .slice(0, RECENT_SCHOOLS_MAX);
  };
  return {
    read,
    remember(code, name, logoUrl) {
      if (code === '' || name === '') return;
      const others = read().filter((school) => school.code !== code);
      mirror.write([{ code, name, logoUrl }, ...others].slice(0, RECENT_SCHOOLS_MAX));
    },
  };
}
