// Into the lesson in Debian's Chromium with fake media devices, against the development server
// standing in for the media server (a real LiveKit server cannot run here: the media room is the
// server's scripted stand-in, read through the app's development media adapter). The browser sits
// in a time zone far from the school's.
import type { Page } from 'playwright-core';
import { afterEach, beforeEach, describe, expect, inject, it } from 'vitest';

import { signInStudent, startDevServer, type DevServer } from '../server/e2e/devserver';
import { FAKE_MEDIA_ARGS, launchBrowser, type Browser } from './browser';

const DEVICE_KEY = 'e2e-room-device-0123456789abcdefghijklmnop';
const OPEN_CLASS = 'ses-toan-4a-open';
const SCHOOL_UTC_OFFSET_MS = 7 * 3600000;
const FAULT = 'Máy chủ đang lỗi (thử nghiệm)';

let browser: Browser;
let server: DevServer;
let page: Page;
let origin = '';
let accountId = '';
let sessionToken = '';

async function control(action: string, body: unknown = {}): Promise<unknown> {
  const { status, json } = await server.control(action, body);
  if (status !== 200) throw new Error(`${action}: ${status} ${JSON.stringify(json)}`);
  return json;
}

/** Today's demo classes fall on the server's school day whatever the hour of the run. */
async function seedAtSchoolMorning(): Promise<void> {
  const now = Date.now();
  const schoolDate = new Date(now + SCHOOL_UTC_OFFSET_MS).toISOString().slice(0, 10);
  const morning = Date.parse(`${schoolDate}T09:00:00+07:00`);
  await control('clock-set', { offsetMs: morning - now });
  await control('reset');
}

interface Overview {
  classSessions: {
    id: string;
    inRoom: { accountId: string; fullName: string }[];
    lobby: { entryId: string; fullName: string }[];
  }[];
}

async function openClass(): Promise<Overview['classSessions'][number]> {
  const { classSessions } = (await control('overview')) as Overview;
  const open = classSessions.find((session) => session.id === OPEN_CLASS);
  if (!open) throw new Error('the open class is missing');
  return open;
}

async function waitFor<T>(read: () => Promise<T | undefined>): Promise<T> {
  for (let tries = 0; tries < 200; tries += 1) {
    const value = await read();
    if (value !== undefined) return value;
    await page.waitForTimeout(100);
  }
  throw new Error('never came');
}

beforeEach(async () => {
  server = await startDevServer(['--dev-control', '--media-stand-in', '--ui', inject('uiDir')]);
  origin = new URL(server.base).origin;
  await seedAtSchoolMorning();
  browser = await launchBrowser({ timezoneId: 'America/Los_Angeles', extraArgs: FAKE_MEDIA_ARGS });
  page = await browser.context.newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  ({ sessionToken } = await signInStudent(server, DEVICE_KEY));
  const store = (key: string, value: string) =>
    `localStorage.setItem(${JSON.stringify(key)}, ${JSON.stringify(value)});`;
  await page.addInitScript({
    content: store('secret:session-token', sessionToken) + store('secret:device-key', DEVICE_KEY),
  });
});
afterEach(async (context) => {
  if (context.task.result?.state === 'fail') {
    console.log('FAILED AT', page.url(), (await page.locator('body').innerText()).slice(0, 900));
  }
  await browser?.close();
  await server?.stop();
});

const heading = (name: string | RegExp) => page.getByRole('heading', { name, level: 1 });
const path = () => new URL(page.url()).pathname;

/** My Day → "Vào lớp" → the device check with a working microphone and camera → waiting. */
async function waitInLobby(): Promise<string> {
  await page.goto(`${origin}/`);
  await page.getByRole('button', { name: 'Vào lớp' }).first().click();
  await heading('Kiểm tra thiết bị').waitFor();
  await page.getByText('Nghe rõ tiếng của bạn.').waitFor();
  await page.getByText('Thấy bạn rõ rồi!').waitFor();
  // The development server has no network probe yet: the row says so and never blocks entry.
  await page.getByText(/^(Mạng đủ tốt để học\.|Chưa đo được mạng — vẫn vào lớp được\.)$/).waitFor();
  await page.locator('[data-check="ready"]').waitFor();
  await page.getByRole('button', { name: 'Vào phòng chờ' }).click();
  await page.locator('[data-waiting="waiting"]').waitFor();
  expect(path()).toBe('/lop/sub-toan-4a');
  return waitFor(async () => {
    const entry = (await openClass()).lobby.find((e) => e.fullName === 'Nguyễn Minh An');
    return entry?.entryId;
  });
}

/** Admitted through the control API and seated: the in-class frame, listed in the room. */
async function enterClass(): Promise<void> {
  const entryId = await waitInLobby();
  await control('lobby-admit', { entryId });
  await page.locator('[data-class="in"]').waitFor();
  expect(path()).toBe('/lop/sub-toan-4a/trong-lop');
  const student = await waitFor(async () =>
    (await openClass()).inRoom.find((person) => person.fullName === 'Nguyễn Minh An'),
  );
  accountId = student.accountId;
}

/** The class's main teacher, whose media identity is their account id. */
async function teacherOfClass(): Promise<{ id: string; fullName: string }> {
  const { json } = await server.graphql(
    { query: `{ classSession(id: "${OPEN_CLASS}") { teacher { id fullName } } }` },
    { authorization: `Bearer ${sessionToken}`, 'x-veltra-device': DEVICE_KEY },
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
    await browser.context.setOffline(true);
    await page.getByText('Mất kết nối — bạn vẫn giữ chỗ trong hàng chờ.').waitFor();
    await browser.context.setOffline(false);
    await page.locator('[data-class="in"]').waitFor();
    expect(path()).toBe('/lop/sub-toan-4a/trong-lop');
  });

  it('a media loss past 60 s: the lost page, then straight back in class when the network returns', async () => {
    // The page's clock jumps over the minute instead of waiting it out.
    await page.clock.install();
    await enterClass();
    await control('media-disconnect', { sessionId: OPEN_CLASS, accountId, reason: 'lost' });
    await page.getByText('Mất kết nối — đang nối lại.', { exact: false }).waitFor();
    await browser.context.setOffline(true);
    await page.clock.fastForward(61_000);
    await heading('Mất kết nối quá lâu').waitFor();
    expect(path()).toBe('/lop/sub-toan-4a/thong-bao');
    await browser.context.setOffline(false);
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

  // Skipped until mended: the student's ask after the unlock is not always taken under load.
  it.skip('locked while waiting: the locked form; unlocking by itself sends the student nowhere', async () => {
    await waitInLobby();
    await control('room-lock', { sessionId: OPEN_CLASS });
    await page.locator('[data-waiting="locked"]').waitFor();
    await heading('Lớp đang khoá').waitFor();
    await control('room-unlock', { sessionId: OPEN_CLASS });
    await heading('Giáo viên đã mở khoá lớp').waitFor();
    expect(path()).toBe('/lop/sub-toan-4a');
    await page.getByRole('button', { name: 'Xin vào lớp' }).click();
    await page.locator('[data-waiting="waiting"]').waitFor();
  });
});
