// How the latest school-code lookup changes as the user types, leaves the field or comes back
// online. A failed check never blocks "Tiếp": it is only looked up again.

import { normalizeCode } from '../shell/rules';
import type { CodeLookup } from './rules';

export interface SchoolAnswer {
  name: string | null;
  logoUrl: string | null;
}

const failed = (lookup: CodeLookup | null): boolean =>
  lookup?.status === 'offline' || lookup?.status === 'serverError';

/** The lookup of one code from the server's answer: a school, or none with that code. */
export function lookupOf(code: string, school: SchoolAnswer | null): CodeLookup {
  return school
    ? { code, status: 'found', name: school.name ?? '', logoUrl: school.logoUrl }
    : { code, status: 'missing' };
}

/** Typing drops a failed result, so the new code is looked up. */
export function afterTyping(lookup: CodeLookup | null): CodeLookup | null {
  return failed(lookup) ? null : lookup;
}

/**
 * Leaving the field asks again about a code that was missing (the school may have just been
 * created). A failed result stays but is retried in the background: dropping it would disable
 * "Tiếp" exactly when the click lands.
 */
export function retryOnBlur(lookup: CodeLookup | null): CodeLookup | null {
  if (lookup?.status === 'missing') return null;
  if (lookup?.status === 'offline' || lookup?.status === 'serverError') {
    return { ...lookup, retry: true };
  }
  return lookup;
}

/** Back online: a failed result is dropped so the code is looked up again. */
export function afterOnline(lookup: CodeLookup | null): CodeLookup | null {
  return failed(lookup) ? null : lookup;
}

/** Before sending the user back to the code: only a found school is worth keeping. */
export function keepFound(lookup: CodeLookup | null): CodeLookup | null {
  return lookup?.status === 'found' ? lookup : null;
}

/** The school the lookup found for exactly this code, if any. */
export function foundSchool(
  typed: string,
  lookup: CodeLookup | null,
): Extract<CodeLookup, { status: 'found' }> | null {
  return lookup?.status === 'found' && lookup.code === normalizeCode(typed) ? lookup : null;
}
