// Page thumbnails: drawn on a software canvas and encoded to PNG off the drawing path.

import { BOARD_W, isChalk } from '../constants';
import type { PageState, Rect } from '../model';
import { drawPage } from './draw';
import type { Palette } from './palette';

function canvasOf(w: number, h: number): HTMLCanvasElement | null {
  if (typeof document === 'undefined') return null;
  const canvas = document.createElement('canvas');
  canvas.width = w;
  canvas.height = h;
  return canvas;
}

function encode(canvas: HTMLCanvasElement): Promise<string | null> {
  return new Promise((resolve) => {
    canvas.toBlob((blob) => {
      if (!blob) return resolve(null);
      const reader = new FileReader();
      reader.onload = () => resolve(typeof reader.result === 'string' ? reader.result : null);
      reader.onerror = () => resolve(null);
      reader.readAsDataURL(blob);
    }, 'image/png');
  });
}

/**
 * A PNG data URL of the page (or of `crop`, scaled to the width); null when no canvas or encoder
 * is available. The content policy allows data images, not blob URLs.
 */
export async function thumbnailAsync(
  page: PageState,
  palette: Palette,
  images: ((assetId: string) => CanvasImageSource | null) | undefined,
  w = 160,
  h = 90,
  chalkPalette?: Palette,
  crop?: Rect,
): Promise<string | null> {
  const canvas = canvasOf(w, h);
  const ctx = canvas?.getContext('2d', { willReadFrequently: true });
  if (!canvas || !ctx) return null;
  const area = crop ?? { x: 0, y: 0, w: BOARD_W, h: (BOARD_W * h) / w };
  const scale = w / area.w;
  ctx.fillStyle = '#FFFFFF';
  ctx.fillRect(0, 0, w, h);
  ctx.setTransform(scale, 0, 0, scale, -area.x * scale, -area.y * scale);
  const chalk = isChalk(page.background ?? '');
  drawPage(
    {
      ctx,
      scale,
      palette,
      chalk,
      thumb: true,
      ...(chalkPalette ? { chalkPalette } : {}),
      ...(images ? { images } : {}),
    },
    page,
  );
  try {
    return await encode(canvas);
  } finally {
    // Releases the canvas memory at once instead of waiting for collection.
    canvas.width = 0;
    canvas.height = 0;
  }
}
