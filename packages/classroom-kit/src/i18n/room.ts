// The room string table (namespace "room"), in the two languages a class can be held in. A key
// may have a student wording ("_student") and board UI level wordings ("_g12", "_g612").

export const ROOM_NS = 'room';

export type UiLevel = 'G1_2' | 'G3_5' | 'G6_12';

export const roomVi = {
  'check.title': 'Kiểm tra máy trước giờ học',
  'check.title_student': 'Kiểm tra micro và camera trước khi vào lớp',
  'room.opening': 'Đang vào lớp…',
  'room.opening_student': 'Đang vào lớp học của bạn…',
  'board.ownWork': 'Bài làm của bạn',
  'board.ownWork_g12': 'Bảng của con',
  'board.ownWork_g612': 'Bài làm cá nhân',
} as const;

export const roomEn: Record<keyof typeof roomVi, string> = {
  'check.title': 'Device check before class',
  'check.title_student': 'Check your microphone and camera before class',
  'room.opening': 'Joining the class…',
  'room.opening_student': 'Joining your class…',
  'board.ownWork': 'Your work',
  'board.ownWork_g12': 'My board',
  'board.ownWork_g612': 'Personal work',
};

export type RoomTextKey = keyof typeof roomVi;

const LEVEL_CONTEXT: Readonly<Record<UiLevel, string | undefined>> = {
  G1_2: 'g12',
  G3_5: undefined,
  G6_12: 'g612',
};

/**
 * The translation context of a board text at a UI level; the translation layer falls back to the
 * plain key when the table has no such variant.
 */
export function levelContext(level: UiLevel = 'G3_5'): string | undefined {
  return LEVEL_CONTEXT[level];
}
