import { describe, expect, it } from 'vitest';
import { failureAlertOf, loginAlertOf, type CallFailure } from './alerts';

const context = {
  code: 'demo',
  webAddress: (code: string) => `${code}.veltra.vn`,
  returnTo: null,
};

describe('login answers that keep the user on sign-in', () => {
  it.each([
    [
      'a teacher in the student app',
      'APP_STUDENTS_ONLY',
      null,
      {
        tone: 'info',
        title: { key: 's15.adultTitle' },
        text: { key: 's15.adultText', params: { web: 'demo.veltra.vn' } },
      },
    ],
    [
      'a student on the web edition',
      'STUDENT_USE_APP',
      null,
      {
        tone: 'info',
        title: { key: 's15.studentTitle' },
        text: { key: 's15.studentText' },
        openApp: undefined,
      },
    ],
    [
      'too many tries',
      'RATE_LIMITED',
      'ignored',
      { tone: 'danger', title: { key: 's15.rateLimited' } },
    ],
    [
      'wrong credentials',
      'INVALID_CREDENTIALS',
      null,
      { tone: 'danger', title: { key: 's15.credTitle' }, text: { key: 's15.credText' } },
    ],
    [
      'an unknown status with words',
      'NOT_CONSOLE_ACCOUNT',
      'Không dùng được',
      { tone: 'danger', title: { message: 'Không dùng được' } },
    ],
    [
      'an unknown status without words',
      null,
      '',
      { tone: 'danger', title: { key: 's15.credTitle' } },
    ],
  ])('%s', (_, status, message, alert) => {
    expect(loginAlertOf(status, message, context)).toEqual(alert);
  });

  it('names the placeholder school when no code was typed', () => {
    const alert = loginAlertOf('APP_STUDENTS_ONLY', null, { ...context, code: '' });
    expect(alert.text).toEqual({ key: 's15.adultText', params: { web: 'ten-truong.veltra.vn' } });
  });

  it.each([
    ['/l/toan-4a', 'veltra://demo/edu/l/toan-4a'],
    // The address bar keeps a typed slug as the browser received it; the app link is encoded.
    ['/l/to%C3%A1n 4a', 'veltra://demo/edu/l/to%C3%A1n%204a'],
    ['/l/toán#x', undefined],
    ['/l/toan-4a/x', undefined],
    ['/bai-da-luu', undefined],
    [null, undefined],
  ])('offers the app for a subject link only (%s)', (returnTo, link) => {
    expect(loginAlertOf('STUDENT_USE_APP', null, { ...context, returnTo }).openApp).toBe(link);
  });
});

describe('sign-in calls that failed', () => {
  it.each<[string, CallFailure, unknown]>([
    [
      'no network',
      { kind: 'network' },
      {
        tone: 'danger',
        title: { key: 's15.networkTitle' },
        text: { key: 's15.networkText' },
        retry: true,
      },
    ],
    [
      'a broken server',
      { kind: 'server' },
      {
        tone: 'danger',
        title: { key: 's15.serverTitle' },
        text: { key: 's15.networkText' },
        retry: true,
      },
    ],
    [
      'a rate-limit refusal',
      { kind: 'graphql', code: 'RATE_LIMITED', message: 'chậm lại' },
      { tone: 'danger', title: { key: 's15.rateLimited' } },
    ],
    [
      'a refusal with words',
      { kind: 'graphql', code: 'FORBIDDEN', message: 'Tài khoản đang tạm khoá.' },
      { tone: 'danger', title: { message: 'Tài khoản đang tạm khoá.' } },
    ],
    [
      'a refusal without words',
      { kind: 'graphql', code: 'BAD_REQUEST', message: '' },
      {
        tone: 'danger',
        title: { key: 's15.serverTitle' },
        text: { key: 's15.networkText' },
        retry: true,
      },
    ],
  ])('%s', (_, failure, alert) => {
    expect(failureAlertOf(failure)).toEqual(alert);
  });
});
