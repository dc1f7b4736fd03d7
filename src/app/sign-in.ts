// What the three sign-in screens share once the server has said yes or has accepted the school:
// opening the new session, and remembering the school (never the user) for the next time.

import type { ApolloClient } from '@apollo/client';
import { EmptyResultError } from '../api/graphql';
import type { ClassroomLoginResultFragment } from '../generated/gql/graphql';
import { rememberSchoolCode, setToken } from '../lib/shell';
import { recentSchools } from '../lib/signin/recent-schools';
import { useClassroom, type DeviceLimitData } from './store';

export const recentSchoolsHere = recentSchools(() => window.localStorage);

/** Written whenever the server accepted the code: signed in, first password, device limit. */
export function rememberSchool(code: string, name: string, logoUrl: string | null): void {
  rememberSchoolCode(code);
  recentSchoolsHere.remember(code, name, logoUrl);
}

/**
 * Stores the new session's token and opens home. The store is reset only after leaving: clearing
 * a first-password ticket earlier would send that screen back to sign-in under the user's feet.
 * The cache reset may fail; home reads again anyway. A yes without a token is a server failure:
 * storing nothing would only land the user back on sign-in without a word.
 */
export async function openSession(
  client: ApolloClient,
  token: string | null | undefined,
  goHome: () => Promise<void>,
): Promise<void> {
  if (!token) throw new EmptyResultError();
  await setToken(token);
  await client.resetStore().catch(() => undefined);
  await goHome();
  useClassroom.getState().reset();
}

/** The device choice an answer of "DEVICE_LIMIT_REACHED" carries. */
export function deviceLimitOf(login: ClassroomLoginResultFragment): DeviceLimitData | null {
  const limit = login.deviceLimit;
  if (!limit) return null;
  return {
    ticket: limit.ticket ?? '',
    maxDevices: limit.maxDevices ?? 0,
    current: limit.current,
    others: limit.others ?? [],
  };
}
