import { describe, expect, it } from 'vitest';
import {
  appLinkFor,
  buildDeepLink,
  deepLinkBlockedAt,
  endsLinkSession,
  hashJoinToken,
  isJoinToken,
  joinAppLink,
  joinFailureOf,
  joinRoleOfToken,
  joinTargetOf,
  lessonOf,
  linkTarget,
  parseDeepLink,
  parseJoinLink,
} from './rules';

const STUDENT_TOKEN = 's0123456789abcdefXYZ_-';
const TEACHER_TOKEN = 't0123456789abcdef';

describe('subject deep links', () => {
  it.each([
    ['veltra://Hoa-Mai/edu/l/Toan-9A/', { schoolCode: 'hoa-mai', slug: 'toan-9a' }],
    ['  veltra://maihoa/edu/l/van%2D9  ', { schoolCode: 'maihoa', slug: 'van-9' }],
    ['VELTRA://maihoa/edu/l/ly', { schoolCode: 'maihoa', slug: 'ly' }],
    ['veltra://maihoa/edu/x/toan', null],
    ['veltra://maihoa/edu/l/toan/extra', null],
    ['veltra://maihoa/edu/l/', null],
    ['veltra://maihoa/edu/l/-toan', null],
    ['veltra://maihoa/edu/l/to%20an', null],
    ['veltra://mai_hoa/edu/l/toan', null],
    ['veltra://maihoa/edu/l/%E0%A4%A', null],
    [`veltra://maihoa/edu/l/${'a'.repeat(129)}`, null],
    ['https://maihoa.veltra.vn/edu/l/toan', null],
    ['not a url', null],
  ])('parseDeepLink(%j)', (raw, link) => {
    expect(parseDeepLink(raw)).toEqual(link);
  });

  it('builds a link that parses back', () => {
    const link = buildDeepLink('hoa-mai', 'toan-9a');
    expect(link).toBe('veltra://hoa-mai/edu/l/toan-9a');
    expect(parseDeepLink(link)).toEqual({ schoolCode: 'hoa-mai', slug: 'toan-9a' });
  });

  it.each([
    ['/l/toan-9a', 'maihoa', 'veltra://maihoa/edu/l/toan-9a'],
    ['/l/toan-9a', null, null],
    ['/l/toan-9a', '', null],
    ['/l/toan-9a/x', 'maihoa', null],
    ['/lop/toan', 'maihoa', null],
  ])('appLinkFor(%j, %j)', (returnTo, code, link) => {
    expect(appLinkFor(returnTo, code)).toBe(link);
  });

  it.each([
    [null, { go: 'room', slug: 'toan' }],
    ['MAIHOA', { go: 'room', slug: 'toan' }],
    ['hoa-mai', { go: 'home' }],
  ])('linkTarget with session school %j', (code, target) => {
    expect(linkTarget({ schoolCode: 'maihoa', slug: 'toan' }, code)).toEqual(target);
  });

  it.each([
    ['/lop/abc', true],
    ['/lop/abc/', true],
    ['/lop/abc/kiem-tra', false],
    ['/lop/', false],
    ['/', false],
  ])('deepLinkBlockedAt(%j) = %s', (path, blocked) => {
    expect(deepLinkBlockedAt(path)).toBe(blocked);
  });
});

