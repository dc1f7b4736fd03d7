// Addresses that newer screens build from this table instead of spelling them out.

export const LEGACY_PATHS = {
  login: '/dang-nhap',
  roomCheck: '/lop/$subjectId/kiem-tra',
  room: '/lop/$subjectId',
} as const;

export const JOIN_PATH = '/j';
