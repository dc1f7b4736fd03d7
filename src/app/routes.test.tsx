// @vitest-environment jsdom
import { CombinedGraphQLErrors } from '@apollo/client/errors';
import { act, cleanup, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useJoinLink } from './join-link';
import { openApp as open, STUDENT_VIEWER } from './testing/render-app';
import { useClassroom } from './store';

// The real routes, stores and cache; only the HTTP transport answers from the table below.
const viewer = STUDENT_VIEWER;
const signedIn = { data: { me: viewer, signedOutReason: null } };
const forbidden = {
  data: null,
  errors: [{ message: 'no', extensions: { code: 'FORBIDDEN', reason: 'ROOM_FORBIDDEN' } }],
};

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
    await screen.findByRole('heading', { name: 'Trường của bạn' });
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
    const router = await open(`/j/${token}`, {
      ClassroomJoinLinkStatus: {
        data: {
          joinLinkStatus: { __typename: 'JoinLinkStatus', state: 'INVALID', validFrom: null },
        },
      },
      ClassroomRedeemJoinLink: {
        data: { redeemJoinLink: null },
        errors: [{ message: 'x', extensions: { code: 'NOT_FOUND', reason: 'LINK_INVALID' } }],
      },
    });
    await screen.findByRole('heading', { name: 'Không mở được liên kết' });
    expect(router.state.location.href).toBe('/j');
    expect(useJoinLink.getState().link?.token ?? null).toBe(kept);
  });

  it('the home of a link session offers its one class, and goes through the device check to the waiting room', async () => {
    const target = {
      role: 'STUDENT' as const,
      title: '',
      subjectName: 'Toán',
      className: '4A',
      schoolName: '',
      channelName: null,
      startsAt: '2026-09-30T02:00:00Z',
      endsAt: '2026-09-30T02:45:00Z',
      opensAt: '2026-09-30T01:45:00Z',
    };
    useJoinLink.getState().enter({ sessionId: 'cs1', subjectId: 'sub1', target });
    useJoinLink.getState().takeAutoLobby('sub1');
    const linkViewer = { ...viewer, scopeSessionId: 'cs1' };
    const router = await open('/', {
      ClassroomMe: { data: { me: linkViewer, signedOutReason: null } },
      ClassroomJoinLobby: {
        data: {
          joinLobby: {
            __typename: 'LobbyJoin',
            state: 'OPEN',
            entry: {
              __typename: 'LobbyEntry',
              id: 'entry1',
              deviceLabel: 'x',
              reason: 'FIRST',
              status: 'WAITING',
              requestedAt: null,
              leftAt: null,
            },
            session: null,
          },
        },
      },
    });
    await screen.findByText('Liên kết của bạn chỉ dùng cho buổi Toán · 4A.');
    expect(screen.getByRole('button', { name: 'Đăng xuất' })).toBeTruthy();
    act(() => screen.getByRole('button', { name: 'Vào lớp' }).click());
    await screen.findByRole('button', { name: 'Rời phòng chờ' });
    expect(router.state.location.pathname).toBe('/lop/sub1');
    expect(useJoinLink.getState().link?.autoLobby).toBeNull();
  });
});
