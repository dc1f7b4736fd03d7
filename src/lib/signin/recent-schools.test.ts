import { describe, expect, it } from 'vitest';
import { memoryStorage } from '../testing/memory-storage';
import { RECENT_SCHOOLS_KEY, recentSchools } from './recent-schools';

const school = (code: string) => ({ code, name: `Trường ${code}`, logoUrl: null });

describe('recentSchools', () => {
  it('keeps the three newest schools, newest first, without repeating a code', () => {
    const storage = memoryStorage();
    const schools = recentSchools(() => storage);
    for (const code of ['a', 'b', 'c', 'd']) schools.remember(code, `Trường ${code}`, null);
    schools.remember('c', 'Trường c', '/logo/c.png');
    expect(schools.read()).toEqual([
      { code: 'c', name: 'Trường c', logoUrl: '/logo/c.png' },
      school('d'),
      school('b'),
    ]);
  });

  it('ignores a school without code or name', () => {
    const storage = memoryStorage();
    const schools = recentSchools(() => storage);
    schools.remember('', 'Trường', null);
    schools.remember('a', '', null);
    expect(schools.read()).toEqual([]);
  });

  it.each([
    ['a broken value', '{not json', []],
    ['not a list', '{"code":"a"}', []],
    [
      'records without text code and name',
      JSON.stringify([{ code: 1, name: 'x' }, school('a'), { code: 'b' }, 'x']),
      [school('a')],
    ],
    [
      'more than three records',
      JSON.stringify(['a', 'b', 'c', 'd'].map(school)),
      ['a', 'b', 'c'].map(school),
    ],
  ])('reads %s as the valid records', (_name, stored, expected) => {
    const schools = recentSchools(() => memoryStorage({ [RECENT_SCHOOLS_KEY]: stored }));
    expect(schools.read()).toEqual(expected);
  });

  it('works without storage', () => {
    const schools = recentSchools(() => null);
    schools.remember('a', 'Trường a', null);
    expect(schools.read()).toEqual([]);
  });
});
