// Staff helpers for who may write on a board, each giving the SetPermission to send.
import type { Perm } from './model';
import { ops } from './ops';
import type { Op } from './generated/veltra/collab/v1/op_pb';

/**
 * Lets one student write, or stops it. A one-student change: the server applies it to the set it
 * holds, so two staff members toggling different students at once both take effect.
 */
export function toggleWriter(perm: Perm, uid: string): Op {
  const delta = perm.writers.includes(uid) ? { remove: [uid] } : { add: [uid] };
  return ops.setPermission(perm.writers, perm.auto, delta);
}

/** Every student of the class, absent ones included, and everyone who joins later. */
export function permitAll(students: readonly string[]): Op {
  return ops.setPermission(students, true);
}

export function permitNone(): Op {
  return ops.setPermission([], false);
}

export function permitOnly(uid: string): Op {
  return ops.setPermission([uid], false);
}

/**
 * The state of an "everyone may write" switch: `all` when later arrivals may write and every
 * listed student already does, `none` when nobody may write, else `some`.
 */
export function allState(perm: Perm, students: readonly string[]): 'all' | 'some' | 'none' {
  if (perm.auto && students.every((uid) => perm.writers.includes(uid))) return 'all';
  if (!perm.auto && perm.writers.length === 0) return 'none';
  return 'some';
}
