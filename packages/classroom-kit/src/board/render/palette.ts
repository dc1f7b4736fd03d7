// Colours of the board from the style tokens, with the model's values where a token is missing.

import {
  CHALK_BLACK_SURFACE,
  CHALK_GREEN_SURFACE,
  chalkBaseOf,
  HIGHLIGHT_INK,
  HIGHLIGHT_INKS,
  INK_COLORS,
} from '../constants';

/** Ink name → CSS colour. */
export type Palette = Readonly<Record<string, string>>;

export interface RuleColors {
  light: string;
  strong: string;
  /** Dot-grid colour; null draws no dots. */
  dots: string | null;
  /** Opacity of each, 1 on ordinary pages. */
  lightAlpha: number;
  strongAlpha: number;
  dotsAlpha: number;
}

export const RULE_LIGHT = '#DAD9EE';
export const RULE_STRONG = '#817EA7';
export const SURFACE = '#FFFFFF';
export const PRIMARY = '#3D35C4';

export const DEFAULT_RULES: RuleColors = {
  light: RULE_LIGHT,
  strong: RULE_STRONG,
  dots: RULE_LIGHT,
  lightAlpha: 1,
  strongAlpha: 1,
  dotsAlpha: 1,
};

type TokenReader = (name: string) => string;

function tokens(el?: Element | null): TokenReader {
  const target = el ?? (typeof document === 'undefined' ? null : document.documentElement);
  if (!target || typeof getComputedStyle !== 'function') return () => '';
  const style = getComputedStyle(target);
  return (name) => style.getPropertyValue(name).trim();
}

export function readPalette(el?: Element | null): Palette {
  const read = tokens(el);
  return Object.fromEntries(
    HIGHLIGHT_INKS.map((ink) => [ink, read(`--board-ink-${ink}`) || INK_COLORS[ink].ordinary]),
  );
}

/** Yellow keeps its ordinary token on chalkboards. */
export function readChalkPalette(el?: Element | null): Palette {
  const read = tokens(el);
  return Object.fromEntries(
    HIGHLIGHT_INKS.map((ink) => [
      ink,
      ink === HIGHLIGHT_INK
        ? read('--board-ink-yellow') || INK_COLORS.yellow.chalk
        : read(`--board-chalk-ink-${ink}`) || INK_COLORS[ink].chalk,
    ]),
  );
}

export function readRuleColors(el?: Element | null): RuleColors {
  const read = tokens(el);
  const light = read('--color-border') || RULE_LIGHT;
  return {
    ...DEFAULT_RULES,
    light,
    strong: read('--color-border-strong') || RULE_STRONG,
    dots: light,
  };
}

/** Rules and dots of a chalkboard, in the chalk gray. */
export function chalkRuleColors(chalkPalette: Palette): RuleColors {
  const gray = chalkPalette.gray ?? INK_COLORS.gray.chalk;
  return {
    light: gray,
    strong: gray,
    dots: gray,
    lightAlpha: 0.28,
    strongAlpha: 0.55,
    dotsAlpha: 0.5,
  };
}

/** The surface of a chalkboard background, null for the others. */
export function chalkSurface(
  background: string | null | undefined,
  el?: Element | null,
): string | null {
  const base = chalkBaseOf(background ?? '');
  if (base === null) return null;
  const read = tokens(el);
  return base === 'chalk_black'
    ? read('--board-chalk-black') || CHALK_BLACK_SURFACE
    : read('--board-chalk-green') || CHALK_GREEN_SURFACE;
}

export function surfaceColor(el?: Element | null): string {
  return tokens(el)('--color-surface') || SURFACE;
}

/** `#rgb`, `#rrggbb`, `#rrggbbaa`, `rgb()` or `rgba()` as [r, g, b, a 0…1]; null when unreadable. */
export function parseRgb(css: string): [number, number, number, number] | null {
  const s = css.trim().toLowerCase();
  const hex = /^#([0-9a-f]{3}|[0-9a-f]{6}|[0-9a-f]{8})$/.exec(s)?.[1];
  if (hex) {
    const full = hex.length === 3 ? [...hex].map((c) => c + c).join('') : hex;
    const byte = (i: number) => parseInt(full.slice(i, i + 2), 16);
    return [byte(0), byte(2), byte(4), full.length === 8 ? byte(6) / 255 : 1];
  }
  const fn = /^rgba?\(([^)]*)\)$/.exec(s)?.[1];
  if (!fn) return null;
  const parts = fn
    .split(/[\s,/]+/)
    .filter((p) => p !== '')
    .map(Number);
  if (parts.length < 3 || parts.some((n) => Number.isNaN(n))) return null;
  const [r = 0, g = 0, b = 0, a = 1] = parts;
  return [r, g, b, a];
}
