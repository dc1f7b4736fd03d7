import { describe, expect, it } from 'vitest';
import {
  afterOnline,
  afterTyping,
  foundSchool,
  keepFound,
  lookupOf,
  retryOnBlur,
} from './code-lookup';
import { canProceed, codeStateOf, needsLookup, type CodeLookup } from './rules';

const found: CodeLookup = { code: 'demo', status: 'found', name: 'Trường Demo', logoUrl: null };
const missing: CodeLookup = { code: 'demo', status: 'missing' };
const offline: CodeLookup = { code: 'demo', status: 'offline' };
const serverError: CodeLookup = { code: 'demo', status: 'serverError' };

describe('the latest school-code lookup', () => {
  it.each<[string, CodeLookup | null, CodeLookup | null, CodeLookup | null, CodeLookup | null]>([
    // lookup, after typing, on leaving the field, back online
    ['found', found, found, found, found],
    ['missing', missing, missing, null, missing],
    ['offline', offline, null, { ...offline, retry: true }, null],
    ['server error', serverError, null, { ...serverError, retry: true }, null],
    ['none', null, null, null, null],
  ])('%s', (_, lookup, typing, blur, online) => {
    expect(afterTyping(lookup)).toEqual(typing);
    expect(retryOnBlur(lookup)).toEqual(blur);
    expect(afterOnline(lookup)).toEqual(online);
    expect(keepFound(lookup)).toEqual(lookup === found ? found : null);
  });

  it('keeps "Tiếp" usable while a failed check is retried in the background', () => {
    const retried = retryOnBlur(offline);
    expect(codeStateOf(' Demo ', retried)).toBe('offline');
    expect(needsLookup('demo', retried)).toBe(true);
    expect(canProceed('demo', retried)).toBe(true);
  });

  it('asks again about a missing code once the field is left', () => {
    expect(canProceed('demo', missing)).toBe(false);
    expect(needsLookup('demo', retryOnBlur(missing))).toBe(true);
  });

  it.each([
    [
      { name: 'Trường Demo', logoUrl: '/logo.png' },
      { ...found, logoUrl: '/logo.png' },
    ],
    [
      { name: null, logoUrl: null },
      { ...found, name: '' },
    ],
    [null, missing],
  ])('reads the answer %o', (answer, lookup) => {
    expect(lookupOf('demo', answer)).toEqual(lookup);
  });

  it('shows the found school only for exactly the typed code', () => {
    expect(foundSchool(' DEMO', found)).toBe(found);
    expect(foundSchool('demo2', found)).toBeNull();
    expect(foundSchool('demo', offline)).toBeNull();
  });
});
