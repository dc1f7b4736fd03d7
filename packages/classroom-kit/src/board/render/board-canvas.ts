// The board's two 2D layers on screen: the static layer (background and committed objects) and
// the live layer above it (strokes in progress). Draw notifications are merged until the next
// animation frame; new objects are drawn on top, or their region repainted, never the whole page.

import { isChalk } from '../constants';
import { bounds } from '../geometry';
import type { BObject, PageState } from '../model';
import type { DrawLayer } from '../engine/types';
import { fitCanvasPx, pixelBox, type PixelBox } from './canvas-box';
import { drawObject, drawPage, drawRegion, type DrawContext } from './draw';
import {
  readChalkPalette,
  readPalette,
  readRuleColors,
  surfaceColor,
  type Palette,
} from './palette';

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
}

const animationFrames: FrameClock = {
  request: (run) => requestAnimationFrame(run),
  cancel: (handle) => cancelAnimationFrame(handle as number),
};

interface Pending {
  static: boolean;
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
  private pending: Pending = { static: true, live: true, adds: [] };
  private frame: unknown = null;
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
    this.staticCanvas.remove();
    this.liveCanvas.remove();
  }

  private request(layer: DrawLayer, o?: BObject): void {
    const p = this.pending;
    if (layer === 'static' || layer === 'view') {
      p.static = true;
      p.live = true;
      p.adds = [];
    } else if (layer === 'live') {
      p.live = true;
    } else if (o && !p.static) {
      p.adds.push({ layer, o });
    }
    if (this.frame === null) this.frame = this.frames.request(() => this.paint());
  }

  private context(canvas: HTMLCanvasElement, page: PageState | null): DrawContext | null {
    const ctx = canvas.getContext('2d');
    const box = this.box;
    if (!ctx || !box) return null;
    ctx.setTransform(box.scale, 0, 0, box.scale, 0, 0);
    return {
      ctx,
      scale: box.scale,
      palette: this.palette,
      chalkPalette: this.chalkPalette,
      chalk: isChalk(page?.background ?? ''),
    };
  }

  /** One animation frame: the merged requests, static layer first. */
  paint(): void {
    this.frame = null;
    const { static: full, live, adds } = this.pending;
    this.pending = { static: false, live: false, adds: [] };
    const page = this.source.page(this.source.getState().viewPageId);
    const dc = this.context(this.staticCanvas, page);
    if (dc && full) this.paintStatic(dc, page);
    if (dc && page && !full) {
      for (const { layer, o } of adds) {
        if (layer === 'append') drawObject(dc, o);
        else drawRegion(dc, page, bounds(o), this.pageOptions(page));
      }
    }
    if (live) this.paintLive(page);
  }

  private pageOptions(page: PageState) {
    return {
      background: page.background ?? 'plain',
      surface: surfaceColor(this.host),
      rules: readRuleColors(this.host),
    };
  }

  private paintStatic(dc: DrawContext, page: PageState | null): void {
    dc.ctx.save();
    dc.ctx.setTransform(1, 0, 0, 1, 0, 0);
    dc.ctx.clearRect(0, 0, this.staticCanvas.width, this.staticCanvas.height);
    dc.ctx.restore();
    if (page) drawPage(dc, page, this.pageOptions(page));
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
