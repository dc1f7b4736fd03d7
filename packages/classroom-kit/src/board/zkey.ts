// Z-order keys: time-ordered, eleven ASCII characters, always above every key on the page.
import type { PageState } from './model';

const TIME_DIGITS = 9;
const COUNTER_DIGITS = 2;
const KEY_LENGTH = TIME_DIGITS + COUNTER_DIGITS;
export const Z_KEY_COUNTER_MOD = 36 * 36;
const TOP_ASCII = '~'.charCodeAt(0);

/** The counter that tells apart keys made in the same millisecond. */
export interface ZKeyCounter {
  value: number;
}

export function createZKeyCounter(value = 0): ZKeyCounter {
  return { value };
}

const moduleCounter = createZKeyCounter();

function base36(v: number, width: number): string {
  return v.toString(36).padStart(width, '0');
}

/** The smallest base-36 digit above a code unit, or the next ASCII character past 'z'. */
function successor(unit: number): string {
  if (unit < 0x30) return '0';
  if (unit >= 0x39 && unit < 0x61) return 'a';
  return String.fromCharCode(unit + 1);
}

export function timeZKey(nowMs: number, counter: number): string {
  return (
    base36(Math.max(0, Math.trunc(nowMs)), TIME_DIGITS) +
    base36(counter % Z_KEY_COUNTER_MOD, COUNTER_DIGITS)
  );
}

/**
 * A key above `top` that stays eleven characters: the first eleven code units count up like an
 * odometer instead of growing the key, so a future-dated key cannot make every later key longer.
 */
export function keyAbove(top: string): string {
  // A longer key with the same beginning is greater.
  if (top.length < KEY_LENGTH) return top + '0'.repeat(KEY_LENGTH - top.length);
  for (let i = KEY_LENGTH - 1; i >= 0; i--) {
    const unit = top.charCodeAt(i);
    if (unit < TOP_ASCII) {
      return top.slice(0, i) + successor(unit) + '0'.repeat(KEY_LENGTH - i - 1);
    }
  }
  // Only a foreign key whose first eleven units are all '~' or beyond gets here.
  return top + 'z';
}

/** A new key from the clock and the counter, raised above the page's top key when needed. */
export function nextZKey(
  page: PageState | null,
  nowMs: number,
  counter: ZKeyCounter = moduleCounter,
): string {
  counter.value = (counter.value + 1) % Z_KEY_COUNTER_MOD;
  const key = timeZKey(nowMs, counter.value);
  if (!page) return key;
  let top: string | null = null;
  for (const o of page.objects.values()) {
    if (top === null || top < o.zKey) top = o.zKey;
  }
  return top !== null && !(top < key) ? keyAbove(top) : key;
}
