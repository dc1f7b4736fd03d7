import { describe, expect, it } from 'vitest';
import { levelContext } from '@veltra/classroom-kit/i18n';
import { createI18n, STUDENT } from './index';

const i18n = createI18n();

describe('string tables', () => {
  it.each([
    ['vi', 'check.title', 'Kiểm tra micro và camera trước khi vào lớp'],
    ['en', 'check.title', 'Check your microphone and camera before class'],
    ['vi', 'board.ownWork', 'Bài làm của bạn'],
  ])('asks for the student wording first (%s, %s)', (language, key, text) => {
    const t = i18n.getFixedT(language, 'room');
    expect(t(key, STUDENT)).toBe(text);
  });

  it('falls back to the plain key of the app table when there is no student wording', () => {
    expect(i18n.t('s18.title', STUDENT)).toBe('Hôm nay');
    expect(i18n.t('s15.title', STUDENT)).toBe('Đăng nhập');
  });

  it('asks the app table for the student wording first', () => {
    expect(i18n.t('s15.help', STUDENT)).toBe(
      'Quên mật khẩu? Nhờ giáo viên hoặc nhà trường đặt lại — không cần email.',
    );
  });

  it.each([
    ['G1_2', 'My board', 'Joining the class…'],
    ['G3_5', 'Your work', 'Joining the class…'],
    ['G6_12', 'Personal work', 'Joining the class…'],
  ] as const)(
    'board texts at level %s use its wording where the table has one',
    (level, board, plain) => {
      const en = i18n.getFixedT('en', 'room');
      expect(en('board.ownWork', { context: levelContext(level) })).toBe(board);
      expect(en('room.opening', { context: levelContext(level) })).toBe(plain);
    },
  );
});
