import { describe, expect, it } from 'vitest';
import { initialsOf, teacherLabel } from './names';

describe('teacherLabel', () => {
  it.each([
    [{ fullName: 'Nguyễn  Văn\tBình ', gender: 'MALE' }, 'Thầy Nguyễn Văn Bình'],
    [{ fullName: 'Phạm Thị Lan', gender: 'FEMALE' }, 'Cô Phạm Thị Lan'],
    [{ fullName: 'Lê Minh', gender: null }, 'Giáo viên Lê Minh'],
    [{ fullName: 'Lê Minh', gender: 'OTHER' }, 'Giáo viên Lê Minh'],
    [{ fullName: '   ', gender: 'MALE' }, ''],
    [null, ''],
  ])('names %j as "%s"', (teacher, label) => {
    expect(teacherLabel(teacher)).toBe(label);
  });
});

describe('initialsOf', () => {
  it.each([
    ['Nguyễn Minh An', 'NA'],
    ['  đặng   thu ', 'ĐT'],
    ['Mai', 'M'],
    ['', ''],
  ])('%s → %s', (name, initials) => {
    expect(initialsOf(name)).toBe(initials);
  });
});
