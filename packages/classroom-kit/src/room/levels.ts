// The wording level of the room's texts outside the board. The server's board level follows the
// class; a class of grade 1–2 pupils keeps the youngest wording, but a "G1_2" board level in an
// older class (a teacher's choice for the board) does not make the waiting room talk to toddlers.

import type { UiLevel } from '../i18n/room';

export type GroupTier = 'EARLY' | 'MIDDLE' | 'UPPER';

/** The class grade, else the grade guessed from the subject name; null when neither is known. */
function gradeOf(grade: number | null | undefined, gradeHint: number | null | undefined) {
  if (grade !== null && grade !== undefined && grade > 0) return grade;
  if (gradeHint !== null && gradeHint !== undefined && gradeHint > 0) return gradeHint;
  return null;
}

export function groupTierOf(
  grade: number | null | undefined,
  gradeHint: number | null | undefined,
): GroupTier {
  const g = gradeOf(grade, gradeHint);
  if (g === null) return 'UPPER';
  if (g <= 2) return 'EARLY';
  return g <= 5 ? 'MIDDLE' : 'UPPER';
}

export function copyLevelOf(
  level: UiLevel | null | undefined,
  grade: number | null | undefined,
  gradeHint: number | null | undefined,
): UiLevel {
  const server = level ?? 'G3_5';
  if (server === 'G1_2' && gradeOf(grade, gradeHint) !== null) {
    return groupTierOf(grade, gradeHint) === 'EARLY' ? server : 'G3_5';
  }
  return server;
}
