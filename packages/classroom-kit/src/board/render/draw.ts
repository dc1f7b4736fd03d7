// Drawing board objects with Canvas 2D. Every function draws in board units: the caller's
// transform maps them to canvas pixels (`scale` canvas px per unit, times the view's zoom).

import {
  BOARD_H,
  BOARD_W,
  DASH_OFF,
  DASH_ON,
  DEFAULT_STROKE_PX,
  HIGHLIGHT_ALPHA,
  HIGHLIGHT_PX,
  isChalk,
} from '../constants';
import { bounds, cdegToRad, overlap } from '../geometry';
import { lineBaselines, textFont, textLines } from '../layout';
import { ObjectType, ordered, type BObject, type PageState, type Rect } from '../model';
import { drawBackground, type Ctx2D } from './background';
import {
  chalkRuleColors,
  chalkSurface,
  DEFAULT_RULES,
  SURFACE,
  type Palette,
  type RuleColors,
} from './palette';
import { penMinRadiusPx, penOutline, strokeRadii } from './pen';

export const TRACE_ALPHA = 0.3;
export const DEFAULT_FONT = '"Nunito", system-ui, sans-serif';
export const ZOOMED = 1.001;

export interface DrawContext {
  ctx: Ctx2D;
  /** Canvas px per board unit, the view's zoom included. */
  scale: number;
  palette: Palette;
  chalkPalette?: Palette;
  /** The page is a chalkboard: inks draw in chalk and highlights are not multiplied. */
  chalk: boolean;
  /** Decoded image of an asset, or null while it is not available. */
  images?: (assetId: string) => CanvasImageSource | null;
  loadingLabel?: string;
  font?: string;
  /** Thumbnails draw pens as plain polylines. */
  thumb?: boolean;
}

function colorOf(dc: DrawContext, ink: string | undefined): string {
  const palette = dc.chalk && dc.chalkPalette ? dc.chalkPalette : dc.palette;
  return palette[ink ?? 'black'] ?? palette.black ?? '#000';
}

function pointAt(points: readonly number[], i: number): [number, number] {
  return [points[2 * i] ?? 0, points[2 * i + 1] ?? 0];
}

function polyline(ctx: Ctx2D, points: readonly number[], close = false): void {
  ctx.beginPath();
  for (let i = 0; 2 * i + 1 < points.length; i += 1) {
    const [x, y] = pointAt(points, i);
    if (i === 0) ctx.moveTo(x, y);
    else ctx.lineTo(x, y);
  }
  if (close) ctx.closePath();
}

function drawPen(dc: DrawContext, o: BObject, color: string): void {
  const { ctx } = dc;
  const { points } = o.props;
  const size = o.props.size ?? DEFAULT_STROKE_PX;
  if (dc.thumb) {
    ctx.lineWidth = Math.max(0.75 / dc.scale, size);
    ctx.strokeStyle = color;
    polyline(ctx, points);
    ctx.stroke();
    return;
  }
  ctx.fillStyle = color;
  ctx.fill(penPathOf(o.props, size, dc.scale));
}

interface CachedOutline {
  scale: number;
  count: number;
  path: Path2D;
}

/**
 * Outlines already built, by the properties they were built from: a repaint of a crowded page
 * spends about a quarter of its time building them. Properties are replaced, never edited, when
 * an object changes; a stroke in progress only grows, which the point count catches.
 */
const outlines = new WeakMap<BObject['props'], CachedOutline>();

function penPathOf(props: BObject['props'], size: number, scale: number): Path2D {
  const { points } = props;
  const known = outlines.get(props);
  if (known && known.scale === scale && known.count === points.length) return known.path;
  // The version-2 brush falls back to the version-1 outline until the live-ink core draws it.
  const minR = penMinRadiusPx(size * scale) / scale;
  let radii = strokeRadii(points, size);
  if (radii.some((r) => r < minR)) radii = radii.map(() => minR);
  const path = penOutline(points, radii, 0.5 / scale);
  outlines.set(props, { scale, count: points.length, path });
  return path;
}

function drawHighlight(dc: DrawContext, o: BObject, color: string): void {
  const { ctx } = dc;
  ctx.globalAlpha *= HIGHLIGHT_ALPHA;
  if (!dc.chalk) ctx.globalCompositeOperation = 'multiply';
  ctx.lineWidth = HIGHLIGHT_PX;
  ctx.lineCap = 'butt';
  ctx.strokeStyle = color;
  polyline(ctx, o.props.points);
  ctx.stroke();
}

