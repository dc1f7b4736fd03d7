import { CombinedGraphQLErrors, ServerError, ServerParseError } from '@apollo/client/errors';
import { describe, expect, it } from 'vitest';
import {
  classifyError,
  CredentialsUnavailableError,
  EmptyResultError,
  errorReason,
  failureOf,
  fromGraphQLErrors,
  isDeviceRequired,
  isRoomForbidden,
  isSessionError,
} from './errors';

const refusal = (extensions: Record<string, unknown> | undefined, message = ' Không được ') =>
  new CombinedGraphQLErrors({ data: null, errors: [{ message, extensions }] });

const httpStatus = (status: number) =>
  new ServerError('bad status', {
    response: new Response('oops', { status }),
    bodyText: 'oops',
  });

describe('classifyError', () => {
  it.each([
    ['a failed fetch', new TypeError('Failed to fetch'), { kind: 'network' }],
    ['an aborted fetch', new DOMException('aborted', 'AbortError'), { kind: 'network' }],
    [
      'an unreadable credential store',
      new CredentialsUnavailableError(new Error('dbus')),
      { kind: 'network' },
    ],
    ['an HTTP 502', httpStatus(502), { kind: 'server' }],
    [
      'an unparsable body',
      new ServerParseError(new SyntaxError('json'), {
        response: new Response('<html>', { status: 200 }),
        bodyText: '<html>',
      }),
      { kind: 'server' },
    ],
    ['an answer without data', new EmptyResultError(), { kind: 'server' }],
    ['a code of the system', refusal({ code: 'INTERNAL' }), { kind: 'server' }],
    ['an unavailable service', refusal({ code: 'UNAVAILABLE' }), { kind: 'server' }],
    ['an error without extensions', refusal(undefined), { kind: 'server' }],
    ['a thrown text', 'boom', { kind: 'server' }],
    ['nothing at all', undefined, { kind: 'server' }],
    [
      'a refusal',
      refusal({ code: 'FORBIDDEN', reason: 'ROOM_FORBIDDEN' }),
      { kind: 'graphql', code: 'FORBIDDEN', message: 'Không được' },
    ],
    [
      'a refusal with a blank message',
      refusal({ code: 'RATE_LIMITED' }, '   '),
      { kind: 'graphql', code: 'RATE_LIMITED', message: '' },
    ],
    ['an already classified failure', { kind: 'network' }, { kind: 'network' }],
  ])('%s', (_what, error, expected) => {
    expect(classifyError(error)).toEqual(expected);
  });

  it('reads only the first error of an answer', () => {
    const errors = [
      { message: 'a', extensions: { code: 'INTERNAL' } },
      { message: 'b', extensions: { code: 'FORBIDDEN' } },
    ];
    expect(fromGraphQLErrors(errors)).toEqual({ kind: 'server' });
    expect(fromGraphQLErrors([])).toEqual({ kind: 'server' });
  });

  it.each([
    [new TypeError('Failed to fetch'), 'network'],
    [refusal({ code: 'NOT_FOUND' }), 'server'],
    [httpStatus(500), 'server'],
  ])('failureOf %#: only a real network failure says network', (error, expected) => {
    expect(failureOf(error)).toBe(expected);
  });
});

describe('refusal reasons', () => {
  it.each([
    [refusal({ code: 'BAD_REQUEST', reason: 'DEVICE_REQUIRED' }), 'DEVICE_REQUIRED', true, false],
    [refusal({ code: 'FORBIDDEN', reason: 'ROOM_FORBIDDEN' }), 'ROOM_FORBIDDEN', false, true],
    [refusal({ code: 'FORBIDDEN', reason: 7 }), null, false, false],
    [new TypeError('Failed to fetch'), null, false, false],
  ])('%#: reason %s', (error, reason, deviceRequired, roomForbidden) => {
    expect(errorReason(error)).toBe(reason);
    expect(isDeviceRequired(error)).toBe(deviceRequired);
    expect(isRoomForbidden(error)).toBe(roomForbidden);
  });

  it.each([
    ['UNAUTHENTICATED', true],
    ['WRONG_SCHOOL_HOST', true],
    ['FORBIDDEN', false],
    [null, false],
  ])('%s is a session error: %s', (code, expected) => {
    expect(isSessionError(code)).toBe(expected);
  });
});
