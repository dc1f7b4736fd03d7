// Rich-text runs of a text box. Every index counts UTF-16 code units, as the UI measures text;
// a cut never splits a surrogate pair, or the runs would no longer join to the box's text and
// the server would refuse the whole operation.
import { DEFAULT_FONT_SIZE, INKS } from './constants';
import type { BProps, BRun, RunStyle } from './model';

export function isFormula(run: BRun): boolean {
  return run.math !== undefined;
}

export function hasMathRun(runs: readonly BRun[]): boolean {
  return runs.some(isFormula);
}

export function joinedText(runs: readonly BRun[]): string {
  return runs.map((r) => r.text).join('');
}

/** Stored runs count only with two or more runs or a formula run, and while they join to text. */
export function runsMatch(runs: readonly BRun[], text: string): boolean {
  return (runs.length >= 2 || hasMathRun(runs)) && joinedText(runs) === text;
}

/** The whole-box style: colour or black, font size or 30, bold, italic. */
export function textStyleOf(p: BProps): RunStyle {
  return {
    color: p.color ?? INKS[0],
    fontSize: p.fontSize ?? DEFAULT_FONT_SIZE,
    bold: p.bold ?? false,
    italic: p.italic ?? false,
  };
}

function styleOf(run: RunStyle): RunStyle {
  return { color: run.color, fontSize: run.fontSize, bold: run.bold, italic: run.italic };
}

function sameStyle(a: RunStyle, b: RunStyle): boolean {
  return (
    a.color === b.color && a.fontSize === b.fontSize && a.bold === b.bold && a.italic === b.italic
  );
}

/** The stored runs when they match the text, else one run in the box style; none for no text. */
export function runsOf(p: BProps): BRun[] {
  const text = p.text ?? '';
  if (p.runs && runsMatch(p.runs, text)) return p.runs;
  if (text === '') return [];
  return [{ ...textStyleOf(p), text }];
}

/** Drops empty runs and joins neighbouring non-formula runs of equal style. */
export function packRuns(runs: readonly BRun[]): BRun[] {
  const packed: BRun[] = [];
  for (const run of runs) {
    if (run.text === '') continue;
    const last = packed[packed.length - 1];
    if (last && !isFormula(run) && !isFormula(last) && sameStyle(last, run)) {
      packed[packed.length - 1] = { ...last, text: last.text + run.text };
    } else {
      packed.push({ ...run });
    }
  }
  return packed;
}

function isHigh(u: number): boolean {
  return u >= 0xd800 && u <= 0xdbff;
}

function isLow(u: number): boolean {
  return u >= 0xdc00 && u <= 0xdfff;
}

/** Moves a cut between the halves of a surrogate pair forward or back to the character edge. */
function snapCut(text: string, at: number, forward: boolean): number {
  const cut = Math.max(0, Math.min(at, text.length));
  if (
    cut > 0 &&
    cut < text.length &&
    isHigh(text.charCodeAt(cut - 1)) &&
    isLow(text.charCodeAt(cut))
  ) {
    return forward ? cut + 1 : cut - 1;
  }
  return cut;
}

function spansOf(runs: readonly BRun[]): [number, number][] {
  let at = 0;
  return runs.map((r) => {
    const span: [number, number] = [at, at + r.text.length];
    at += r.text.length;
    return span;
  });
}

/** Code units [from, to); a cut inside a pair moves inwards; a formula is kept only whole. */
export function sliceRuns(runs: readonly BRun[], from: number, to: number): BRun[] {
  const whole = joinedText(runs);
  const a = snapCut(whole, from, true);
  const z = snapCut(whole, to, false);
  const spans = spansOf(runs);
  const out: BRun[] = [];
  runs.forEach((run, i) => {
    const [start, end] = spans[i] ?? [0, 0];
    const begin = Math.max(start, a);
    const stop = Math.min(end, z);
    if (begin >= stop) return;
    if (isFormula(run)) {
      if (begin === start && stop === end) out.push(run);
      return;
    }
    out.push({ ...run, text: run.text.slice(begin - start, stop - start) });
  });
  return packRuns(out);
}

export interface StylePatch {
  color?: string;
  fontSize?: number;
  bold?: boolean;
  italic?: boolean;
}

function patched<T extends RunStyle>(run: T, patch: StylePatch, keepItalic: boolean): T {
  const out = { ...run };
  if (patch.color !== undefined) out.color = patch.color;
  if (patch.fontSize !== undefined) out.fontSize = patch.fontSize;
  if (patch.bold !== undefined) out.bold = patch.bold;
  if (patch.italic !== undefined && !keepItalic) out.italic = patch.italic;
  return out;
}

