// Into the lesson in Debian's Chromium with fake media devices, against the development server
// standing in for the media server (a real LiveKit server cannot run here: the media room is the
// server's scripted stand-in, read through the app's development media adapter). The browser sits
// in a time zone far from the school's.
import type { Page } from 'playwright-core';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import type { DevServer } from '../server/e2e/devserver';
import { OPEN_CLASS, startClassVisit, type ClassVisit } from './class-entry';

const FAULT = 'Máy chủ đang lỗi (thử nghiệm)';

let visit: ClassVisit;
let server: DevServer;
let page: Page;
let origin = '';
let accountId = '';
let sessionToken = '';

const control = (action: string, body?: unknown) => visit.control(action, body);
const openClass = () => visit.openClass();
const waitFor = <T>(read: () => Promise<T | undefined>) => visit.waitFor(read);
const waitInLobby = () => visit.waitInLobby();

beforeEach(async () => {
  visit = await startClassVisit();
  ({ server, page, origin, sessionToken } = visit);
});
afterEach(async (context) => {
  if (context.task.result?.state === 'fail') {
    console.log('FAILED AT', page.url(), (await page.locator('body').innerText()).slice(0, 900));
  }
  await visit?.close();
});

const heading = (name: string | RegExp) => page.getByRole('heading', { name, level: 1 });
const path = () => new URL(page.url()).pathname;

/** The page's control channel, with every notice that the room was locked dropped on the way. */
async function holdBackLockNotices(): Promise<void> {
  await page.routeWebSocket(/\/edu\/ws$/, (socket) => {
    const server = socket.connectToServer();
    server.onMessage((message) => {
      const notice =
        typeof message === 'string' ? (JSON.parse(message) as Record<string, unknown>) : {};
      if (notice.type === 'room.lock.changed' && notice.locked === true) return;
      socket.send(message);
    });
  });
}

async function enterClass(): Promise<void> {
  accountId = await visit.enterClass();
}

/** The class's main teacher, whose media identity is their account id. */
async function teacherOfClass(): Promise<{ id: string; fullName: string }> {
  const { json } = await server.graphql(
    { query: `{ classSession(id: "${OPEN_CLASS}") { teacher { id fullName } } }` },
    { authorization: `Bearer ${sessionToken}`, 'x-veltra-device': visit.deviceKey },
  );
  return (json as { data: { classSession: { teacher: { id: string; fullName: string } } } }).data
    .classSession.teacher;
}