function drawLine(dc: DrawContext, o: BObject, color: string, arrow: boolean): void {
  const { ctx } = dc;
  const [x0, y0] = pointAt(o.props.points, 0);
  const [x1, y1] = pointAt(o.props.points, 1);
  ctx.strokeStyle = color;
  ctx.beginPath();
  ctx.moveTo(x0, y0);
  ctx.lineTo(x1, y1);
  ctx.stroke();
  if (!arrow) return;
  const widthPx = ctx.lineWidth * dc.scale;
  const side = Math.max(10, 3 * widthPx) / dc.scale;
  const angle = Math.atan2(y1 - y0, x1 - x0);
  ctx.setLineDash([]);
  ctx.fillStyle = color;
  ctx.beginPath();
  ctx.moveTo(x1, y1);
  ctx.lineTo(x1 - side * Math.cos(angle - Math.PI / 6), y1 - side * Math.sin(angle - Math.PI / 6));
  ctx.lineTo(x1 - side * Math.cos(angle + Math.PI / 6), y1 - side * Math.sin(angle + Math.PI / 6));
  ctx.closePath();
  ctx.fill();
}

/** A box-shaped object's box: stored, or while dragged its two corner points. */
function boxOf(o: BObject): Rect {
  if (o.props.box) return o.props.box;
  const [x0, y0] = pointAt(o.props.points, 0);
  const [x1, y1] = pointAt(o.props.points, 1);
  return { x: Math.min(x0, x1), y: Math.min(y0, y1), w: Math.abs(x1 - x0), h: Math.abs(y1 - y0) };
}

/** Rotates the context about a point by the object's stored centi-degrees. */
function rotateAbout(ctx: Ctx2D, o: BObject, cx: number, cy: number): void {
  const rot = cdegToRad(o.props.rotation ?? 0);
  if (rot === 0) return;
  ctx.translate(cx, cy);
  ctx.rotate(rot);
  ctx.translate(-cx, -cy);
}

function drawBoxShape(dc: DrawContext, o: BObject, color: string): void {
  const { ctx } = dc;
  const b = boxOf(o);
  rotateAbout(ctx, o, b.x + b.w / 2, b.y + b.h / 2);
  ctx.strokeStyle = color;
  ctx.beginPath();
  if (o.type === ObjectType.RECT) {
    ctx.lineJoin = 'miter';
    ctx.rect(b.x, b.y, b.w, b.h);
  } else {
    ctx.ellipse(b.x + b.w / 2, b.y + b.h / 2, b.w / 2, b.h / 2, 0, 0, Math.PI * 2);
  }
  ctx.stroke();
}

function drawPolygon(dc: DrawContext, o: BObject, color: string): void {
  const { ctx } = dc;
  ctx.lineJoin = 'miter';
  ctx.strokeStyle = color;
  polyline(ctx, o.props.points, o.props.points.length >= 6);
  ctx.stroke();
}

function drawText(dc: DrawContext, o: BObject): void {
  const { ctx } = dc;
  const [ax, ay] = pointAt(o.props.points, 0);
  rotateAbout(ctx, o, ax, ay);
  const lines = textLines(o.props);
  const baselines = lineBaselines(lines, o.props.fontSize ?? 30);
  const family = dc.font ?? DEFAULT_FONT;
  ctx.textBaseline = 'alphabetic';
  ctx.textAlign = 'left';
  lines.forEach((line, i) => {
    let x = ax;
    const y = ay + (baselines[i] ?? 0);
    for (const seg of line.segs) {
      ctx.font = textFont(seg, family);
      ctx.fillStyle = colorOf(dc, seg.color);
      ctx.fillText(seg.text, x, y);
      x += ctx.measureText(seg.text).width;
    }
  });
}

function drawImage(dc: DrawContext, o: BObject): void {
  const { ctx } = dc;
  const b = boxOf(o);
  rotateAbout(ctx, o, b.x + b.w / 2, b.y + b.h / 2);
  const image = o.props.assetId ? (dc.images?.(o.props.assetId) ?? null) : null;
  if (image) {
    ctx.drawImage(image, b.x, b.y, b.w, b.h);
    return;
  }
  drawPlaceholder(dc, b);
}

