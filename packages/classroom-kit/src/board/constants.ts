// Constants and palettes every client and the server share; results must agree to the wire
// unit, so each value here is part of the contract.

/** The board frame in board units (origin top-left, y down). */
export const BOARD_W = 1600;
export const BOARD_H = 900;
/** Wire coordinates are tenths of a board unit. */
export const WIRE_SCALE = 10;

/**
 * Every absolute wire coordinate is clamped to ±COORD_LIMIT tenths when it enters a page and after
 * every transform; with the transform bounds this keeps every product below 2⁵³, so double
 * arithmetic stays exact.
 */
export const COORD_LIMIT = 10_000_000;
/** Font sizes are clamped to [1, FONT_SIZE_LIMIT] for the same reason. */
export const FONT_SIZE_LIMIT = 100_000;

export const HIGHLIGHT_ALPHA = 0.35;
export const HIGHLIGHT_PX = 18;
export const DEFAULT_STROKE_PX = 4;
export const DASH_ON = 3;
export const DASH_OFF = 2;

export const TEXT_LINE = 1.25;
export const TEXT_BASELINE = 0.829;
export const TEXT_HALF_LEADING = 0.125;
export const TEXT_CHAR_WIDTH = 0.6;
export const TEXT_WEIGHT = 400;
export const TEXT_WEIGHT_BOLD = 800;
export const DEFAULT_FONT_SIZE = 30;

/** Text lengths count UTF-16 code units, as the UI measures them. */
export const TEXT_MAX = 2000;
export const MATH_TEXT_MAX = 2000;
export const MATH_RUN_MAX_BYTES = 4096;
/** Braces and \begin environments of a formula nest at most this deep. */
export const MATH_DEPTH_MAX = 16;
export const TEXT_OP_BYTES = 15 * 1024;
export const OP_MAX_BYTES = 16 * 1024;

export const TEXT_LOCK_TTL_MS = 60_000;
export const PAGE_MAX = 50;
export const SCREEN_PAGE_MAX = 200;
export const XF_MAX_IDS = 300;
export const STROKE_PIECE_MAX = 600;
export const HIT_TOLERANCE = 6;

export const SIDES_MIN = 5;
export const SIDES_MAX = 12;
export const SIDES_DEFAULT = 6;
export const STAR_INNER = 0.381966;

/** Ink token names in palette order; an unknown name draws as black. */
export const INKS = ['black', 'blue', 'red', 'green', 'orange', 'purple', 'pink', 'gray'] as const;
export type Ink = (typeof INKS)[number];
export const HIGHLIGHT_INK = 'yellow';
export const HIGHLIGHT_INKS = [HIGHLIGHT_INK, ...INKS] as const;
export type PaletteInk = (typeof HIGHLIGHT_INKS)[number];

/** Fallback values of each ink's style token, ordinary page then chalkboard page. */
export const INK_COLORS: Readonly<Record<PaletteInk, { ordinary: string; chalk: string }>> = {
  black: { ordinary: '#1C1939', chalk: '#F4F4EE' },
  blue: { ordinary: '#2447C9', chalk: '#9CC3FF' },
  red: { ordinary: '#BC2E29', chalk: '#FF9E99' },
  green: { ordinary: '#1D7140', chalk: '#9BE3B0' },
  orange: { ordinary: '#B45309', chalk: '#FFD27A' },
  purple: { ordinary: '#6D28D9', chalk: '#D2B8FF' },
  pink: { ordinary: '#BE185D', chalk: '#FFA8D2' },
  gray: { ordinary: '#595676', chalk: '#C9CCD1' },
  yellow: { ordinary: '#FFD400', chalk: '#FFD400' },
};
export const CHALK_BLACK_SURFACE = '#22272B';
export const CHALK_GREEN_SURFACE = '#1F4A36';

export function isPaletteInk(ink: string): ink is PaletteInk {
  return (HIGHLIGHT_INKS as readonly string[]).includes(ink);
}

/** The colour an ink draws with; unknown names draw as black. */
export function inkColor(ink: string, chalk: boolean): string {
  const colors = isPaletteInk(ink) ? INK_COLORS[ink] : INK_COLORS.black;
  return chalk ? colors.chalk : colors.ordinary;
}

