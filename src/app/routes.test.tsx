// @vitest-environment jsdom
import { CombinedGraphQLErrors } from '@apollo/client/errors';
import { cleanup, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { ApolloLink } from '@apollo/client/link';
import { createAppRouter } from './routes';
import { answeringClient, renderRouter, STUDENT_VIEWER } from './testing/render-app';
import { useJoinLink } from './join-link';
import { useClassroom } from './store';

// The real routes, stores and cache; only the HTTP transport answers from the table below.
const viewer = STUDENT_VIEWER;
const signedIn = { data: { me: viewer, signedOutReason: null } };
const forbidden = {
  data: null,
  errors: [{ message: 'no', extensions: { code: 'FORBIDDEN', reason: 'ROOM_FORBIDDEN' } }],
};

type Answers = Record<string, ApolloLink.Result | Error>;

async function open(path: string, answers: Answers) {
  window.history.replaceState(null, '', path);
  const client = answeringClient((name) => answers[name] ?? new Error(`unexpected ${name}`));
  const router = createAppRouter();
  await renderRouter(client, router);
  return router;
}

beforeEach(() => {
  useClassroom.setState({ returnTo: null, flash: null });
});
afterEach(cleanup);

describe('routes', () => {
  it('opens the stored returnTo after sign-in and clears it', async () => {
    useClassroom.getState().setReturnTo('/bai-da-luu');
    const router = await open('/', { ClassroomMe: signedIn });
    await screen.findByRole('heading', { name: 'Bài đã lưu' });
    expect(router.state.location.pathname).toBe('/bai-da-luu');
    expect(useClassroom.getState().returnTo).toBeNull();
  });

  it('sends a guarded route without a session to sign-in, remembering where it was', async () => {
    const router = await open('/lop/abc', {
      ClassroomMe: { data: { me: null, signedOutReason: null } },
    });
    await screen.findByRole('heading', { name: 'Đăng nhập vào lớp học' });
    expect(router.state.location.pathname).toBe('/dang-nhap');
    expect(useClassroom.getState().returnTo).toBe('/lop/abc');
  });

  it.each([
    [new TypeError('Failed to fetch'), 'Chưa kết nối được — kiểm tra mạng rồi bấm Thử lại.'],
    [
      new CombinedGraphQLErrors({
        data: null,
        errors: [{ message: 'x', extensions: { code: 'INTERNAL' } }],
      }),
      'Hệ thống đang gặp sự cố. Thử lại sau ít phút; nếu vẫn lỗi, báo bộ phận hỗ trợ của trường.',
    ],
    [
      new Error('malformed answer'),
      'Hệ thống đang gặp sự cố. Thử lại sau ít phút; nếu vẫn lỗi, báo bộ phận hỗ trợ của trường.',
    ],
  ])(
    'a failed session read shows its failure and stays on the address (%#)',
    async (error, title) => {
      const router = await open('/bai-da-luu', { ClassroomMe: error });
      await screen.findByRole('heading', { name: title });
      expect(router.state.location.pathname).toBe('/bai-da-luu');
      expect(screen.getByRole('button', { name: 'Thử lại' })).toBeTruthy();
    },
  );

  it('a subject link of a class the student is not in goes home with the forbidden banner', async () => {
    const router = await open('/l/toan-9a', {
      ClassroomMe: signedIn,
      ClassroomRoomEntry: forbidden,
    });
    await screen.findByRole('heading', { name: 'Chào Minh An!' });
    expect(router.state.location.pathname).toBe('/');
    expect(screen.getByRole('status').textContent).toBe(
      'Bạn không thuộc lớp này nên chưa vào được. Nếu có nhầm lẫn, hãy hỏi giáo viên.',
    );
  });

  it('an unknown address opens the home screen', async () => {
    const router = await open('/khong-co', { ClassroomMe: signedIn });
    await screen.findByRole('heading', { name: 'Chào Minh An!' });
    expect(router.state.location.pathname).toBe('/');
  });

  it.each([
    ['a token of the right form is kept', 's'.padEnd(20, 'x'), 's'.padEnd(20, 'x')],
    ['a malformed token clears the join state', 'bad!token', null],
  ])('join intake: %s, and the address becomes /j', async (_what, token, kept) => {
    useJoinLink.getState().open('s-older-token-000000');
    const router = await open(`/j/${token}`, {});
    await screen.findByRole('heading', { name: 'Vào lớp bằng liên kết' });
    expect(router.state.location.href).toBe('/j');
    expect(useJoinLink.getState().link?.token ?? null).toBe(kept);
  });
});
