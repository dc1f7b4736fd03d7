import { describe, expect, it } from 'vitest';
import { parseRtMessage, revokedReasonOf } from './messages';

describe('revokedReasonOf', () => {
  it.each([
    ['SESSION_REVOKED:locked', 'LOCKED'],
    ['SESSION_REVOKED:password_reset', 'PASSWORD_RESET'],
    ['SESSION_REVOKED:', 'SESSION_REVOKED'],
    ['SESSION_EXPIRED', 'SESSION_EXPIRED'],
    ['SESSION_EXPIRED:whatever', 'SESSION_EXPIRED'],
    ['', 'UNAUTHENTICATED'],
    [null, 'UNAUTHENTICATED'],
  ])('%j → %s', (reason, expected) => {
    expect(revokedReasonOf(reason)).toBe(expected);
  });
});

describe('parseRtMessage', () => {
  it('keeps a notice and the fields the channel relies on', () => {
    expect(
      parseRtMessage('{"type":"admitted","session_id":"s1","version":3,"entry_id":"e"}'),
    ).toEqual({ type: 'admitted', session_id: 's1', version: 3, entry_id: 'e' });
  });

  it.each([
    ['a text session id', '{"type":"x","session_id":5}', { type: 'x' }],
    [
      'an integer version',
      '{"type":"x","session_id":"s","version":"7"}',
      { type: 'x', session_id: 's' },
    ],
    ['a whole version', '{"type":"x","version":1.5}', { type: 'x' }],
  ])('drops what is not %s', (_name, data, parsed) => {
    expect(parseRtMessage(data)).toEqual(parsed);
  });

  it.each([[42], ['not json'], ['"text"'], ['[1]'], ['{"type":""}'], ['{"kind":"x"}']])(
    'ignores %j',
    (data) => {
      expect(parseRtMessage(data)).toBeNull();
    },
  );
});
