// Page backgrounds: chalk surfaces, the dot grid and the rulings. Rulings are laid out in board
// units, so every client and zoom agrees on where they are, and then put on whole device pixels,
// so a thin rule is never smeared into two half-intensity lines.

import { BOARD_H, BOARD_W, bgPatternOf, isChalk } from '../constants';
import type { RuleColors } from './palette';

export const RULE_CELL = 64;
export const RULE_LI = 16;
export const RULE_LINE = 76.8;
export const OLI_ALPHA = { light: 0.6, strong: 0.5 } as const;

export type Ctx2D = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

interface Rule {
  /** Position in board units along the axis. */
  at: number;
  vertical: boolean;
  thick: boolean;
}

function rulesOf(pattern: string): Rule[] {
  const rules: Rule[] = [];
  const every = (step: number, limit: number, vertical: boolean, thick: (i: number) => boolean) => {
    for (let i = 1; i * step < limit; i += 1)
      rules.push({ at: i * step, vertical, thick: thick(i) });
  };
  switch (pattern) {
    case 'oli':
      // Thin lines every quarter cell, thick ones every cell, thick verticals every cell.
      every(RULE_LI, BOARD_H, false, (i) => i % 4 === 0);
      every(RULE_CELL, BOARD_W, true, () => true);
      break;
    case 'lines':
      every(RULE_LINE, BOARD_H, false, () => true);
      break;
    case 'grid':
      every(RULE_CELL, BOARD_H, false, () => false);
      every(RULE_CELL, BOARD_W, true, () => false);
      break;
    default:
      break;
  }
  return rules;
}

/** Centre of a line of `width` device px near `at`: odd widths on a pixel centre, even on an edge. */
export function snapLine(at: number, width: number): number {
  return width % 2 === 1 ? Math.floor(at) + 0.5 : Math.round(at);
}

/**
 * The rulings of a pattern under the context's current transform (board units → device px). With
 * a rotation the lines are drawn unsnapped.
 */
export function drawRuled(ctx: Ctx2D, pattern: string, colors: RuleColors): void {
  const rules = rulesOf(pattern);
  if (rules.length === 0) return;
  const t = ctx.getTransform();
  const k = Math.hypot(t.a, t.b);
  const snapped = t.b === 0 && t.c === 0;
  const thin = Math.max(1, Math.round(k));
  const thick = Math.max(2, Math.round(1.5 * k));
  const oli = pattern === 'oli';
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  const x0 = t.e;
  const y0 = t.f;
  const x1 = t.a * BOARD_W + t.c * BOARD_H + t.e;
  const y1 = t.b * BOARD_W + t.d * BOARD_H + t.f;
  for (const rule of rules) {
    const width = rule.thick ? thick : thin;
    ctx.beginPath();
    if (snapped) {
      const pos = rule.vertical ? t.a * rule.at + t.e : t.d * rule.at + t.f;
      const at = snapLine(pos, width);
      if (rule.vertical) {
        ctx.moveTo(at, y0);
        ctx.lineTo(at, y1);
      } else {
        ctx.moveTo(x0, at);
        ctx.lineTo(x1, at);
      }
    } else {
      const [ax, ay, bx, by] = rule.vertical
        ? [rule.at, 0, rule.at, BOARD_H]
        : [0, rule.at, BOARD_W, rule.at];
      ctx.moveTo(t.a * ax + t.c * ay + t.e, t.b * ax + t.d * ay + t.f);
      ctx.lineTo(t.a * bx + t.c * by + t.e, t.b * bx + t.d * by + t.f);
    }
    ctx.lineWidth = width;
    ctx.strokeStyle = rule.thick ? colors.strong : colors.light;
    const alpha = rule.thick ? colors.strongAlpha : colors.lightAlpha;
    ctx.globalAlpha = alpha * (oli ? (rule.thick ? OLI_ALPHA.strong : OLI_ALPHA.light) : 1);
    ctx.stroke();
  }
  ctx.restore();
}

/** Dots every cell, starting half a cell in; `scale` is canvas px per board unit. */
export function drawGrid(ctx: Ctx2D, color: string, alpha: number, scale: number): void {
  const r = Math.max(0.8, 1.6 * scale) / scale;
  ctx.save();
  ctx.fillStyle = color;
  ctx.globalAlpha = alpha;
  ctx.beginPath();
  for (let y = RULE_CELL / 2; y < BOARD_H; y += RULE_CELL) {
    for (let x = RULE_CELL / 2; x < BOARD_W; x += RULE_CELL) {
      ctx.moveTo(x + r, y);
      ctx.arc(x, y, r, 0, Math.PI * 2);
    }
  }
  ctx.fill();
  ctx.restore();
}

export interface BackgroundStyle {
  /** Fill of the page: the surface, or the chalk surface on chalkboards. */
  surface: string;
  rules: RuleColors;
  scale: number;
}

/** The page's surface and pattern, in board units under the context's transform. */
export function drawBackground(ctx: Ctx2D, background: string, style: BackgroundStyle): void {
  ctx.save();
  ctx.fillStyle = style.surface;
  ctx.fillRect(0, 0, BOARD_W, BOARD_H);
  ctx.restore();
  const pattern = bgPatternOf(background);
  if (pattern === 'dots') {
    if (style.rules.dots !== null)
      drawGrid(ctx, style.rules.dots, style.rules.dotsAlpha, style.scale);
    return;
  }
  drawRuled(ctx, pattern, style.rules);
}

/** Canvas width of a ruled background image for a board `widthPx` wide at zoom 1. */
export function ruledWidth(widthPx: number): number {
  return Math.min(4096, Math.max(320, Math.round(widthPx)));
}

/** The key of a ruled background image; null where no image is needed. */
export function ruledKey(background: string, widthPx: number): string | null {
  const pattern = bgPatternOf(background);
  if (pattern === 'plain' && !isChalk(background)) return null;
  if (pattern === 'dots' && !isChalk(background)) return null;
  return `ruled:${background}@${ruledWidth(widthPx)}`;
}
