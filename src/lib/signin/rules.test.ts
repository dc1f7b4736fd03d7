import { describe, expect, it } from 'vitest';
import {
  canProceed,
  codeStateOf,
  containsName,
  familyName,
  givenName,
  needsLookup,
  passwordRules,
  SIGNED_OUT_KEYS,
  SIGNED_OUT_REASONS,
  signedOutFromErrors,
  signedOutOf,
  type CodeLookup,
} from './rules';

describe('signedOutOf', () => {
  it.each([
    [null, null],
    [undefined, null],
    ['', null],
    ['LOGOUT', null],
    ['logout', null],
    ['user_choice', 'USER_CHOICE'],
    ['PASSWORD_RESET', 'PASSWORD_RESET'],
    ['Session_Cancelled', 'SESSION_CANCELLED'],
    ['SESSION_EXPIRED', 'EXPIRED'],
    ['UNAUTHENTICATED', 'EXPIRED'],
    ['SOMETHING_NEW', 'EXPIRED'],
  ])('%j → %j', (raw, reason) => {
    expect(signedOutOf(raw)).toBe(reason);
  });

  it('gives every reason its banner key', () => {
    expect(Object.keys(SIGNED_OUT_KEYS).sort()).toEqual([...SIGNED_OUT_REASONS].sort());
  });
});

describe('signedOutFromErrors', () => {
  const refusal = (extensions: Record<string, unknown>) => [{ extensions }];
  it.each([
    ['no errors', undefined, null],
    [
      'another refusal first',
      [{ extensions: { code: 'FORBIDDEN' } }, ...refusal({ code: 'UNAUTHENTICATED' })],
      null,
    ],
    ['a bare expiry', refusal({ code: 'UNAUTHENTICATED' }), 'EXPIRED'],
    [
      'a revocation with its reason',
      refusal({ code: 'UNAUTHENTICATED', reason: 'SESSION_REVOKED', revokedReason: 'locked' }),
      'LOCKED',
    ],
    [
      'a revocation without a reason',
      refusal({ code: 'UNAUTHENTICATED', reason: 'SESSION_REVOKED', revokedReason: '' }),
      'EXPIRED',
    ],
    [
      'a revocation by signing out elsewhere',
      refusal({ code: 'UNAUTHENTICATED', reason: 'SESSION_REVOKED', revokedReason: 'LOGOUT' }),
      'EXPIRED',
    ],
  ])('%s', (_name, errors, reason) => {
    expect(signedOutFromErrors(errors)).toBe(reason);
  });
});

describe('school-code field', () => {
  const found: CodeLookup = { code: 'maihoa', status: 'found', name: 'Mai Hoa', logoUrl: null };
  it.each<[string, CodeLookup | null, string]>([
    ['', found, 'idle'],
    ['  ', null, 'idle'],
    ['-maihoa', null, 'bad'],
    ['mai hoa', null, 'bad'],
    ['maihoa', null, 'sending'],
    ['maihoa', { code: 'maiho', status: 'found', name: 'x', logoUrl: null }, 'sending'],
    [' MaiHoa ', found, 'ok'],
    ['maihoa', { code: 'maihoa', status: 'missing' }, 'bad'],
    ['maihoa', { code: 'maihoa', status: 'offline' }, 'offline'],
    ['maihoa', { code: 'maihoa', status: 'serverError', retry: true }, 'serverError'],
  ])('codeStateOf(%j) with %j is %s', (typed, lookup, state) => {
    expect(codeStateOf(typed, lookup)).toBe(state);
  });

  it.each<[string, CodeLookup | null, boolean, boolean]>([
    ['maihoa', null, true, false],
    ['maihoa', found, false, true],
    ['maihoa', { code: 'maihoa', status: 'missing' }, false, false],
    ['maihoa', { code: 'maihoa', status: 'offline' }, false, true],
    ['maihoa', { code: 'maihoa', status: 'offline', retry: true }, true, true],
    ['maihoa2', found, true, false],
  ])('%j with %j: lookup %s, proceed %s', (typed, lookup, lookupNeeded, proceed) => {
    expect(needsLookup(typed, lookup)).toBe(lookupNeeded);
    expect(canProceed(typed, lookup)).toBe(proceed);
  });
});

