// Draws single board cases on canvases in the browser for the renderer's pixel tests; bundled and
// loaded into a blank page by the test.

import { BOARD_W, isChalk, newPage, ObjectType, type BObject } from '@veltra/classroom-kit/board';
import {
  drawBackground,
  drawPage,
  readChalkPalette,
  readPalette,
  drawLaser,
  drawNameTag,
  drawSelection,
  drawSpotlight,
  DEFAULT_RULES,
  chalkRuleColors,
  chalkSurface,
} from '@veltra/classroom-kit/render';

import { cacheLab } from './cache';

function canvas(w: number, h: number): CanvasRenderingContext2D {
  const c = document.createElement('canvas');
  c.width = w;
  c.height = h;
  document.body.append(c);
  const ctx = c.getContext('2d', { willReadFrequently: true });
  if (!ctx) throw new Error('no 2d context');
  return ctx;
}

function pixels(ctx: CanvasRenderingContext2D): number[] {
  return [...ctx.getImageData(0, 0, ctx.canvas.width, ctx.canvas.height).data];
}

/** The colour of every row of column `x`, of a background drawn `w` px wide. */
function ruledColumn(background: string, w: number, x: number): number[][] {
  const h = Math.round((w * 9) / 16);
  const ctx = canvas(w, h);
  const scale = w / BOARD_W;
  ctx.setTransform(scale, 0, 0, scale, 0, 0);
  drawBackground(ctx, background, { surface: '#FFFFFF', rules: DEFAULT_RULES, scale });
  const data = pixels(ctx);
  return Array.from({ length: h }, (_, y) => data.slice((y * w + x) * 4, (y * w + x) * 4 + 3));
}

let counter = 0;
function object(type: ObjectType, props: Partial<BObject['props']>): BObject {
  counter += 1;
  return {
    id: `o${counter}`,
    type,
    groupId: '',
    zKey: `k${counter}`,
    props: { points: [], ...props },
  };
}

/** The page of one case, drawn `w` px wide. */
function drawCase(objects: BObject[], background: string, w: number): CanvasRenderingContext2D {
  const h = Math.round((w * 9) / 16);
  const ctx = canvas(w, h);
  const scale = w / BOARD_W;
  ctx.setTransform(scale, 0, 0, scale, 0, 0);
  const page = newPage();
  page.background = background;
  for (const o of objects) page.objects.set(o.id, o);
  drawPage(
    {
      ctx,
      scale,
      palette: readPalette(),
      chalkPalette: readChalkPalette(),
      chalk: isChalk(background),
      loadingLabel: 'Đang tải ảnh…',
    },
    page,
  );
  return ctx;
}

function caseCtx(name: string, w: number): CanvasRenderingContext2D {
  if (name in EFFECTS) return effectCtx(name, w);
  const make = CASES[name];
  if (!make) throw new Error(`no case ${name}`);
  return drawCase(make(), BACKGROUNDS[name] ?? 'plain', w);
}

/** Pixels of a case that differ from the reference image by more than `tolerance` in a channel. */
async function differing(
  name: string,
  w: number,
  refUrl: string,
  tolerance: number,
): Promise<number> {
  const got = pixels(caseCtx(name, w));
  const image = new Image();
  image.src = refUrl;
  await image.decode();
  const ref = canvas(image.width, image.height);
  ref.drawImage(image, 0, 0);
  const want = pixels(ref);
  if (want.length !== got.length) return Infinity;
  let off = 0;
  for (let i = 0; i < want.length; i += 4) {
    for (let ch = 0; ch < 4; ch += 1) {
      if (Math.abs((want[i + ch] ?? 0) - (got[i + ch] ?? 0)) > tolerance) {
        off += 1;
        break;
      }
    }
  }
  return off;
}

function wave(n: number): number[] {
  return Array.from({ length: n }, (_, i) => [200 + i * 12, 450 + Math.sin(i / 4) * 200]).flat();
}

