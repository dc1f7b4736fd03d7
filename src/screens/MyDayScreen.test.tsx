// @vitest-environment jsdom
import type { ApolloLink } from '@apollo/client/link';
import {
  createMemoryHistory,
  createRootRoute,
  createRoute,
  createRouter,
} from '@tanstack/react-router';
import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { Viewer } from '../app/session';
import { useClassroom } from '../app/store';
import { answeringClient, renderRouter, STUDENT_VIEWER } from '../app/testing/render-app';
import { CARD_SESSION_KEY } from '../lib/myday/card-session';
import { MyDayScreen } from './MyDayScreen';

// The real screen, cache and router; only the HTTP transport answers from each test's table.

const student = STUDENT_VIEWER as Viewer;

const HOUR = 3600000;
const isoIn = (ms: number) => new Date(Date.now() + ms).toISOString();

function lesson(fields: Record<string, unknown> = {}) {
  return {
    __typename: 'Lesson',
    subjectId: 'sub-en',
    subjectName: 'Tiếng Anh',
    className: '3A',
    channelSessionId: null,
    title: null,
    source: 'SCHOOL',
    channelName: null,
    date: '2026-09-30',
    startTime: '19:00',
    endTime: '20:00',
    startsAt: isoIn(2 * HOUR),
    endsAt: isoIn(3 * HOUR),
    status: null,
    role: null,
    linkSlug: null,
    teacher: null,
    entry: { __typename: 'LessonEntry', state: 'NOT_YET', opensAt: null, sessionId: null },
    ...fields,
  };
}

function myDay(fields: Record<string, unknown> = {}) {
  return {
    data: {
      myDay: {
        __typename: 'MyDay',
        date: '2026-09-29',
        enrolled: true,
        lessons: [],
        next: null,
        ...fields,
      },
    },
  };
}

type Answer = ApolloLink.Result | Error;

async function open(answer: () => Answer, viewer: Viewer = student) {
  const client = answeringClient((name) =>
    name === 'ClassroomMyDay' ? answer() : new Error(`unexpected ${name}`),
  );
  const root = createRootRoute();
  const home = createRoute({
    getParentRoute: () => root,
    path: '/',
    component: () => <MyDayScreen viewer={viewer} />,
  });
  const check = createRoute({
    getParentRoute: () => root,
    path: '/lop/$subjectId/kiem-tra',
    component: () => <h1>check</h1>,
  });
  const router = createRouter({
    routeTree: root.addChildren([home, check]),
    history: createMemoryHistory({ initialEntries: ['/'] }),
  });
  await renderRouter(client, router);
  return router;
}

beforeEach(() => {
  useClassroom.setState({ flash: null });
  window.sessionStorage.clear();
});
afterEach(cleanup);

describe('MyDayScreen', () => {
  it.each([
    [
      'a parent',
      myDay(),
      { ...student, kind: 'PARENT' },
      'Tài khoản phụ huynh chưa được nối với học sinh',
      'Phần xem lớp học sẽ có sau. Cần hỗ trợ, liên hệ nhà trường.',
    ],
    [
      'a student in no class',
      myDay({ enrolled: false }),
      student,
      'Bạn chưa được xếp vào lớp nào',
      'Hỏi giáo viên của trường — khi được xếp lớp, buổi học sẽ hiện ở đây.',
    ],
    [
      'an empty day before a class tomorrow',
      myDay({ next: lesson({ date: '2026-09-30' }) }),
      student,
      'Hôm nay không có buổi học',
      'Buổi tiếp theo: ngày mai (Thứ Tư 30/9) lúc 19:00 — Tiếng Anh · 3A',
    ],
    [
      'an empty day with nothing ahead',
      myDay(),
      student,
      'Hôm nay không có buổi học',
      'Chưa có buổi nào sắp tới.',
    ],
  ] as const)('tells %s what the day holds', async (_who, answer, viewer, title, text) => {
    await open(() => answer, viewer);
    expect((await screen.findByRole('heading', { name: title })).nextSibling?.textContent).toBe(
      text,
    );
    expect(screen.getByText('Hôm nay thứ Ba, 29/9.')).toBeTruthy();
  });

  it.each([
    ['a network failure', new TypeError('Failed to fetch'), 'Kiểm tra mạng rồi bấm Thử lại.'],
    [
      'a server failure',
      { data: null, errors: [{ message: 'boom', extensions: { code: 'INTERNAL' } }] },
      'Hệ thống đang gặp sự cố. Thử lại sau ít phút; nếu vẫn lỗi, báo bộ phận hỗ trợ của trường.',
    ],
  ])('without a schedule explains %s and reads again on Thử lại', async (_what, failure, text) => {
    let answer: Answer = failure;
    await open(() => answer);
    const title = await screen.findByRole('heading', { name: 'Chưa tải được lịch học' });
    expect(title.nextSibling?.textContent).toBe(text);
    answer = myDay({ lessons: [lesson()] });
    fireEvent.click(screen.getByRole('button', { name: 'Thử lại' }));
    await screen.findByRole('list', { name: 'Lịch học hôm nay' });
    expect(screen.getByText('Hôm nay thứ Ba, 29/9 — bạn có 1 buổi học.')).toBeTruthy();
  });

  it('takes the banner once, and one set while it is open too', async () => {
    useClassroom.getState().setFlash({ kind: 'info', title: 'Lời nhắn thứ nhất' });
    await open(() => myDay());
    expect((await screen.findByRole('status')).textContent).toBe('Lời nhắn thứ nhất');
    expect(useClassroom.getState().flash).toBeNull();
    act(() => useClassroom.getState().setFlash({ kind: 'success', title: 'Lời nhắn mới' }));
    expect((await screen.findByRole('status')).textContent).toBe('Lời nhắn mới');
    expect(useClassroom.getState().flash).toBeNull();
  });

  it('counts down a class opening within the hour and names the time of a later one', async () => {
    // Drawn after this answer is made: the screen's clock runs a moment later.
    const answer = myDay({
      lessons: [
        lesson({ subjectId: 'soon', startsAt: isoIn(30 * 60000) }),
        lesson({ subjectId: 'later', startsAt: isoIn(3 * HOUR), className: '4A' }),
      ],
    });
    await open(() => answer);
    await screen.findByRole('list', { name: 'Lịch học hôm nay' });
    expect(screen.getByRole('button', { name: 'Còn 15 phút' }).getAttribute('aria-disabled')).toBe(
      'true',
    );
    expect(screen.getByRole('button', { name: /^Mở lúc \d\d:\d\d$/ })).toBeTruthy();
  });

  it('entering a channel class keeps its session for the device check', async () => {
    const open_ = { __typename: 'LessonEntry', state: 'OPEN', opensAt: null, sessionId: 'cs-9' };
    const router = await open(() =>
      myDay({
        lessons: [lesson({ subjectId: 'stem', channelSessionId: 'cs-9', entry: open_ })],
      }),
    );
    fireEvent.click(await screen.findByRole('button', { name: 'Vào lớp' }));
    await screen.findByRole('heading', { name: 'check' });
    expect(router.state.location.pathname).toBe('/lop/stem/kiem-tra');
    expect(JSON.parse(window.sessionStorage.getItem(CARD_SESSION_KEY) ?? 'null')).toEqual({
      subjectId: 'stem',
      sessionId: 'cs-9',
    });
  });
});