describe('names', () => {
  it.each([
    ['Ngô Thị Lan', 'STUDENT', 'Lan'],
    ['Trần Minh Anh', 'STUDENT', 'Minh Anh'],
    ['Lê Văn Tám', 'STUDENT', 'Tám'],
    ['Hoa', 'STUDENT', 'Hoa'],
    ['Trần Thị Mai (Sao Mai)', 'TEACHER', 'Mai'],
    ['Nguyễn Hà N.', 'TEACHER', 'Hà'],
    ['Phạm Bảo Ngọc B.', 'STUDENT', 'Bảo Ngọc'],
    ['(Bé Na)', 'STUDENT', '(Bé Na)'],
    ['  Đỗ   Quang  Huy ', 'PARENT', 'Huy'],
  ])('givenName(%j, %s) = %j', (fullName, kind, name) => {
    expect(givenName(fullName, kind)).toBe(name);
  });

  it('familyName is the first word', () => {
    expect(familyName('Trần Thị Mai (Sao Mai)')).toBe('Trần');
  });
});

describe('containsName', () => {
  it.each([
    ['a long part anywhere, without marks or case', 'xxNGUYENyy', 'Nguyễn', true],
    ['đ folds to d', 'dodaibang1', 'Đỗ', false],
    ['đ folds to d in a long part', 'anhDUC2024', 'Đức', true],
    ['a short part standing alone between digits', '12ha34', 'Hà', true],
    ['a short part split off by a case change', 'matHaKhau', 'Hà', true],
    ['a short part typed with its mark', 'Hà-2024!', 'Hà', true],
    ['a short part inside a longer run', 'hanoi2024', 'Hà', false],
    ['a short part ending a run before lower case', 'Xha', 'Hà', false],
    ['an empty name', 'anything', '', false],
  ])('%s', (_name, password, name, contained) => {
    expect(containsName(password, name)).toBe(contained);
  });
});

describe('passwordRules', () => {
  const metOf = (kind: string, fullName: string, value: string) =>
    passwordRules(kind, fullName, value, 'Slip1234').map((rule) => rule.met);

  it.each([
    ['too short', 'abc123', [false, true, true]],
    ['letters only', 'abcdefghij', [true, false, true]],
    ['Vietnamese letters and a digit', 'họcsinh1', [true, true, true]],
    ['the slip password', 'Slip1234', [true, true, false]],
    ['empty', '', [false, false, false]],
  ])('student: %s', (_name, value, met) => {
    expect(metOf('STUDENT', 'Ngô Thị Lan', value)).toEqual(met);
  });

  it.each([
    ['all met', 'Bautroi2024!', [true, true, true, true]],
    ['nine characters', 'Bautroi1!', [false, true, true, true]],
    ['no upper case', 'bautroi2024', [true, false, true, true]],
    ['an accented upper case counts', 'Ếchxanh2024', [true, true, true, true]],
    ['the family name without marks', 'TRAN2024abcd', [true, true, false, true]],
    ['the given name split off by case', 'MatKhauHa2024', [true, true, false, true]],
    ['the given name inside a word', 'Hanoi20240x', [true, true, true, true]],
  ])('staff: %s', (_name, value, met) => {
    expect(metOf('TEACHER', 'Trần Thu Hà', value)).toEqual(met);
  });

  it('names only the given name when the name is one word', () => {
    const [, , rule] = passwordRules('TEACHER', 'Hà', 'xHa1Abcdefgh', '');
    expect(rule).toMatchObject({ met: false, line: 'Không chứa tên “Hà”' });
    const [, , full] = passwordRules('TEACHER', 'Trần Thu Hà', 'x', '');
    expect(full?.line).toBe('Không chứa họ “Trần” hoặc tên “Hà”');
  });
});