describe('into the lesson', () => {
  it('checks the devices, waits, is admitted, sees the teacher’s tile, and leaves', async () => {
    await enterClass();
    // The microphone is off on entry; the camera stays as the device check left it.
    expect(await page.getByRole('button', { name: 'Mic' }).getAttribute('aria-pressed')).toBe(
      'false',
    );
    await page.getByText('Vào lớp thành công! Chào', { exact: false }).waitFor();

    const teacher = await teacherOfClass();
    await control('media-participant', {
      sessionId: OPEN_CLASS,
      identity: teacher.id,
      name: teacher.fullName,
      mic: true,
      cam: true,
    });
    const tile = page.locator(`.class-stage__main [data-identity="${teacher.id}"]`);
    await tile.getByText(teacher.fullName).waitFor();
    await control('media-speaking', {
      sessionId: OPEN_CLASS,
      identity: teacher.id,
      speaking: true,
    });
    await page.locator('.class-stage__main [data-speaking="true"]').waitFor();

    await page.getByRole('button', { name: 'Rời lớp' }).click();
    await page.getByRole('alertdialog').getByText('Rời lớp?').waitFor();
    await page.getByRole('alertdialog').getByRole('button', { name: 'Rời lớp' }).click();
    await page.waitForURL(`${origin}/`);
    await waitFor(async () => ((await openClass()).inRoom.length === 0 ? true : undefined));
  });

  it('three failed seat requests: back to waiting; the admission still gets the student in', async () => {
    const seatAnswers: boolean[] = [];
    page.on('response', (response) => {
      if (!response.request().postData()?.includes('"operationName":"ClassroomJoinSession"'))
        return;
      void response.text().then((body) => seatAnswers.push(body.includes(FAULT)));
    });
    const entryId = await waitInLobby();
    // The device check's join, then the waiting room's own ask once the class is watched.
    await waitFor(() => Promise.resolve(seatAnswers.length >= 2 ? true : undefined));
    await control('operation-fault', {
      operation: 'ClassroomJoinSession',
      code: 'INTERNAL_SERVER_ERROR',
      message: FAULT,
    });
    await control('lobby-admit', { entryId });
    await page.locator('[data-waiting="admitted"]').waitFor();
    await page.getByText('Đang vào lớp…').waitFor();
    // The first request and three spaced retries, then the waiting room again (not an error page).
    await page.locator('[data-waiting="waiting"]').waitFor();
    const faulted = () => seatAnswers.filter((answer) => answer).length;
    await waitFor(() => Promise.resolve(faulted() >= 4 ? true : undefined));
    expect(faulted()).toBe(4);
    expect(path()).toBe('/lop/sub-toan-4a');
    await page.getByText('Đang ở phòng chờ').waitFor();

    // The admission is still valid on the server. The admission notice is not sent twice, but
    // after a loss of the channel the waiting room asks for the seat itself.
    await control('faults-clear');
    await visit.browser.context.setOffline(true);
    await page.getByText('Mất kết nối — bạn vẫn giữ chỗ trong hàng chờ.').waitFor();
    await visit.browser.context.setOffline(false);
    await page.locator('[data-class="in"]').waitFor();
    expect(path()).toBe('/lop/sub-toan-4a/trong-lop');
  });

  it('a media loss past 60 s: the lost page, then straight back in class when the network returns', async () => {
    // The page's clock jumps over the minute instead of waiting it out.
    await page.clock.install();
    await enterClass();
    await control('media-disconnect', { sessionId: OPEN_CLASS, accountId, reason: 'lost' });
    await page.getByText('Mất kết nối — đang nối lại.', { exact: false }).waitFor();
    await visit.browser.context.setOffline(true);
    await page.clock.fastForward(61_000);
    await heading('Mất kết nối quá lâu').waitFor();
    expect(path()).toBe('/lop/sub-toan-4a/thong-bao');
    await visit.browser.context.setOffline(false);
    await page.locator('[data-class="in"]').waitFor();
    expect(path()).toBe('/lop/sub-toan-4a/trong-lop');
  });

  it('the teacher ends the class: the ended page', async () => {
    await enterClass();
    await control('class-end', { sessionId: OPEN_CLASS });
    await heading('Buổi học đã xong — hẹn gặp lại bạn!').waitFor();
    expect(path()).toBe('/lop/sub-toan-4a/thong-bao');
    await page.getByRole('button', { name: 'Về Lớp của tôi' }).click();
    await page.waitForURL(`${origin}/`);
  });

  it('removed in class, then readmitted: back in with "Vào lại"', async () => {
    await enterClass();
    await control('student-remove', { sessionId: OPEN_CLASS, accountId });
    await heading('Giáo viên đã mời bạn ra khỏi buổi học này').waitFor();
    await page.getByText('Bạn có thể vào lại khi giáo viên cho phép.').waitFor();
    await control('student-readmit', { sessionId: OPEN_CLASS, accountId });
    await heading('Giáo viên đã cho bạn vào lại').waitFor();
    await page.getByRole('button', { name: 'Vào lại' }).click();
    await page.locator('[data-class="in"]').waitFor();
  });

  it('another device takes over: the switched page names it', async () => {
    await enterClass();
    await control('device-supersede', {
      sessionId: OPEN_CLASS,
      accountId,
      deviceLabel: 'Máy tính bảng',
    });
    await heading('Bạn đã chuyển sang máy khác').waitFor();
    await page
      .getByText(
        'Bạn đang học trên Máy tính bảng. Muốn học trên máy này, bấm Vào lớp ở Lớp của tôi.',
      )
      .waitFor();
  });

  // The lock reaches the waiting room twice: as the realtime notice, and through the waiting
  // check's look at the class every 5 s. Which comes first depends on timing, so each order is
  // forced here: the second row holds the lock notice back on the way to the page.
  it.each([
    { first: 'the lock notice', holdLockNotice: false },
    { first: 'the waiting check', holdLockNotice: true },
  ])(
    'locked while waiting ($first first): the locked form; unlocking by itself sends the student nowhere',
    async ({ holdLockNotice }) => {
      if (holdLockNotice) await holdBackLockNotices();
      const firstEntry = await waitInLobby();
      await control('room-lock', { sessionId: OPEN_CLASS });
      await page.locator('[data-waiting="locked"]').waitFor();
      await heading('Lớp đang khoá').waitFor();
      const lockedAt = path();
      await control('room-unlock', { sessionId: OPEN_CLASS });
      await heading('Giáo viên đã mở khoá lớp').waitFor();
      expect(path()).toBe(lockedAt);
      await page.getByRole('button', { name: 'Xin vào lớp' }).click();
      await page.locator('[data-waiting="waiting"]').waitFor();
      // The student waits on the new entry: its admission takes them in.
      const entryId = await waitFor(async () => {
        const entry = (await openClass()).lobby.find((e) => e.fullName === 'Nguyễn Minh An');
        return entry?.entryId;
      });
      expect(entryId).not.toBe(firstEntry);
      await control('lobby-admit', { entryId });
      await page.locator('[data-class="in"]').waitFor();
    },
  );
});
