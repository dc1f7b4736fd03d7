// Who may write on which board, from the permission and the viewer's role.

import { studentCanWrite, type Perm } from '../model';
import type { BoardKind, Viewer } from './types';

/**
 * A student's own work: the owner writes unless it is shown to the class with the owner locked;
 * staff write only while it is shown. Without an owner in the permission, only the owner writes.
 */
export function workspaceWrites(perm: Perm, viewer: Viewer, owner: string): boolean {
  const isOwner = viewer.id === owner;
  if (perm.ownerUid === undefined || perm.ownerUid === '') return isOwner;
  if (isOwner) return !(perm.showcase === true && perm.ownerLocked === true);
  return viewer.isTeacher && perm.showcase === true;
}

export interface WriteInputs {
  kind: BoardKind;
  viewer: Viewer;
  owner: string;
  perm: Perm;
  closed: boolean;
  /** The server's word for this connection; null while it has not spoken yet. */
  syncCanWrite: boolean | null;
  groupEnded: boolean;
}

/** Whether the viewer may write now; null = keep what was decided before. */
export function canWriteNow(w: WriteInputs): boolean | null {
  if (w.closed) return false;
  switch (w.kind) {
    case 'workspace':
      return workspaceWrites(w.perm, w.viewer, w.owner);
    case 'group':
      return w.syncCanWrite === null ? null : w.syncCanWrite && !w.groupEnded;
    default:
      if (w.viewer.isTeacher) return true;
      return w.syncCanWrite;
  }
}

/** Before the server has spoken: what the board query's permission allows. */
export function initialCanWrite(w: WriteInputs): boolean {
  if (w.closed) return false;
  switch (w.kind) {
    case 'workspace':
      return workspaceWrites(w.perm, w.viewer, w.owner);
    case 'group':
      return w.viewer.isTeacher;
    default:
      return w.viewer.isTeacher || studentCanWrite(w.perm, w.viewer.id);
  }
}
