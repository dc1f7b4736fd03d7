// Canvas sizing: the buffer is exactly the box's size in device pixels and its top-left corner sits
// on a device pixel, so one canvas pixel is one screen pixel and nothing is resampled.

import { BOARD_W } from '../constants';

export interface PixelBox {
  /** Buffer size, device px. */
  width: number;
  height: number;
  /** CSS size = buffer / device pixel ratio. */
  cssWidth: number;
  cssHeight: number;
  /** CSS translation (below one pixel) that puts the top-left edge on a device pixel. */
  shiftX: number;
  shiftY: number;
  /** Canvas px per board unit at zoom 1. */
  scale: number;
}

const round4 = (v: number) => Math.round(v * 10_000) / 10_000;

/** The box of an element at `left`, `top` (CSS px) of `width` × `height` CSS px. */
export function pixelBox(
  rect: { left: number; top: number; width: number; height: number },
  dpr: number,
): PixelBox {
  const ratio = dpr > 0 ? dpr : 1;
  const left = rect.left * ratio;
  const top = rect.top * ratio;
  const width = Math.max(1, Math.round(rect.left * ratio + rect.width * ratio) - Math.round(left));
  const height = Math.max(1, Math.round(rect.top * ratio + rect.height * ratio) - Math.round(top));
  return {
    width,
    height,
    cssWidth: width / ratio,
    cssHeight: height / ratio,
    shiftX: round4((Math.round(left) - left) / ratio),
    shiftY: round4((Math.round(top) - top) / ratio),
    scale: width / BOARD_W,
  };
}

/** Sizes a canvas to its box; true when its buffer changed (everything must be repainted). */
export function fitCanvasPx(canvas: HTMLCanvasElement, box: PixelBox): boolean {
  const changed = canvas.width !== box.width || canvas.height !== box.height;
  if (changed) {
    canvas.width = box.width;
    canvas.height = box.height;
  }
  canvas.style.width = `${box.cssWidth}px`;
  canvas.style.height = `${box.cssHeight}px`;
  canvas.style.transform =
    box.shiftX === 0 && box.shiftY === 0 ? '' : `translate(${box.shiftX}px, ${box.shiftY}px)`;
  return changed;
}
