// Others' strokes in progress, drawn from their lossy live frames until the real object arrives.

import { ObjectType } from '../generated/veltra/collab/v1/op_pb';
import type { StrokeProgress } from '../generated/veltra/collab/v1/sync_pb';
import type { BObject } from '../model';
import { decodePoints } from '../points';

export const WRITING_MS = 2_000;
export const LIVE_STALE_MS = 5_000;

export interface LiveStroke {
  id: string;
  uid: string;
  pageId: string;
  type: ObjectType;
  color: string;
  size: number;
  points: number[];
  /** Local time of the last frame. */
  at: number;
}

export class LiveStrokes {
  private readonly strokes = new Map<string, LiveStroke>();

  /** Applies a frame; false when it changed nothing shown. */
  take(frame: StrokeProgress, viewPageId: string, now: number): boolean {
    const known = this.strokes.get(frame.strokeId);
    if (frame.pageId !== viewPageId) return this.remove(frame.strokeId);
    const points = decodePoints(frame.points);
    const stroke: LiveStroke = known ?? {
      id: frame.strokeId,
      uid: frame.uid,
      pageId: frame.pageId,
      type: frame.type === ObjectType.UNSPECIFIED ? ObjectType.STROKE : frame.type,
      color: frame.style?.color ?? 'black',
      size: frame.style?.size ?? 4,
      points: [],
      at: now,
    };
    // Two-point kinds send both points each time; pens send what is new.
    stroke.points = stroke.type === ObjectType.STROKE ? [...stroke.points, ...points] : points;
    stroke.at = now;
    if (frame.end && stroke.points.length < 4) return this.remove(frame.strokeId);
    this.strokes.set(stroke.id, stroke);
    return true;
  }

  remove(id: string): boolean {
    return this.strokes.delete(id);
  }

  /** Drops strokes silent for `LIVE_STALE_MS`; whether any went. */
  sweep(now: number): boolean {
    let changed = false;
    for (const [id, stroke] of this.strokes) {
      if (now - stroke.at >= LIVE_STALE_MS) changed = this.strokes.delete(id) || changed;
    }
    return changed;
  }

  clear(): void {
    this.strokes.clear();
  }

  /** Uids that sent a frame within the last 2 s, sorted. */
  writing(now: number): string[] {
    const uids = new Set<string>();
    for (const stroke of this.strokes.values())
      if (now - stroke.at < WRITING_MS) uids.add(stroke.uid);
    return [...uids].sort();
  }

  /** When the next change of `writing` or of staleness is due, or null with nothing live. */
  nextCheck(now: number): number | null {
    let next: number | null = null;
    for (const { at } of this.strokes.values()) {
      for (const due of [at + WRITING_MS, at + LIVE_STALE_MS]) {
        if (due > now && (next === null || due < next)) next = due;
      }
    }
    return next;
  }

  /** The strokes as objects for the live layer. */
  objects(): BObject[] {
    return [...this.strokes.values()].map((s) => ({
      id: s.id,
      type: s.type,
      groupId: '',
      zKey: '',
      props: { points: s.points, color: s.color, size: s.size },
    }));
  }
}
