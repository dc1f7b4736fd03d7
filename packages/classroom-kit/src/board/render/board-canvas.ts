// The board's two 2D layers on screen: the static layer (background and committed objects) and
// the live layer above it (strokes in progress). Draw notifications are merged until the next
// animation frame; new objects are drawn on top, or their region repainted, never the whole page.
// While the view moves the static layer is composed from cached images and painted sharp again
// once the view has rested.

import { isChalk } from '../constants';
import { bounds } from '../geometry';
import type { BObject, PageState } from '../model';
import type { DrawLayer } from '../engine/types';
import { fitCanvasPx, pixelBox, type PixelBox } from './canvas-box';
import { drawObject, drawPage, drawRegion, type DrawContext, type PageDrawOptions } from './draw';
import {
  readChalkPalette,
  readPalette,
  readRuleColors,
  surfaceColor,
  type Palette,
} from './palette';
import { FIT_VIEW, StaticCache, viewTransform, visibleArea, type CanvasView } from './static-cache';

/** The static layer is painted as vectors again this long after the view last moved. */
export const VIEW_REST_MS = 120;

/** What the canvas reads from its board. */
export interface DrawSource {
  getState(): { viewPageId: string };
  page(pageId?: string): PageState | null;
  ownStroke(): BObject | null;
  liveStrokes(): BObject[];
  subscribeDraw(cb: (layer: DrawLayer, o?: BObject) => void): () => void;
}

export interface FrameClock {
  request(run: () => void): unknown;
  cancel(handle: unknown): void;
  delay(run: () => void, ms: number): unknown;
  cancelDelay(handle: unknown): void;
}

