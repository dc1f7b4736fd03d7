// Line layout of text boxes from fixed font metrics, so every renderer places text alike.
import {
  TEXT_BASELINE,
  TEXT_CHAR_WIDTH,
  TEXT_HALF_LEADING,
  TEXT_LINE,
  TEXT_WEIGHT,
  TEXT_WEIGHT_BOLD,
} from './constants';
import type { BProps, BRun, RunStyle } from './model';
import { isFormula, runsOf, textStyleOf } from './runs';

/** A measured formula, in board units at the run's size. */
export interface MathBox {
  w: number;
  ascent: number;
  descent: number;
}

export type MathMeasure = (latex: string, fontSize: number, bold: boolean) => MathBox | null;

let mathMeasure: MathMeasure | null = null;

/** Registered by the math module once loaded; null means formulas are estimated like text. */
export function setMathMeasure(measure: MathMeasure | null): void {
  mathMeasure = measure;
}

export interface TextSeg extends BRun {
  box?: MathBox;
}

export interface TextLine {
  segs: TextSeg[];
  /** Largest run size touching the line, never below the box's base size. */
  size: number;
  mathAscent?: number;
  mathDescent?: number;
}

export interface LineMetrics {
  height: number;
  baseline: number;
}

function addSeg(line: TextLine, run: BRun, text: string, measure: MathMeasure | null): void {
  line.size = Math.max(line.size, run.fontSize);
  if (text === '') return;
  const seg: TextSeg = { ...run, text };
  if (isFormula(run) && measure) {
    const box = measure(run.math ?? '', run.fontSize, run.bold);
    if (box) {
      seg.box = box;
      line.mathAscent = Math.max(line.mathAscent ?? 0, box.ascent);
      line.mathDescent = Math.max(line.mathDescent ?? 0, box.descent);
    }
  }
  line.segs.push(seg);
}

/** Lines split at the line breaks of non-formula runs; a formula sits wholly on its line. */
export function textLines(p: BProps, measure: MathMeasure | null = mathMeasure): TextLine[] {
  const base = textStyleOf(p).fontSize;
  const lines: TextLine[] = [{ segs: [], size: base }];
  const current = (): TextLine => lines[lines.length - 1] as TextLine;
  for (const run of runsOf(p)) {
    if (isFormula(run)) {
      addSeg(current(), run, run.text, measure);
      continue;
    }
    const parts = run.text.split('\n');
    parts.forEach((part, i) => {
      // The run that ends a line with its break still counts for that line's size.
      if (i > 0) lines.push({ segs: [], size: base });
      if (i < parts.length - 1 || part !== '') addSeg(current(), run, part, measure);
    });
  }
  return lines;
}

export function lineMetrics(
  line: Pick<TextLine, 'size' | 'mathAscent' | 'mathDescent'>,
): LineMetrics {
  const { size } = line;
  const baseline0 = (TEXT_BASELINE + TEXT_HALF_LEADING) * size;
  const descent0 = TEXT_LINE * size - baseline0;
  if (line.mathAscent === undefined && line.mathDescent === undefined) {
    return { height: TEXT_LINE * size, baseline: baseline0 };
  }
  // A formula taller than the text face pushes the line apart, keeping the half leading.
  const pad = TEXT_HALF_LEADING * size;
  const ascent = Math.max(baseline0, (line.mathAscent ?? 0) + pad);
  const descent = Math.max(descent0, (line.mathDescent ?? 0) + pad);
  return { height: Math.max(TEXT_LINE * size, ascent + descent), baseline: ascent };
}

/** Baselines relative to the anchor: the first line's top is −0.125 × the base size. */
export function lineBaselines(lines: readonly TextLine[], baseSize: number): number[] {
  let top = -TEXT_HALF_LEADING * baseSize;
  return lines.map((line) => {
    const m = lineMetrics(line);
    const baseline = top + m.baseline;
    top += m.height;
    return baseline;
  });
}

/** The baseline of a lone formula line; ascent and descent in thousandths of a unit. */
export function mathBaseline(fontSize: number, ascent: number, descent: number): number {
  const line = { size: fontSize, mathAscent: ascent / 1000, mathDescent: descent / 1000 };
  return lineBaselines([{ segs: [], ...line }], fontSize)[0] ?? 0;
}

export function textHeight(lines: readonly TextLine[]): number {
  return lines.reduce((sum, line) => sum + lineMetrics(line).height, 0);
}

/** A measured formula uses its box width; any other segment its length × size × 0.6. */
export function segWidthEstimate(seg: TextSeg): number {
  if (seg.box) return seg.box.w;
  return seg.text.length * seg.fontSize * TEXT_CHAR_WIDTH;
}

export function lineWidthEstimate(line: TextLine): number {
  return line.segs.reduce((sum, seg) => sum + segWidthEstimate(seg), 0);
}

/** Canvas font string of a style and a family. */
export function textFont(style: RunStyle, family: string): string {
  const weight = style.bold ? TEXT_WEIGHT_BOLD : TEXT_WEIGHT;
  return `${style.italic ? 'italic ' : ''}${weight} ${style.fontSize}px ${family}`;
}