describe('join links', () => {
  it.each([
    [`veltra://j/${STUDENT_TOKEN}`, STUDENT_TOKEN],
    [`veltra://j/${STUDENT_TOKEN}/`, STUDENT_TOKEN],
    [`veltra-teacher://j/${TEACHER_TOKEN}`, TEACHER_TOKEN],
    [`https://maihoa.veltra.vn/j/${STUDENT_TOKEN}`, STUDENT_TOKEN],
    [`http://localhost:5173/j/${STUDENT_TOKEN}/`, STUDENT_TOKEN],
    [`veltra://maihoa/j/${STUDENT_TOKEN}`, STUDENT_TOKEN],
    [`veltra://j/${STUDENT_TOKEN}/more`, null],
    [`https://maihoa.veltra.vn/student/j/${STUDENT_TOKEN}`, null],
    [`ftp://host/j/${STUDENT_TOKEN}`, null],
    ['veltra://j/short', null],
    [`veltra://j/${STUDENT_TOKEN}%21`, null],
    ['veltra://j/%E0%A4%A', null],
  ])('parseJoinLink(%j)', (raw, token) => {
    expect(parseJoinLink(raw)).toBe(token);
  });

  it.each([
    ['a'.repeat(15), false],
    ['a'.repeat(16), true],
    ['a'.repeat(128), true],
    ['a'.repeat(129), false],
    ['abc+def/ghi=jklmnop', false],
  ])('isJoinToken(%j) = %s', (raw, ok) => {
    expect(isJoinToken(raw)).toBe(ok);
  });

  it.each([
    [TEACHER_TOKEN, 'STUDENT', 'TEACHER', 'veltra-teacher'],
    [`a${TEACHER_TOKEN}`, null, 'ASSISTANT', 'veltra-teacher'],
    [STUDENT_TOKEN, 'TEACHER', 'STUDENT', 'veltra'],
    [`x${TEACHER_TOKEN}`, 'ASSISTANT', null, 'veltra-teacher'],
    [`x${TEACHER_TOKEN}`, null, null, 'veltra'],
  ] as const)('%s: role %s from the prefix %s, app %s', (token, role, prefixRole, scheme) => {
    expect(joinRoleOfToken(token)).toBe(prefixRole);
    expect(joinAppLink(token, role)).toBe(`${scheme}://j/${token}`);
  });

  it.each([
    ['#abc', 'abc'],
    ['abc%2Ddef', 'abc-def'],
    ['#', null],
    ['', null],
    ['#%E0%A4%A', null],
  ])('hashJoinToken(%j) = %j', (hash, token) => {
    expect(hashJoinToken(hash)).toBe(token);
  });

  it.each([
    ['the teacher ends this class', { scopeSessionId: 's1' }, 's1', ' teacher_ended ', true],
    ['another class ends', { scopeSessionId: 's1' }, 's2', 'TEACHER', false],
    ['the class ends by itself', { scopeSessionId: 's1' }, 's1', 'AUTO', false],
    ['a normal session', { scopeSessionId: null }, 's1', 'TEACHER', false],
    ['no viewer', null, 's1', 'TEACHER', false],
  ])('endsLinkSession: %s', (_name, me, sessionId, reason, ends) => {
    expect(endsLinkSession(me, sessionId, reason)).toBe(ends);
  });
});

describe('joinFailureOf', () => {
  it.each([
    ['network', 'LINK_EXPIRED', null, 'NETWORK'],
    ['graphql', 'LINK_NOT_YET_VALID', 'FORBIDDEN', 'LINK_NOT_YET_VALID'],
    ['graphql', 'ACCOUNT_LOCKED', 'FORBIDDEN', 'ACCOUNT_LOCKED'],
    ['graphql', 'RATE_LIMITED', null, 'RATE_LIMITED'],
    ['graphql', null, 'RATE_LIMITED', 'RATE_LIMITED'],
    ['graphql', 'LINK_REVOKED', 'NOT_FOUND', 'LINK_REVOKED'],
    ['graphql', 'OTHER', 'NOT_FOUND', 'LINK_INVALID'],
    ['graphql', null, 'FORBIDDEN', 'SERVER'],
    ['server', null, null, 'SERVER'],
  ] as const)('%s, reason %j, code %j → %s', (kind, reason, code, failure) => {
    expect(joinFailureOf(kind, reason, code)).toBe(failure);
  });
});

describe('joinTargetOf', () => {
  const target = {
    role: 'STUDENT',
    title: '',
    subjectName: 'Toán',
    className: '9A',
    schoolName: 'THCS Mai Hoa',
    channelName: 'Đối tác',
    startsAt: '2026-09-30T12:00:00Z',
    endsAt: '2026-09-30T13:00:00Z',
    opensAt: '2026-09-30T11:45:00Z',
  };

  it('fills what is missing and keeps a complete target', () => {
    const { title: _title, className: _className, ...partial } = target;
    expect(joinTargetOf({ target: { ...partial, role: 'JANITOR', channelName: '' } })).toEqual({
      ...target,
      className: '',
      channelName: null,
    });
  });

  it.each([
    ['no target', {}],
    ['no extensions', null],
    ['an empty subject', { target: { ...target, subjectName: '' } }],
    ['a start that is no time', { target: { ...target, startsAt: 'soon' } }],
    ['no opening time', { target: { ...target, opensAt: undefined } }],
  ])('is null for %s', (_name, extensions) => {
    expect(joinTargetOf(extensions)).toBeNull();
  });

  it.each([
    [{ title: '  Ôn thi  ', subjectName: 'Toán', className: '9A' }, 'Ôn thi'],
    [{ title: ' ', subjectName: 'Toán', className: '9A' }, 'Toán · 9A'],
  ])('lessonOf(%j) = %j', (lesson, name) => {
    expect(lessonOf(lesson)).toBe(name);
  });
});
