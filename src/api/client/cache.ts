// The cache rules of the normalised cache, as type policies.

import { InMemoryCache, type FieldMergeFunction, type TypePolicies } from '@apollo/client/cache';

/**
 * Some answers build a person without being able to look up the account and send an empty name;
 * an empty name never replaces a known one. The last known name is kept in the field's storage,
 * which outlives writes that overwrite the object (a refetch replacing the whole entity).
 */
export const keepKnownName: FieldMergeFunction<string | null> = (
  existing,
  incoming,
  { storage },
) => {
  if (typeof incoming === 'string' && incoming !== '') {
    storage.known = incoming;
    return incoming;
  }
  if (typeof existing === 'string' && existing !== '') return existing;
  return typeof storage.known === 'string' ? storage.known : incoming;
};

export const typePolicies: TypePolicies = {
  School: { keyFields: ['code'] },
  MyDay: { keyFields: ['date'] },
  Lesson: { keyFields: false },
  Device: { keyFields: ['id'] },
  RoomPerson: {
    fields: {
      fullName: { merge: keepKnownName },
      givenName: { merge: keepKnownName },
    },
  },
  // The server owns the page order: insertions, deletions and moves arrive as a new list.
  Board: { fields: { pages: { merge: false } } },
  // Two queries select different fields of the same entry, which has no identity of its own.
  RoomEntry: { merge: true },
};

export function createCache(): InMemoryCache {
  return new InMemoryCache({ typePolicies });
}
