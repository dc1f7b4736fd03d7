// The room string table (namespace "room"), in the two languages a class can be held in. A key
// may have a student wording ("_student") and board UI level wordings ("_g12", "_g612").

export const ROOM_NS = 'room';

export type UiLevel = 'G1_2' | 'G3_5' | 'G6_12';

export const roomVi = {
  'focus.locking': 'Đang bật tập trung…',
  'focus.on': 'Tập trung: đang bật',
  'focus.unlockedOffline': 'Mất kết nối — đã mở khoá máy',
  'focus.turnedOff': 'Giáo viên đã tắt tập trung',
  'focus.turnedOn': 'Giờ Tập trung — cả lớp cùng chú ý nhé',
  webFocusTitle: 'Giáo viên bật chế độ Tập trung',
  webFocusBody: 'Lớp học sẽ hiện toàn màn hình để bạn tập trung nghe giáo viên.',
  webFocusGo: 'Vào chế độ tập trung',
  'check.title': 'Kiểm tra máy trước giờ học',
  'check.title_student': 'Kiểm tra micro và camera trước khi vào lớp',
  'room.opening': 'Đang vào lớp…',
  'room.opening_student': 'Đang vào lớp học của bạn…',
  'board.ownWork': 'Bài làm của bạn',
  'board.ownWork_g12': 'Bảng của con',
  'board.ownWork_g612': 'Bài làm cá nhân',
} as const;

export const roomEn: Record<keyof typeof roomVi, string> = {
  'focus.locking': 'Turning on Focus…',
  'focus.on': 'Focus: on',
  'focus.unlockedOffline': 'Connection lost — computer unlocked',
  'focus.turnedOff': 'Your teacher turned Focus off',
  'focus.turnedOn': 'Focus time — everyone, eyes on the lesson',
  webFocusTitle: 'Your teacher turned on Focus',
  webFocusBody: 'The class will fill your screen so you can focus.',
  webFocusGo: 'Go full screen',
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