const animationFrames: FrameClock = {
  request: (run) => requestAnimationFrame(run),
  cancel: (handle) => cancelAnimationFrame(handle as number),
  delay: (run, ms) => setTimeout(run, ms),
  cancelDelay: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

interface Pending {
  /** The content changed: repaint and forget the cached images. */
  static: boolean;
  /** The view rested: repaint as vectors and keep a new snapshot. */
  sharp: boolean;
  /** The view moved: compose from the cached images. */
  moved: boolean;
  live: boolean;
  /** New objects in arrival order, with how each is drawn. */
  adds: { layer: 'append' | 'region'; o: BObject }[];
}

function layerCanvas(host: HTMLElement, name: string): HTMLCanvasElement {
  const canvas = document.createElement('canvas');
  canvas.dataset.layer = name;
  canvas.style.position = 'absolute';
  canvas.style.left = '0';
  canvas.style.top = '0';
  canvas.style.pointerEvents = 'none';
  host.append(canvas);
  return canvas;
}

export class BoardCanvas {
  readonly staticCanvas: HTMLCanvasElement;
  readonly liveCanvas: HTMLCanvasElement;
  private box: PixelBox | null = null;
  private pending: Pending = { static: true, sharp: false, moved: false, live: true, adds: [] };
  private frame: unknown = null;
  private view: CanvasView = FIT_VIEW;
  private readonly cache = new StaticCache();
  private rest: unknown = null;
  private readonly palette: Palette;
  private readonly chalkPalette: Palette;
  private readonly stopDraw: () => void;
  private readonly observer: ResizeObserver | null;

  constructor(
    private readonly host: HTMLElement,
    private readonly source: DrawSource,
    private readonly frames: FrameClock = animationFrames,
  ) {
    this.staticCanvas = layerCanvas(host, 'static');
    this.liveCanvas = layerCanvas(host, 'live');
    this.palette = readPalette(host);
    this.chalkPalette = readChalkPalette(host);
    this.stopDraw = source.subscribeDraw((layer, o) => this.request(layer, o));
    this.observer =
      typeof ResizeObserver === 'function' ? new ResizeObserver(() => this.resize()) : null;
    this.observer?.observe(host);
    this.resize();
  }

  /** Measures the host again; a new buffer size repaints everything. */
  resize(): void {
    const rect = this.host.getBoundingClientRect();
    const box = pixelBox(rect, globalThis.devicePixelRatio || 1);
    fitCanvasPx(this.staticCanvas, box);
    fitCanvasPx(this.liveCanvas, box);
    this.box = box;
    this.request('static');
  }

  dispose(): void {
    this.stopDraw();
    this.observer?.disconnect();
    if (this.frame !== null) this.frames.cancel(this.frame);
    if (this.rest !== null) this.frames.cancelDelay(this.rest);
    this.cache.invalidate();
    this.staticCanvas.remove();
    this.liveCanvas.remove();
  }

  /** Shows another part of the page (pan or zoom). */
  setView(view: CanvasView): void {
    this.view = { ...view };
    this.request('view');
  }

  private request(layer: DrawLayer, o?: BObject): void {
    const p = this.pending;
    if (layer === 'static') {
      p.static = true;
      p.live = true;
      p.adds = [];
    } else if (layer === 'view') {
      p.moved = true;
      p.live = true;
    } else if (layer === 'live') {
      p.live = true;
    } else if (o && !p.static) {
      p.adds.push({ layer, o });
    }
    this.schedule();
  }

  private schedule(): void {
    if (this.frame === null) this.frame = this.frames.request(() => this.paint());
  }

  private drawContext(ctx: CanvasRenderingContext2D, page: PageState | null, zoom: number) {
    const scale = (this.box?.scale ?? 1) * zoom;
    const dc: DrawContext = {
      ctx,
      scale,
      palette: this.palette,
      chalkPalette: this.chalkPalette,
      chalk: isChalk(page?.background ?? ''),
    };
    return dc;
  }

  private context(canvas: HTMLCanvasElement, page: PageState | null): DrawContext | null {
    const ctx = canvas.getContext('2d');
    const box = this.box;
    if (!ctx || !box) return null;
    viewTransform(ctx, this.view, box.scale);
    return this.drawContext(ctx, page, this.view.zoom);
  }

  /**
   * One animation frame: the merged requests, static layer first. New objects go onto the cached
   * images before anything is composed from them, and onto the screen only when the layer is not
   * repainted or composed this frame (which already shows them): drawn twice, a highlight would
   * darken.
   */
  paint(): void {
    this.frame = null;
    const { static: changed, sharp, moved, live, adds } = this.pending;
    this.pending = { static: false, sharp: false, moved: false, live: false, adds: [] };
    const page = this.source.page(this.source.getState().viewPageId);
    const dc = this.context(this.staticCanvas, page);
    if (changed) this.cache.invalidate();
    const added = page && !changed && adds.length > 0 ? this.addsPainter(page, adds) : null;
    if (added) this.cache.apply((ctx, view) => added(this.drawContext(ctx, page, view.zoom)));
    if (dc && (changed || sharp)) this.paintStatic(dc, page);
    else if (dc && moved) this.composeStatic(page);
    else if (dc && added) added(dc);
    if (dc && (changed || sharp) && this.box) {
      this.cache.capture(this.staticCanvas, this.view, this.box.scale);
    }
    if (live) this.paintLive(page);
  }

  /** The static layer from the cached images, and a sharp repaint once the view rests. */
  private composeStatic(page: PageState | null): void {
    const box = this.box;
    if (!box) return;
    this.cache.compose(this.staticCanvas, this.view, box.scale, (ctx, view) => {
      if (page) drawPage(this.drawContext(ctx, page, view.zoom), page, this.pageOptions(page));
    });
    if (this.rest !== null) this.frames.cancelDelay(this.rest);
    this.rest = this.frames.delay(() => {
      this.rest = null;
      this.pending.sharp = true;
      this.schedule();
    }, VIEW_REST_MS);
  }

  /** Draws new objects: on top (append), or their region repainted. */
  private addsPainter(page: PageState, adds: Pending['adds']): (target: DrawContext) => void {
    return (target) => {
      for (const { layer, o } of adds) {
        if (layer === 'append') drawObject(target, o);
        else drawRegion(target, page, bounds(o), this.pageOptions(page));
      }
    };
  }

  private pageOptions(page: PageState, view?: CanvasView): PageDrawOptions {
    const box = this.box;
    return {
      background: page.background ?? 'plain',
      surface: surfaceColor(this.host),
      rules: readRuleColors(this.host),
      ...(view && box
        ? { zoom: view.zoom, area: visibleArea(view, box.scale, box.width, box.height) }
        : {}),
    };
  }

  private paintStatic(dc: DrawContext, page: PageState | null): void {
    dc.ctx.save();
    dc.ctx.setTransform(1, 0, 0, 1, 0, 0);
    dc.ctx.clearRect(0, 0, this.staticCanvas.width, this.staticCanvas.height);
    dc.ctx.restore();
    if (page) drawPage(dc, page, this.pageOptions(page, this.view));
  }

  private paintLive(page: PageState | null): void {
    const dc = this.context(this.liveCanvas, page);
    if (!dc) return;
    dc.ctx.save();
    dc.ctx.setTransform(1, 0, 0, 1, 0, 0);
    dc.ctx.clearRect(0, 0, this.liveCanvas.width, this.liveCanvas.height);
    dc.ctx.restore();
    for (const o of this.source.liveStrokes()) drawObject(dc, o);
    const own = this.source.ownStroke();
    if (own) drawObject(dc, own);
  }
}