/** The box of an image not available yet: dashed, faintly filled, with the loading label. */
export function drawPlaceholder(dc: DrawContext, b: Rect): void {
  const { ctx, scale } = dc;
  ctx.globalAlpha *= 0.6;
  ctx.setLineDash([8, 6]);
  ctx.lineWidth = Math.max(1, 1.5 * scale) / scale;
  ctx.strokeStyle = 'gray';
  ctx.fillStyle = 'rgba(128,128,128,0.08)';
  ctx.beginPath();
  ctx.roundRect(b.x, b.y, b.w, b.h, 8);
  ctx.fill();
  ctx.stroke();
  if (!dc.loadingLabel) return;
  ctx.fillStyle = 'gray';
  ctx.font = `500 16px ${dc.font ?? DEFAULT_FONT}`;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.fillText(dc.loadingLabel, b.x + b.w / 2, b.y + b.h / 2);
}

/** One object in its colour, width and style. */
export function drawObject(dc: DrawContext, o: BObject): void {
  const { ctx } = dc;
  const color = colorOf(dc, o.props.color);
  ctx.save();
  ctx.lineWidth = o.props.size ?? DEFAULT_STROKE_PX;
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  if (o.props.trace) ctx.globalAlpha *= TRACE_ALPHA;
  if (o.props.dashed) ctx.setLineDash([DASH_ON * ctx.lineWidth, DASH_OFF * ctx.lineWidth]);
  switch (o.type) {
    case ObjectType.STROKE:
      drawPen(dc, o, color);
      break;
    case ObjectType.HIGHLIGHT:
      drawHighlight(dc, o, color);
      break;
    case ObjectType.LINE:
      drawLine(dc, o, color, false);
      break;
    case ObjectType.ARROW:
      drawLine(dc, o, color, true);
      break;
    case ObjectType.RECT:
    case ObjectType.ELLIPSE:
      drawBoxShape(dc, o, color);
      break;
    case ObjectType.POLYGON:
      drawPolygon(dc, o, color);
      break;
    case ObjectType.TEXT:
      drawText(dc, o);
      break;
    case ObjectType.IMAGE:
      drawImage(dc, o);
      break;
    default:
      break;
  }
  ctx.restore();
}

export interface PageDrawOptions {
  background?: string;
  surface?: string;
  rules?: RuleColors;
  /** Ids drawn elsewhere (being dragged or edited). */
  skip?: ReadonlySet<string>;
  /** The visible area in board units; only used when zoomed in. */
  area?: Rect;
  zoom?: number;
}

function backgroundOf(dc: DrawContext, page: PageState, opts: PageDrawOptions): void {
  const background = opts.background ?? page.background ?? 'plain';
  const chalk = isChalk(background);
  const chalkRules = chalk ? chalkRuleColors(dc.chalkPalette ?? {}) : null;
  drawBackground(dc.ctx, background, {
    surface: (chalk ? chalkSurface(background) : null) ?? opts.surface ?? SURFACE,
    rules: chalkRules ?? opts.rules ?? DEFAULT_RULES,
    scale: dc.scale,
  });
}

/** The whole page: background, then every object in z order (visible ones only when zoomed). */
export function drawPage(dc: DrawContext, page: PageState, opts: PageDrawOptions = {}): void {
  backgroundOf(dc, page, opts);
  const zoomed = (opts.zoom ?? 1) > ZOOMED && opts.area !== undefined;
  for (const o of ordered(page)) {
    if (opts.skip?.has(o.id)) continue;
    if (zoomed && opts.area && !overlap(bounds(o), opts.area)) continue;
    drawObject(dc, o);
  }
}

/** A rectangle of the page repainted: rounded out to whole canvas pixels, then clipped. */
export function drawRegion(
  dc: DrawContext,
  page: PageState,
  rect: Rect,
  opts: PageDrawOptions = {},
): void {
  const { ctx, scale } = dc;
  const x0 = Math.floor(rect.x * scale) / scale;
  const y0 = Math.floor(rect.y * scale) / scale;
  const x1 = Math.ceil((rect.x + rect.w) * scale) / scale;
  const y1 = Math.ceil((rect.y + rect.h) * scale) / scale;
  const area = { x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
  ctx.save();
  ctx.beginPath();
  ctx.rect(area.x, area.y, area.w, area.h);
  ctx.clip();
  ctx.clearRect(area.x, area.y, area.w, area.h);
  backgroundOf(dc, page, opts);
  for (const o of ordered(page)) {
    if (!opts.skip?.has(o.id) && overlap(bounds(o), area)) drawObject(dc, o);
  }
  ctx.restore();
}

export const BOARD_FRAME: Rect = { x: 0, y: 0, w: BOARD_W, h: BOARD_H };
