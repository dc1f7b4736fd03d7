// Effects on the live layer: the laser trail, the spotlight ring, the teacher's pointer, name tags
// and the selection frame. Effects are drawn in board units under the canvas transform; sizes
// given in design px use the effect scale m, never below 0.85 × the device pixel ratio.

import type { Rect } from '../model';
import type { Ctx2D } from './background';

export const LASER_FADE_MS = 1_500;
export const SPOTLIGHT_MS = 2_000;
export const FX_MIN = 0.85;
export const LASER_RED = '#BC2E29';

/** Canvas px per design px of an effect. */
export function effectScale(scale: number, dpr: number): number {
  return Math.max(scale, FX_MIN * dpr);
}

/**
 * A laser trail of x, y, t triples in board units; each segment fades out 1.5 s after its end
 * point was drawn. Widths scale with the board, like ink.
 */
export function drawLaser(
  ctx: Ctx2D,
  trail: readonly number[],
  now: number,
  color = LASER_RED,
): void {
  const n = Math.floor(trail.length / 3);
  if (n === 0) return;
  ctx.save();
  ctx.lineCap = 'round';
  ctx.strokeStyle = color;
  for (let i = 1; i < n; i += 1) {
    const life = 1 - (now - (trail[3 * i + 2] ?? 0)) / LASER_FADE_MS;
    if (life <= 0) continue;
    const seg = () => {
      ctx.beginPath();
      ctx.moveTo(trail[3 * i - 3] ?? 0, trail[3 * i - 2] ?? 0);
      ctx.lineTo(trail[3 * i] ?? 0, trail[3 * i + 1] ?? 0);
    };
    seg();
    ctx.globalAlpha = 0.35 * life;
    ctx.lineWidth = 14;
    ctx.stroke();
    seg();
    ctx.globalAlpha = life;
    ctx.lineWidth = 5;
    ctx.stroke();
  }
  const headLife = 1 - (now - (trail[3 * n - 1] ?? 0)) / LASER_FADE_MS;
  if (headLife > 0) {
    ctx.globalAlpha = headLife;
    ctx.fillStyle = color;
    ctx.beginPath();
    ctx.arc(trail[3 * n - 3] ?? 0, trail[3 * n - 2] ?? 0, 7, 0, Math.PI * 2);
    ctx.fill();
  }
  ctx.restore();
}

/** Two rings pulsing at a point for 2 s; `m` the effect scale over canvas px per unit. */
export function drawSpotlight(
  ctx: Ctx2D,
  x: number,
  y: number,
  ageMs: number,
  m: number,
  color: string,
  reducedMotion = false,
): void {
  if (ageMs < 0 || ageMs >= SPOTLIGHT_MS) return;
  const k = ageMs / SPOTLIGHT_MS;
  const pulse = (ageMs % 500) / 500;
  ctx.save();
  ctx.strokeStyle = color;
  ctx.lineWidth = 6 * m;
  ctx.globalAlpha = reducedMotion ? 1 - 0.5 * k : (1 - pulse) * (1 - 0.6 * k);
  ctx.beginPath();
  ctx.arc(x, y, (reducedMotion ? 36 : 36 + 40 * pulse) * m, 0, Math.PI * 2);
  ctx.stroke();
  ctx.lineWidth = 4 * m;
  ctx.globalAlpha = 1 - 0.6 * k;
  ctx.beginPath();
  ctx.arc(x, y, 28 * m, 0, Math.PI * 2);
  ctx.stroke();
  ctx.restore();
}

/** The teacher's pointer: a dot with a white outline (sizes in units of the board scale). */
export function drawPointerDot(ctx: Ctx2D, x: number, y: number, color: string): void {
  ctx.save();
  ctx.fillStyle = color;
  ctx.strokeStyle = '#FFFFFF';
  ctx.lineWidth = 2;
  ctx.beginPath();
  ctx.arc(x, y, 8, 0, Math.PI * 2);
  ctx.fill();
  ctx.stroke();
  ctx.restore();
}

/** A name on a rounded pill of the person's colour, kept inside `area`; `m` the effect scale. */
export function drawNameTag(
  ctx: Ctx2D,
  name: string,
  x: number,
  y: number,
  color: string,
  m: number,
  area: Rect,
  font = '"Nunito", system-ui, sans-serif',
): void {
  ctx.save();
  ctx.font = `700 ${14 * m}px ${font}`;
  const w = ctx.measureText(name).width + 12 * m;
  const h = 22 * m;
  const left = Math.min(Math.max(x + 10 * m, area.x), area.x + area.w - w);
  const top = Math.min(Math.max(y + 10 * m, area.y), area.y + area.h - h);
  ctx.globalAlpha = 0.92;
  ctx.fillStyle = color;
  ctx.beginPath();
  ctx.roundRect(left, top, w, h, h / 2);
  ctx.fill();
  ctx.globalAlpha = 1;
  ctx.fillStyle = '#FFFFFF';
  ctx.textBaseline = 'middle';
  ctx.fillText(name, left + 6 * m, top + h / 2);
  ctx.restore();
}

/** The selection frame with its handles; `px` converts device px to board units. */
export function drawSelection(
  ctx: Ctx2D,
  box: Rect,
  px: number,
  color: string,
  pinned = false,
): void {
  ctx.save();
  ctx.strokeStyle = color;
  ctx.lineWidth = px;
  ctx.setLineDash(pinned ? [3 * px, 3 * px] : [6 * px, 4 * px]);
  ctx.strokeRect(box.x, box.y, box.w, box.h);
  ctx.setLineDash([]);
  ctx.fillStyle = '#FFFFFF';
  const s = 9 * px;
  const xs = [box.x, box.x + box.w / 2, box.x + box.w];
  const ys = [box.y, box.y + box.h / 2, box.y + box.h];
  for (const hx of xs) {
    for (const hy of ys) {
      if (hx === xs[1] && hy === ys[1]) continue;
      ctx.fillRect(hx - s / 2, hy - s / 2, s, s);
      ctx.strokeRect(hx - s / 2, hy - s / 2, s, s);
    }
  }
  const rx = box.x + box.w / 2;
  const ry = box.y - 28 * px;
  ctx.beginPath();
  ctx.moveTo(rx, box.y);
  ctx.lineTo(rx, ry);
  ctx.stroke();
  ctx.beginPath();
  ctx.arc(rx, ry, 6 * px, 0, Math.PI * 2);
  ctx.fill();
  ctx.stroke();
  ctx.restore();
}
