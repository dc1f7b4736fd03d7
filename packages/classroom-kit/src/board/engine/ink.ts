// The viewer's own stroke in progress: pen, highlighter and shapes. Points are shown here at
// once, sent to the others as lossy live frames at most every 16 ms, and committed as objects
// when the pen lifts (a long pen stroke as several pieces of one group).

import { create } from '@bufbuild/protobuf';

import { HIGHLIGHT_PX, STROKE_PIECE_MAX } from '../constants';
import { ObjectPropsSchema, ObjectType } from '../generated/veltra/collab/v1/op_pb';
import type { StrokeProgress } from '../generated/veltra/collab/v1/sync_pb';
import { StrokeProgressSchema } from '../generated/veltra/collab/v1/sync_pb';
import type { BObject, Rect } from '../model';
import { encodePoints } from '../points';
import { cutStroke } from '../stroke';
import type { EngineClock } from './types';

export const COALESCE_MS = 16;
export const MIN_STEP = 0.75;
export const HIGHLIGHT_LEVEL_TAN = 0.18;
/** Highlights and shapes shorter than this are not committed. */
export const MIN_SHAPE_UNITS = 4;
export const DOT_STEP = 0.5;

/** The pressure scale of a pen contact; mice, fingers and unknown pressure draw at 1. */
export function pressureScale(pressure: number | undefined, pen: boolean): number {
  if (!pen || pressure === undefined || pressure === 0 || pressure === 0.5) return 1;
  return Math.min(1.3, Math.max(0.7, 0.7 + 0.6 * pressure));
}

/** Whether (x, y) is at least `min` away from the last point. */
export function farEnough(points: readonly number[], x: number, y: number, min: number): boolean {
  const n = points.length;
  if (n < 2) return true;
  return Math.hypot(x - (points[n - 2] ?? 0), y - (points[n - 1] ?? 0)) >= min;
}

/** A highlighter line close to level is made exactly level. */
export function straightHighlight(
  x0: number,
  y0: number,
  x1: number,
  y1: number,
): [number, number] {
  return Math.abs(y1 - y0) <= HIGHLIGHT_LEVEL_TAN * Math.abs(x1 - x0) ? [x1, y0] : [x1, y1];
}

export interface StrokeStart {
  id: string;
  type: ObjectType;
  pageId: string;
  baseSeq: number;
  color: string;
  size: number;
  dashed: boolean;
  /** Polygons: the vertices for the dragged box. */
  polygon?: (box: Rect) => number[];
}

/** What the stroke needs from its board. */
export interface InkHost {
  clock: EngineClock;
  sendProgress(frame: StrokeProgress): boolean;
  zKey(pageId: string): string;
  newId(): string;
}

export class OwnStroke {
  readonly points: number[] = [];
  private sent = 0;
  private frame = 0;
  private lastFrameAt = -Infinity;
  private timer: unknown = null;
  /** Points are held back (a finger that may still become a pinch). */
  private held: boolean;

  constructor(
    readonly start: StrokeStart,
    x: number,
    y: number,
    private readonly host: InkHost,
    hold = false,
  ) {
    this.held = hold;
    this.points.push(x, y);
    if (start.type !== ObjectType.STROKE) this.points.push(x, y);
  }

  get id(): string {
    return this.start.id;
  }

  /** The stroke as the live layer draws it. */
  get object(): BObject {
    const { id, type, color, size, dashed } = this.start;
    return {
      id,
      type,
      groupId: '',
      zKey: '',
      props: { points: this.points, color, size, ...(dashed ? { dashed } : {}) },
    };
  }

  /** The pointer moved; false when nothing changed. */
  move(x: number, y: number): boolean {
    const p = this.points;
    if (this.start.type === ObjectType.STROKE) {
      if (!farEnough(p, x, y, MIN_STEP)) return false;
      p.push(x, y);
      this.pace();
      return true;
    }
    const [ex, ey] =
      this.start.type === ObjectType.HIGHLIGHT
        ? straightHighlight(p[0] ?? 0, p[1] ?? 0, x, y)
        : [x, y];
    p[2] = ex;
    p[3] = ey;
    this.pace();
    return true;
  }

  /** The finger hold is over: what was held goes out. */
  release(): void {
    this.held = false;
    this.pace();
  }

  private pace(): void {
    if (this.held) return;
    const wait = this.lastFrameAt + COALESCE_MS - this.clock.now();
    if (wait <= 0) {
      this.sendFrame(false);
      return;
    }
    if (this.timer === null) {
      this.timer = this.clock.setTimeout(() => {
        this.timer = null;
        this.sendFrame(false);
      }, wait);
    }
  }

  private get clock(): EngineClock {
    return this.host.clock;
  }

  /** Unsent points, delta-encoded from an absolute first pair; two-point kinds send both. */
  private sendFrame(end: boolean): void {
    const twoPoint = this.start.type !== ObjectType.STROKE;
    const from = twoPoint ? 0 : this.sent;
    const fresh = this.points.slice(from);
    if (fresh.length === 0 && !end) return;
    const first = this.frame === 0;
    const style = first
      ? create(ObjectPropsSchema, { color: this.start.color, size: Math.round(this.start.size) })
      : undefined;
    this.host.sendProgress(
      create(StrokeProgressSchema, {
        strokeId: this.start.id,
        pageId: this.start.pageId,
        points: encodePoints(fresh),
        type: this.start.type,
        end,
        frame: this.frame,
        ...(style ? { style } : {}),
      }),
    );
    this.frame += 1;
    this.sent = this.points.length;
    this.lastFrameAt = this.clock.now();
  }

  /** Stops pacing and tells the others the stroke is over. */
  finish(): void {
    this.stopTimer();
    if (!this.held) this.sendFrame(true);
  }

  stopTimer(): void {
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = null;
  }

  /** The objects the stroke commits as; none for a highlight or shape too short to keep. */
  objects(): BObject[] {
    const { type } = this.start;
    if (type === ObjectType.STROKE) return this.inkPieces();
    const [x0 = 0, y0 = 0, x1 = 0, y1 = 0] = this.points;
    if (Math.hypot(x1 - x0, y1 - y0) < MIN_SHAPE_UNITS) return [];
    const base = this.object;
    const props = { ...base.props, points: [x0, y0, x1, y1] };
    if (type === ObjectType.HIGHLIGHT) props.size = HIGHLIGHT_PX;
    const box = {
      x: Math.min(x0, x1),
      y: Math.min(y0, y1),
      w: Math.abs(x1 - x0),
      h: Math.abs(y1 - y0),
    };
    if (type === ObjectType.RECT || type === ObjectType.ELLIPSE) {
      props.box = box;
      props.points = [];
    }
    if (type === ObjectType.POLYGON && this.start.polygon) props.points = this.start.polygon(box);
    return [{ ...base, zKey: this.host.zKey(this.start.pageId), props }];
  }

  /** `commitInk`: a dot gets a second point; long strokes are cut into pieces of one group. */
  private inkPieces(): BObject[] {
    const points = [...this.points];
    if (points.length < 4) points.push((points[0] ?? 0) + DOT_STEP, points[1] ?? 0);
    const pieces = cutStroke(points, STROKE_PIECE_MAX);
    const groupId = pieces.length > 1 ? this.start.id : '';
    const { color, size } = this.start;
    return pieces.map((piece, i) => ({
      id: i === 0 ? this.start.id : this.host.newId(),
      type: ObjectType.STROKE,
      groupId,
      zKey: this.host.zKey(this.start.pageId),
      props: { points: piece, color, size },
    }));
  }
}