/** The board's input tools. */
export const TOOLS = [
  'select',
  'hand',
  'pen',
  'highlight',
  'eraser',
  'text',
  'math',
  'image',
  'shape',
  'laser',
] as const;
export type Tool = (typeof TOOLS)[number];

export const SIZES = ['thin', 'medium', 'thick'] as const;
export type SizeName = (typeof SIZES)[number];
export const SIZE_PX: Readonly<Record<SizeName, number>> = { thin: 2, medium: 4, thick: 8 };
export const FONT_PX: Readonly<Record<SizeName, number>> = { thin: 22, medium: 30, thick: 40 };
export const TEXT_SIZES = [22, 30, 40, 56, 72] as const;

/** Stroke size name of a width; absent → medium. */
export function sizeOf(px?: number | null): SizeName {
  if (px === undefined || px === null) return 'medium';
  if (px <= SIZE_PX.thin) return 'thin';
  if (px >= SIZE_PX.thick) return 'thick';
  return 'medium';
}

/** The closest entry of TEXT_SIZES; a tie goes to the smaller entry; absent → 30. */
export function nearestTextSize(px?: number | null): number {
  if (px === undefined || px === null) return DEFAULT_FONT_SIZE;
  let best: number = TEXT_SIZES[0];
  for (const size of TEXT_SIZES) {
    if (Math.abs(size - px) < Math.abs(best - px)) best = size;
  }
  return best;
}

/** Page backgrounds in wire order (wire value = index + 1). */
export const BACKGROUNDS = [
  'plain',
  'dots',
  'oli',
  'lines',
  'grid',
  'chalk_black',
  'chalk_green',
  'chalk_black_dots',
  'chalk_black_lines',
  'chalk_black_grid',
  'chalk_black_oli',
  'chalk_green_dots',
  'chalk_green_lines',
  'chalk_green_grid',
  'chalk_green_oli',
] as const;
export type Background = (typeof BACKGROUNDS)[number];
export const DEFAULT_BACKGROUND: Background = 'plain';
export type BgColor = 'white' | 'green' | 'black';
export type BgPattern = 'plain' | 'dots' | 'lines' | 'grid' | 'oli';

function isBackground(name: string): name is Background {
  return (BACKGROUNDS as readonly string[]).includes(name);
}

/** Background of a wire value: absent, unspecified or unknown → plain. */
export function backgroundOf(wire?: number | null): Background {
  if (wire === undefined || wire === null || !Number.isInteger(wire)) return DEFAULT_BACKGROUND;
  return BACKGROUNDS[wire - 1] ?? DEFAULT_BACKGROUND;
}

/** Wire value of a background name (0 when unknown). */
export function backgroundValue(name: string): number {
  return (BACKGROUNDS as readonly string[]).indexOf(name) + 1;
}

/** Background of an API enum name such as CHALK_GREEN_DOTS; unknown → plain. */
export function backgroundOfName(name: string): Background {
  const lower = name.toLowerCase();
  return isBackground(lower) ? lower : DEFAULT_BACKGROUND;
}

export function chalkBaseOf(background: string): 'chalk_black' | 'chalk_green' | null {
  if (background.startsWith('chalk_black')) return 'chalk_black';
  if (background.startsWith('chalk_green')) return 'chalk_green';
  return null;
}

export function isChalk(background: string): boolean {
  return chalkBaseOf(background) !== null;
}

export function bgColorOf(background: string): BgColor {
  const base = chalkBaseOf(background);
  if (base === null) return 'white';
  return base === 'chalk_black' ? 'black' : 'green';
}

export function bgPatternOf(background: string): BgPattern {
  const base = chalkBaseOf(background);
  const pattern = base === null ? background : background.slice(base.length + 1);
  return backgroundOf(backgroundValue(pattern)) as BgPattern;
}

export function composeBackground(color: BgColor, pattern: BgPattern): Background {
  if (color === 'white') return backgroundOf(backgroundValue(pattern));
  const name = `chalk_${color}${pattern === 'plain' ? '' : `_${pattern}`}`;
  return backgroundOf(backgroundValue(name));
}
