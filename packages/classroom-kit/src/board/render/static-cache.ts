// What the static layer shows while the view moves: repainting thousands of strokes as vectors on
// every pointer event of a pan or pinch would miss frames, so the layer is composed from two
// images instead, and painted sharp again once the view rests. One image holds the whole page at
// the fit view (so areas scrolled into sight are never blank); the other is the last sharp paint
// with the view it was made for, which looks right for zooms not too far from its own.

import { BOARD_H, BOARD_W } from '../constants';
import type { Rect } from '../model';

/** The visible part of the page: its top-left corner in board units and the zoom (1 = fit). */
export interface CanvasView {
  x: number;
  y: number;
  zoom: number;
}

export const FIT_VIEW: CanvasView = { x: 0, y: 0, zoom: 1 };

/** The snapshot is used for zooms between half and twice its own. */
export const SNAPSHOT_ZOOM_RANGE = 2;

/** Board units → canvas px for a view, on a canvas of `scale` px per unit at zoom 1. */
export function viewTransform(
  ctx: CanvasRenderingContext2D,
  view: CanvasView,
  scale: number,
): void {
  const k = scale * view.zoom;
  ctx.setTransform(k, 0, 0, k, -view.x * k, -view.y * k);
}

/** The part of the page a canvas of `width` × `height` px shows under a view, in board units. */
export function visibleArea(view: CanvasView, scale: number, width: number, height: number): Rect {
  const k = scale * view.zoom;
  return { x: view.x, y: view.y, w: width / k, h: height / k };
}

/** Draws one layer image; the context is already in board units. */
export type Painter = (ctx: CanvasRenderingContext2D, view: CanvasView) => void;

interface Snapshot {
  image: HTMLCanvasElement;
  view: CanvasView;
  scale: number;
}

function blankCanvas(width: number, height: number): HTMLCanvasElement | null {
  if (typeof document === 'undefined') return null;
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  return canvas;
}

export class StaticCache {
  private page: { image: HTMLCanvasElement; scale: number } | null = null;
  private snapshot: Snapshot | null = null;

  /** The content changed: neither image shows the page any more. */
  invalidate(): void {
    this.page = null;
    this.snapshot = null;
  }

  /** Keeps a copy of a sharp static layer painted for `view`. */
  capture(canvas: HTMLCanvasElement, view: CanvasView, scale: number): void {
    const image =
      this.snapshot?.image.width === canvas.width && this.snapshot.image.height === canvas.height
        ? this.snapshot.image
        : blankCanvas(canvas.width, canvas.height);
    const ctx = image?.getContext('2d');
    if (!image || !ctx) return;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, image.width, image.height);
    ctx.drawImage(canvas, 0, 0);
    this.snapshot = { image, view: { ...view }, scale };
  }

  /** Paints an addition (a new object) onto both images, each under its own view. */
  apply(paint: Painter): void {
    for (const [image, view, scale] of this.images()) {
      const ctx = image.getContext('2d');
      if (!ctx) continue;
      ctx.save();
      viewTransform(ctx, view, scale);
      paint(ctx, view);
      ctx.restore();
    }
  }

  /**
   * The static layer for `view` from the images: the page image under the view (built once with
   * `renderPage` when missing), then the snapshot where it is close enough in zoom.
   */
  compose(dst: HTMLCanvasElement, view: CanvasView, scale: number, renderPage: Painter): void {
    const ctx = dst.getContext('2d');
    if (!ctx) return;
    const page = this.pageImage(scale, renderPage);
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, dst.width, dst.height);
    if (page) {
      const k = (view.zoom * scale) / page.scale;
      ctx.setTransform(k, 0, 0, k, -view.x * view.zoom * scale, -view.y * view.zoom * scale);
      ctx.drawImage(page.image, 0, 0);
    }
    const snap = this.snapshot;
    const ratio = snap ? (view.zoom * scale) / (snap.view.zoom * snap.scale) : 0;
    if (snap && ratio >= 1 / SNAPSHOT_ZOOM_RANGE && ratio <= SNAPSHOT_ZOOM_RANGE) {
      const k = view.zoom * scale;
      ctx.setTransform(ratio, 0, 0, ratio, (snap.view.x - view.x) * k, (snap.view.y - view.y) * k);
      ctx.clearRect(0, 0, snap.image.width, snap.image.height);
      ctx.drawImage(snap.image, 0, 0);
    }
    ctx.restore();
  }

  private pageImage(
    scale: number,
    renderPage: Painter,
  ): { image: HTMLCanvasElement; scale: number } | null {
    if (this.page) return this.page;
    const image = blankCanvas(Math.ceil(BOARD_W * scale), Math.ceil(BOARD_H * scale));
    const ctx = image?.getContext('2d');
    if (!image || !ctx) return null;
    viewTransform(ctx, FIT_VIEW, scale);
    renderPage(ctx, FIT_VIEW);
    this.page = { image, scale };
    return this.page;
  }

  private images(): [HTMLCanvasElement, CanvasView, number][] {
    const list: [HTMLCanvasElement, CanvasView, number][] = [];
    if (this.page) list.push([this.page.image, FIT_VIEW, this.page.scale]);
    if (this.snapshot) list.push([this.snapshot.image, this.snapshot.view, this.snapshot.scale]);
    return list;
  }
}