/**
 * Restyles code units [from, to); a cut inside a pair moves outwards. A formula touched by the
 * range takes the patch whole but keeps its italic flag: its face is chosen by the formula.
 */
export function styleRuns(
  runs: readonly BRun[],
  from: number,
  to: number,
  patch: StylePatch,
): BRun[] {
  const whole = joinedText(runs);
  const a = snapCut(whole, from, false);
  const z = snapCut(whole, to, true);
  const spans = spansOf(runs);
  const out: BRun[] = [];
  runs.forEach((run, i) => {
    const [start, end] = spans[i] ?? [0, 0];
    const begin = Math.min(Math.max(a, start), end);
    const stop = Math.min(Math.max(z, begin), end);
    if (begin >= stop) {
      out.push(run);
      return;
    }
    if (isFormula(run)) {
      out.push(patched(run, patch, true));
      return;
    }
    out.push({ ...run, text: run.text.slice(0, begin - start) });
    out.push(patched({ ...run, text: run.text.slice(begin - start, stop - start) }, patch, false));
    out.push({ ...run, text: run.text.slice(stop - start) });
  });
  return packRuns(out);
}

/** Removes the box's leading and trailing white space, keeping each character's style. */
export function trimRuns(runs: readonly BRun[]): BRun[] {
  const whole = joinedText(runs);
  let from = 0;
  let to = whole.length;
  // The white space String.prototype.trim removes.
  while (from < to && /\s/.test(whole.charAt(from))) from++;
  while (to > from && /\s/.test(whole.charAt(to - 1))) to--;
  return sliceRuns(runs, from, to);
}

/**
 * Turns the typing field's soft wraps (index of each wrapped line's first character) into line
 * breaks: a space before the break becomes "\n", otherwise "\n" is inserted (after a formula, as
 * a new run in its style).
 */
export function hardWrapRuns(runs: readonly BRun[], at: readonly number[]): BRun[] {
  const out = runs.map((r) => ({ ...r }));
  // From the last break backwards, so that an insertion never moves a break still to come.
  const breaks = [...at].sort((x, y) => y - x);
  for (const brk of breaks) {
    const spans = spansOf(out);
    for (let i = 0; i < out.length; i++) {
      const run = out[i];
      const [start, end] = spans[i] ?? [0, 0];
      if (!run || brk === 0 || brk - 1 < start || brk - 1 >= end) continue;
      if (isFormula(run)) {
        out.splice(i + 1, 0, { ...styleOf(run), text: '\n' });
        break;
      }
      const before = brk - 1 - start;
      run.text =
        run.text.charAt(before) === ' '
          ? run.text.slice(0, before) + '\n' + run.text.slice(before + 1)
          : run.text.slice(0, before + 1) + '\n' + run.text.slice(before + 1);
      break;
    }
  }
  return packRuns(out);
}

/** Style of code unit `index`; past the end → the last run; null without runs. */
export function styleAt(runs: readonly BRun[], index: number): RunStyle | null {
  const spans = spansOf(runs);
  for (let i = 0; i < runs.length; i++) {
    const run = runs[i];
    const span = spans[i];
    if (run && span && index < span[1]) return styleOf(run);
  }
  const last = runs[runs.length - 1];
  return last ? styleOf(last) : null;
}

/** Props of a box made of runs: the first run gives the box style; runs kept only when needed. */
export function withRuns(p: BProps, runs: BRun[], base?: RunStyle): BProps {
  const first = runs[0] ? styleOf(runs[0]) : (base ?? textStyleOf(p));
  const out: BProps = {
    ...p,
    text: joinedText(runs),
    color: first.color,
    fontSize: first.fontSize,
  };
  delete out.bold;
  delete out.italic;
  delete out.runs;
  if (first.bold) out.bold = true;
  if (first.italic) out.italic = true;
  if (runs.length >= 2 || hasMathRun(runs)) out.runs = runs;
  return out;
}

function sameRuns(a: readonly BRun[], b: readonly BRun[]): boolean {
  return (
    a.length === b.length &&
    a.every((r, i) => {
      const s = b[i];
      return s !== undefined && r.text === s.text && r.math === s.math && sameStyle(r, s);
    })
  );
}

/** Same text, same box style and same runs. */
export function sameText(a: BProps, b: BProps): boolean {
  return (
    (a.text ?? '') === (b.text ?? '') &&
    sameStyle(textStyleOf(a), textStyleOf(b)) &&
    sameRuns(runsOf(a), runsOf(b))
  );
}
