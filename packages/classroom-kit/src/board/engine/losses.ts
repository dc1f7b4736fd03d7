// What a refused operation means for the student, and the grouping of lost strokes: a burst of
// refusals (a queue flushed after a withdrawal or a clear) ends in one notice, not one per stroke.

import { RejectReason, type Op } from '../generated/veltra/collab/v1/op_pb';
import { inkKey } from '../../sync/helpers';
import type { BoardKind, EngineClock, NoticeTone } from './types';

export const LOSS_GROUP_MS = 1_500;
export const PAGE_LOST_OFFLINE_MS = 60_000;
export const PAGE_CLEARS_KEPT = 4;

export type LossKind = 'bRevokedLost' | 'bPageLost' | 'bPageLostOnline' | 'bPageGone';

export interface NoticeSpec {
  key: string;
  tone: NoticeTone;
  long?: boolean;
}

export type RejectEffect =
  | { kind: 'silent' }
  | { kind: 'notice'; notice: NoticeSpec }
  | { kind: 'lost'; loss: LossKind | 'pageLost' }
  | { kind: 'closed' }
  | { kind: 'groupEnded' };

const SILENT: RejectEffect = { kind: 'silent' };

function notice(key: string, tone: NoticeTone = 'warn', long = false): RejectEffect {
  return { kind: 'notice', notice: { key, tone, long } };
}

/** The student-side effect of a refusal; `pageLost` is resolved by `pageLostKind`. */
export function rejectEffect(reason: RejectReason, op: Op | null, board: BoardKind): RejectEffect {
  switch (reason) {
    case RejectReason.NO_PERMISSION:
      return board === 'group' ? notice('groupsNotMine') : { kind: 'lost', loss: 'bRevokedLost' };
    case RejectReason.GROUP_ENDED:
      return { kind: 'groupEnded' };
    case RejectReason.OBJECT_DELETED:
      return notice('bObjDeleted');
    case RejectReason.PAGE_CHANGED:
      return { kind: 'lost', loss: 'pageLost' };
    case RejectReason.UNKNOWN_PAGE:
      return { kind: 'lost', loss: 'bPageGone' };
    case RejectReason.BOARD_CLOSED:
      return { kind: 'closed' };
    case RejectReason.PAGE_LIMIT:
      return notice(op?.kind.case === 'deletePage' ? 'bOnePage' : 'bPageLimit');
    case RejectReason.UNDO_EXPIRED:
      return notice('bClearUndoExpired');
    default:
      return SILENT;
  }
}

interface ClearSeen {
  seq: number;
  online: boolean;
}

/** The last clears of each page, and whether this client saw each while online. */
export class PageClears {
  private readonly byPage = new Map<string, ClearSeen[]>();

  record(pageId: string, seq: number, online: boolean): void {
    const list = [...(this.byPage.get(pageId) ?? []), { seq, online }];
    this.byPage.set(pageId, list.slice(-PAGE_CLEARS_KEPT));
  }

  /**
   * Which wording a stroke lost to a page change gets: a clear after the stroke began decides;
   * without one, a recent outage makes it the offline wording.
   */
  pageLostKind(op: Op, offlineAt: number | null, now: number): LossKind {
    const after = (this.byPage.get(op.pageId) ?? []).filter((c) => c.seq > Number(op.baseSeq));
    if (after.length > 0) {
      return after.every((c) => c.online) ? 'bPageLostOnline' : 'bPageLost';
    }
    const recentOutage = offlineAt !== null && now - offlineAt < PAGE_LOST_OFFLINE_MS;
    return recentOutage ? 'bPageLost' : 'bPageLostOnline';
  }
}

interface Group {
  keys: Set<string>;
  timer: unknown;
}

/** Lost strokes per notice kind, told once the refusals have paused for `LOSS_GROUP_MS`. */
export class LossGroups {
  private readonly groups = new Map<LossKind, Group>();

  constructor(
    private readonly clock: EngineClock,
    private readonly told: (kind: LossKind, count: number) => void,
  ) {}

  /** Counts the stroke of a refused operation (other kinds only hold the notice back). */
  count(kind: LossKind, op: Op | null): void {
    const key = op ? inkKey(op) : null;
    this.add(kind, key);
  }

  /** Counts one stroke known by its key (a stroke dropped before it was sent). */
  add(kind: LossKind, key: string | null): void {
    const group = this.groups.get(kind) ?? { keys: new Set<string>(), timer: null };
    if (key !== null) group.keys.add(key);
    if (group.timer !== null) this.clock.clearTimeout(group.timer);
    group.timer = this.clock.setTimeout(() => {
      this.groups.delete(kind);
      this.told(kind, group.keys.size);
    }, LOSS_GROUP_MS);
    this.groups.set(kind, group);
  }

  dispose(): void {
    for (const group of this.groups.values()) this.clock.clearTimeout(group.timer);
    this.groups.clear();
  }
}
