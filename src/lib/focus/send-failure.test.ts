import { CombinedGraphQLErrors } from '@apollo/client/errors';
import { describe, expect, it } from 'vitest';
import { classifySendFailure, ReportClientMissingError } from './send-failure';

const refusal = (code: string) =>
  new CombinedGraphQLErrors({ errors: [{ message: 'refused', extensions: { code } }] });

describe('classifySendFailure', () => {
  it.each([
    { name: 'no session yet waits', error: refusal('UNAUTHENTICATED'), failure: 'network' },
    { name: 'too many requests waits', error: refusal('RATE_LIMITED'), failure: 'network' },
    { name: 'forbidden is final', error: refusal('FORBIDDEN'), failure: 'refused' },
    { name: 'not found is final', error: refusal('NOT_FOUND'), failure: 'refused' },
    { name: 'a bad request is final', error: refusal('BAD_REQUEST'), failure: 'refused' },
    { name: 'an unknown code is the server', error: refusal('BOOM'), failure: 'server' },
    {
      name: 'a failed fetch is the network',
      error: new TypeError('Failed to fetch'),
      failure: 'network',
    },
    { name: 'no client yet waits', error: new ReportClientMissingError(), failure: 'network' },
    { name: 'anything else is the server', error: new Error('odd'), failure: 'server' },
  ])('$name', ({ error, failure }) => {
    expect(classifySendFailure(error)).toBe(failure);
  });
});
