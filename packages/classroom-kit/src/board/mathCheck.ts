// The server's checks of formula runs ("MATH_INVALID"), made without parsing LaTeX. A client runs
// them before sending, so that a box the server would refuse is blocked instead of taken back.
import { MATH_DEPTH_MAX, MATH_RUN_MAX_BYTES, MATH_TEXT_MAX } from './constants';
import type { ObjectProps, TextRun } from './generated/veltra/collab/v1/op_pb';

/** Why the server refuses a box with formulas; `ok` when it passes. */
export type MathFault =
  | 'ok'
  | 'latex_too_long'
  | 'unbalanced'
  | 'too_deep'
  | 'bad_character'
  | 'empty_text_form'
  | 'text_too_long';

// Unicode general category Cf; with C0, DEL and C1 (Cc) the characters refused in formulas. A
// fixed table, so that every client and the server refuse the same characters.
const FORMAT_RANGES: readonly (readonly [number, number])[] = [
  [0x00ad, 0x00ad],
  [0x0600, 0x0605],
  [0x061c, 0x061c],
  [0x06dd, 0x06dd],
  [0x070f, 0x070f],
  [0x0890, 0x0891],
  [0x08e2, 0x08e2],
  [0x180e, 0x180e],
  [0x200b, 0x200f],
  [0x202a, 0x202e],
  [0x2060, 0x2064],
  [0x2066, 0x206f],
  [0xfeff, 0xfeff],
  [0xfff9, 0xfffb],
  [0x110bd, 0x110bd],
  [0x110cd, 0x110cd],
  [0x13430, 0x1343f],
  [0x1bca0, 0x1bca3],
  [0x1d173, 0x1d17a],
  [0xe0001, 0xe0001],
  [0xe0020, 0xe007f],
];

function isControlOrFormat(c: number): boolean {
  if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return true;
  return FORMAT_RANGES.some(([lo, hi]) => c >= lo && c <= hi);
}

function hasBadCharacter(text: string): boolean {
  for (const ch of text) if (isControlOrFormat(ch.codePointAt(0) ?? 0)) return true;
  return false;
}

const encoder = new TextEncoder();

/** "\begin{name}" or "\end{name}" at the backslash at `at`: its length, name and direction. */
function envTagAt(
  latex: string,
  at: number,
): { length: number; name: string; opens: boolean } | null {
  for (const command of ['begin', 'end']) {
    const open = at + 1 + command.length;
    if (latex.slice(at + 1, open) !== command || latex[open] !== '{') continue;
    const close = latex.indexOf('}', open + 1);
    if (close < 0 || close === open + 1) return null;
    return {
      length: close + 1 - at,
      name: `\\${latex.slice(open + 1, close)}`,
      opens: command === 'begin',
    };
  }
  return null;
}

// Braces and environments nest as one stack; any other backslash escapes the next character.
function checkNesting(latex: string): MathFault {
  const stack: string[] = [];
  for (let i = 0; i < latex.length; i++) {
    const c = latex[i];
    if (c === '\\') {
      const tag = envTagAt(latex, i);
      if (!tag) {
        i++;
        continue;
      }
      if (tag.opens) stack.push(tag.name);
      else if (stack.pop() !== tag.name) return 'unbalanced';
      i += tag.length - 1;
    } else if (c === '{') {
      stack.push('{');
    } else if (c === '}' && stack.pop() !== '{') {
      return 'unbalanced';
    }
    if (stack.length > MATH_DEPTH_MAX) return 'too_deep';
  }
  return stack.length === 0 ? 'ok' : 'unbalanced';
}

function checkRun(run: TextRun): MathFault {
  if (encoder.encode(run.math).length > MATH_RUN_MAX_BYTES) return 'latex_too_long';
  if (hasBadCharacter(run.math) || hasBadCharacter(run.text)) return 'bad_character';
  if (run.text === '') return 'empty_text_form';
  return checkNesting(run.math);
}

/**
 * Every formula run of the props: LaTeX of at most MATH_RUN_MAX_BYTES, balanced braces and
 * \begin/\end environments nested at most MATH_DEPTH_MAX deep, no control or format characters
 * (LaTeX or text form), a non-empty text form, and at most MATH_TEXT_MAX UTF-16 code units of box
 * text. Props without formulas pass.
 */
export function checkMath(props: ObjectProps): MathFault {
  const formulas = (props.runs?.items ?? []).filter((run) => run.math !== '');
  for (const run of formulas) {
    const fault = checkRun(run);
    if (fault !== 'ok') return fault;
  }
  if (formulas.length > 0 && (props.text ?? '').length > MATH_TEXT_MAX) return 'text_too_long';
  return 'ok';
}