/** One object of each kind, in the middle of the page. */
const CASES: Record<string, () => BObject[]> = {
  pen: () => [object(ObjectType.STROKE, { points: wave(100), color: 'blue', size: 8 })],
  penDot: () => [
    object(ObjectType.STROKE, { points: [800, 450, 800.5, 450], color: 'black', size: 12 }),
  ],
  highlight: () => [
    object(ObjectType.STROKE, { points: [300, 450, 1300, 450], color: 'black', size: 6 }),
    object(ObjectType.HIGHLIGHT, { points: [300, 430, 1300, 470], color: 'yellow', size: 18 }),
  ],
  line: () => [
    object(ObjectType.LINE, { points: [200, 200, 1400, 700], color: 'red', size: 8, dashed: true }),
  ],
  arrow: () => [
    object(ObjectType.ARROW, { points: [200, 700, 1400, 200], color: 'green', size: 8 }),
  ],
  rect: () => [
    object(ObjectType.RECT, {
      box: { x: 300, y: 200, w: 1000, h: 500 },
      rotation: 1500,
      color: 'purple',
      size: 8,
    }),
  ],
  ellipse: () => [
    object(ObjectType.ELLIPSE, {
      box: { x: 300, y: 200, w: 1000, h: 500 },
      color: 'orange',
      size: 8,
    }),
  ],
  polygon: () => [
    object(ObjectType.POLYGON, { points: [800, 150, 1200, 750, 400, 750], color: 'pink', size: 8 }),
  ],
  text: () => [
    object(ObjectType.TEXT, {
      points: [200, 300],
      text: 'Xin chào\nlớp 3A',
      fontSize: 120,
      color: 'black',
      bold: true,
    }),
  ],
  image: () => [
    object(ObjectType.IMAGE, { box: { x: 400, y: 200, w: 800, h: 500 }, assetId: 'missing' }),
  ],
  chalk: () => [
    object(ObjectType.STROKE, { points: wave(100), color: 'black', size: 10 }),
    object(ObjectType.HIGHLIGHT, { points: [300, 700, 1300, 700], color: 'yellow', size: 18 }),
  ],
};

/** Live-layer effects over an empty page, at fixed times. */
const EFFECTS: Record<string, (ctx: CanvasRenderingContext2D, scale: number) => void> = {
  laser: (ctx) => {
    const trail = Array.from({ length: 30 }, (_, i) => [
      200 + i * 40,
      450 + Math.sin(i / 3) * 150,
      i * 100,
    ]).flat();
    drawLaser(ctx, trail, 3_000);
  },
  spotlight: (ctx, scale) => drawSpotlight(ctx, 800, 450, 250, 0.5 / scale, '#3D35C4'),
  selection: (ctx, scale) => {
    drawSelection(ctx, { x: 400, y: 250, w: 800, h: 450 }, 1 / scale, '#3D35C4');
    drawNameTag(ctx, 'Lan', 400, 700, '#2447C9', 0.6 / scale, { x: 0, y: 0, w: 1600, h: 900 });
  },
};

function effectCtx(name: string, w: number): CanvasRenderingContext2D {
  const draw = EFFECTS[name];
  if (!draw) throw new Error(`no effect ${name}`);
  const ctx = drawCase([], 'plain', w);
  draw(ctx, w / BOARD_W);
  return ctx;
}

const BACKGROUNDS: Record<string, string> = { chalk: 'chalk_green_grid', highlight: 'lines' };

const lab = {
  ...cacheLab,
  ruledColumn,
  /** A case as a PNG data URL, to refresh its reference image. */
  caseUrl: (name: string, w: number) => caseCtx(name, w).canvas.toDataURL('image/png'),
  differing,
  /** Background surface and one stroke and one highlight crossing it, sampled at given points. */
  sample: (
    background: string,
    ink: string,
    type: 'pen' | 'highlight',
    w: number,
    at: [number, number],
  ) => {
    const o =
      type === 'pen'
        ? object(ObjectType.STROKE, { points: [0, 450, 1600, 450], color: ink, size: 40 })
        : object(ObjectType.HIGHLIGHT, { points: [0, 450, 1600, 450], color: ink, size: 18 });
    const data = drawCase([o], background, w).getImageData(at[0], at[1], 1, 1).data;
    return [...data.slice(0, 3)];
  },
  cases: Object.keys(CASES),
  chalkSurface,
  chalkRuleColors,
};

declare global {
  interface Window {
    renderLab: typeof lab;
  }
}
window.renderLab = lab;
