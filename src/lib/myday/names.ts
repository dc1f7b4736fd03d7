// How people are named on the home screens: the teacher of a class and the signed-in student's
// initials.

export interface Teacher {
  fullName: string;
  gender: string | null;
}

const TEACHER_TITLES: Readonly<Record<string, string>> = { MALE: 'Thầy', FEMALE: 'Cô' };

const words = (name: string): string[] => name.trim().split(/\s+/).filter(Boolean);

/** "Thầy …", "Cô …" or "Giáo viên …" by gender, with the name's whitespace collapsed. */
export function teacherLabel(teacher: Teacher | null): string {
  const name = words(teacher?.fullName ?? '').join(' ');
  if (!teacher || name === '') return '';
  return `${TEACHER_TITLES[teacher.gender ?? ''] ?? 'Giáo viên'} ${name}`;
}

/** The first letters of the first and last words of a name ("Nguyễn Minh An" → "NA"). */
export function initialsOf(fullName: string): string {
  const all = words(fullName);
  const picked = all.length > 1 ? [all[0], all[all.length - 1]] : all;
  return picked
    .map((word) => Array.from(word ?? '')[0] ?? '')
    .join('')
    .toLocaleUpperCase('vi');
}
