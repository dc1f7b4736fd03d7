import type { Page, Request, WebSocket } from 'playwright-core';
import { afterEach, beforeEach, describe, expect, inject, it } from 'vitest';

import { signInStudent, startDevServer, type DevServer } from '../server/e2e/devserver';
import { launchBrowser, type Browser } from './browser';

// My Day, and the control channel as the waiting room uses it, in Debian's Chromium against the
// development server, seen from a machine far from the school's time zone. Each test gets a server seeded at 09:00 of the school's
// day, so that every demo class of today falls on that day whatever the hour of the run.

const DEVICE_KEY = 'e2e-myday-device-0123456789abcdefghijklmn';
const OPEN_CLASS = 'ses-toan-4a-open';
const LATER_CLASS = 'ses-tv-4a-later';

let browser: Browser;
let server: DevServer;
let page: Page;
let origin = '';
let sessionToken = '';
/** The server's clock at the start of each test: 09:00 of today at the school (UTC+7). */
let schoolMorning = 0;

// A browser per test: the page clock belongs to the whole browser context and stays installed.
beforeEach(async () => {
  server = await startDevServer(['--dev-control', '--ui', inject('uiDir')]);
  origin = new URL(server.base).origin;
  schoolMorning = await seedAtSchoolMorning();
  browser = await launchBrowser({ timezoneId: 'America/Los_Angeles' });
  page = await browser.context.newPage();
});
afterEach(async () => {
  await browser?.close();
  await server?.stop();
});

/** Signs an.nguyen in on the server and leaves the session where the web edition keeps it. */
async function plantSession(): Promise<void> {
  ({ sessionToken } = await signInStudent(server, DEVICE_KEY));
  const store = (key: string, value: string) =>
    `localStorage.setItem(${JSON.stringify(key)}, ${JSON.stringify(value)});`;
  await page.addInitScript({
    content: store('secret:session-token', sessionToken) + store('secret:device-key', DEVICE_KEY),
  });
}

async function control(action: string, body: unknown = {}): Promise<void> {
  const { status, json } = await server.control(action, body);
  if (status !== 200) throw new Error(`${action}: ${status} ${JSON.stringify(json)}`);
}

const SCHOOL_UTC_OFFSET_MS = 7 * 3600000;
const SCHOOL_CLOCK = new Intl.DateTimeFormat('en-GB', {
  timeZone: 'Asia/Ho_Chi_Minh',
  hour: '2-digit',
  minute: '2-digit',
  hourCycle: 'h23',
});

/** When the server opens a class, as it tells the signed-in student (`entry` of a subject link). */
async function serverOpening(slug: string): Promise<number> {
  const { json } = await server.graphql(
    { query: `{ roomEntry(slug: ${JSON.stringify(slug)}) { opensAt } }` },
    { authorization: `Bearer ${sessionToken}`, 'x-veltra-device': DEVICE_KEY },
  );
  const opensAt = (json as { data?: { roomEntry?: { opensAt?: string } } }).data?.roomEntry
    ?.opensAt;
  if (!opensAt) throw new Error(`no opening time for ${slug}: ${JSON.stringify(json)}`);
  return Date.parse(opensAt);
}

async function seedAtSchoolMorning(): Promise<number> {
  const now = Date.now();
  const schoolDate = new Date(now + SCHOOL_UTC_OFFSET_MS).toISOString().slice(0, 10);
  const morning = Date.parse(`${schoolDate}T09:00:00+07:00`);
  await control('clock-set', { offsetMs: morning - now });
  await control('reset');
  return morning;
}

/** The page's clock starts at the server's and moves only when the test moves it. */
async function installPageClock(): Promise<void> {
  await page.clock.install({ time: schoolMorning });
  await page.clock.pauseAt(schoolMorning + 1000);
}

const isMyDayRead = (request: Request): boolean =>
  new URL(request.url()).pathname === '/edu/graphql' &&
  (request.postDataJSON() as { operationName?: string } | null)?.operationName === 'ClassroomMyDay';

/** Counts the schedule reads and knows when none is in flight. */
function watchScheduleReads() {
  let sent = 0;
  let inFlight = 0;
  page.on('request', (request) => {
    if (!isMyDayRead(request)) return;
    sent += 1;
    inFlight += 1;
  });
  const done = (request: Request) => {
    if (isMyDayRead(request)) inFlight -= 1;
  };
  page.on('requestfinished', done);
  page.on('requestfailed', done);
  return {
    sent: () => sent,
    idle: async () => {
      while (inFlight > 0) await page.waitForTimeout(10);
      // Lets the answer reach the screen, and a pong reach the channel, before time moves on.
      await page.waitForTimeout(30);
    },
  };
}

type Reads = ReturnType<typeof watchScheduleReads>;

/** Moves the page's clock second by second, letting each read started on the way finish. */
async function advance(reads: Reads, ms: number): Promise<void> {
  for (let left = ms; left > 0; left -= 1000) {
    await page.clock.runFor(Math.min(1000, left));
    await reads.idle();
  }
}

/** Moves the clock until a new read was sent and answered; returns the milliseconds it took. */
async function untilNextRead(reads: Reads, maxMs: number): Promise<number> {
  const before = reads.sent();
  for (let waited = 0; waited <= maxMs; waited += 1000) {
    if (reads.sent() > before) return waited;
    if (waited < maxMs) await advance(reads, 1000);
  }
  throw new Error(`no schedule read within ${maxMs} ms`);
}

/** Reads sent while the clock moves `ms` forward. */
async function readsWithin(reads: Reads, ms: number): Promise<number> {
  const before = reads.sent();
  await advance(reads, ms);
  return reads.sent() - before;
}

/** Every frame the page sends on the control channel, per socket, parsed. */
function watchChannelFrames() {
  const sockets: { socket: WebSocket; sent: Record<string, unknown>[] }[] = [];
  page.on('websocket', (socket) => {
    if (!socket.url().endsWith('/edu/ws')) return;
    const entry = { socket, sent: [] as Record<string, unknown>[] };
    sockets.push(entry);
    socket.on('framesent', ({ payload }) => {
      if (typeof payload === 'string')
        entry.sent.push(JSON.parse(payload) as Record<string, unknown>);
    });
  });
  return sockets;
}

const watches = (sent: Record<string, unknown>[]) =>
  sent.filter((frame) => frame.type === 'watch').map((frame) => frame.session_id);

async function waitUntil(check: () => boolean, advanceClock?: Reads): Promise<void> {
  for (let tries = 0; tries < 200 && !check(); tries += 1) {
    if (advanceClock) await advance(advanceClock, 1000);
    else await page.waitForTimeout(50);
  }
  expect(check()).toBe(true);
}

const hello = () => page.getByRole('heading', { name: 'Chào Minh An!' });

/** Signs in, opens My Day on a page clock the test moves, and returns the schedule reads. */
async function openMyDayOnPageClock(): Promise<Reads> {
  await plantSession();
  const reads = watchScheduleReads();
  await installPageClock();
  await page.goto(`${origin}/`);
  await advance(reads, 3000);
  await hello().waitFor();
  return reads;
}

/** Signs in and waits in the open class's waiting room, which watches that class. */
async function openWaitingRoom({ pageClock = false } = {}): Promise<Reads> {
  await plantSession();
  const reads = watchScheduleReads();
  if (pageClock) await installPageClock();
  await page.goto(`${origin}/lop/sub-toan-4a`);
  if (pageClock) await advance(reads, 3000);
  await page.locator('[data-waiting="waiting"]').waitFor();
  return reads;
}

describe('My Day', () => {
  it('shows today’s classes in order: ongoing, upcoming, then done', async () => {
    await openMyDayOnPageClock();
    const list = page.getByRole('list', { name: 'Lịch học hôm nay' });
    await list.waitFor();
    const titles = await list.getByRole('heading').allTextContents();
    expect(titles).toEqual([
      'Toán · 4A',
      'Tiếng Việt · 4A',
      'Làm núi lửa bằng giấm và muối nở · Câu lạc bộ STEM',
      'Tiếng Việt · 4A',
      'Vì sao cầu vồng có bảy màu? · Câu lạc bộ STEM',
    ]);
    const cards = list.getByRole('listitem');
    await expect.poll(() => cards.nth(0).textContent()).toContain('Đang học');
    expect(await cards.nth(0).getByRole('button', { name: 'Vào lớp' }).isEnabled()).toBe(true);
    expect(await cards.nth(1).textContent()).toContain('Sắp bắt đầu');
    expect(await cards.nth(2).textContent()).toContain('Do Kênh Học Vui tạo');
    expect(await cards.nth(3).getByRole('button', { name: 'Xem lại buổi học' }).count()).toBe(1);
    await expect.poll(() => cards.nth(3).getByLabel('Bạn được 3 sao').count()).toBe(1);
    expect(await cards.nth(4).textContent()).toContain('Không diễn ra');
    expect(
      await page.getByText(/^Hôm nay (thứ \S+|Chủ nhật), \d+\/\d+ — bạn có 5 buổi học\.$/).count(),
    ).toBe(1);
  });

  it('reads the schedule every 10 s while a class is open and every 60 s otherwise', async () => {
    const reads = await openMyDayOnPageClock();
    await untilNextRead(reads, 10_000);
    expect(await readsWithin(reads, 35_000)).toBe(3);

    // The teacher ends the class: the next fast read brings the news, then the pace slows down.
    await control('class-end', { sessionId: OPEN_CLASS });
    await untilNextRead(reads, 10_000);
    expect(await readsWithin(reads, 150_000)).toBe(2);

    await control('class-open', { sessionId: LATER_CLASS });
    expect(await untilNextRead(reads, 61_000)).toBeLessThanOrEqual(60_000);
    await advance(reads, 1000);
    expect(await readsWithin(reads, 35_000)).toBe(3);
  });
});

describe('a subject link to a class that is not open', () => {
  const NEXT_TOMORROW =
    /^Buổi tiếp theo: ngày mai \((Thứ \S+|Chủ nhật) \d+\/\d+\) lúc 10:00 — Tiếng Anh · 4A$/;
  it.each([
    {
      state: 'not yet open',
      slug: 'tieng-viet-4a',
      arrange: () => Promise.resolve(),
      // The opening time is the server's, shown on the school's clock.
      title: 'Tiếng Việt · 4A chưa tới giờ học — mở lúc {{opening}}',
      text: null,
    },
    {
      state: 'ended today',
      slug: 'toan-4a',
      arrange: () => control('class-end', { sessionId: OPEN_CLASS }),
      title: 'Buổi Toán · 4A hôm nay đã kết thúc',
      text: /^Buổi tiếp theo: (Thứ \S+|Chủ nhật) \d+\/\d+ lúc 09:00 — Toán · 4A$/,
    },
    {
      state: 'without a lesson today',
      slug: 'english-4a',
      arrange: () => Promise.resolve(),
      title: 'Hôm nay môn Tiếng Anh · 4A không có buổi học',
      text: NEXT_TOMORROW,
    },
  ])('$state: goes home and says so', async ({ slug, arrange, title, text }) => {
    await arrange();
    await plantSession();
    const shown = title.includes('{{opening}}')
      ? title.replace('{{opening}}', SCHOOL_CLOCK.format(await serverOpening(slug)))
      : title;
    await page.goto(`${origin}/l/${slug}`);
    const banner = page.getByRole('status').filter({ hasText: shown });
    await banner.waitFor();
    expect(new URL(page.url()).pathname).toBe('/');
    if (text) expect(await banner.locator('p').nth(1).textContent()).toMatch(text);
  });

  it('a locked room goes on to the device check, which explains it', async () => {
    await control('room-lock', { sessionId: OPEN_CLASS });
    await plantSession();
    await page.goto(`${origin}/l/toan-4a`);
    await page.waitForURL(`${origin}/lop/sub-toan-4a/kiem-tra`);
  });
});

describe('the entry button', () => {
  it('opens at the opening time, not at the next minute of the page', async () => {
    // The later Tiếng Việt class, opened by the server at the time it tells the student; the
    // server's own clock stays in the morning, so only the page can open the button.
    await plantSession();
    const opening = await serverOpening('tieng-viet-4a');
    const reads = watchScheduleReads();
    await page.clock.install({ time: opening - 91_500 });
    await page.clock.pauseAt(opening - 90_500);
    await page.goto(`${origin}/`);
    await advance(reads, 3000);
    const later = page.getByRole('list', { name: 'Lịch học hôm nay' }).getByRole('listitem').nth(1);
    await later.getByRole('button', { name: 'Còn 2 phút' }).waitFor();
    // The page's clock now stands half a second past the opening.
    await advance(reads, 88_000);
    expect(await later.getByRole('button', { name: 'Vào lớp' }).isEnabled()).toBe(true);
  });
});

describe('the control channel, watching the class from its waiting room', () => {
  it('sends the student to sign-in with the reason when the server revokes the session', async () => {
    const sockets = watchChannelFrames();
    // A page clock that runs as usual until the test moves it on at the end.
    await page.clock.install();
    await openWaitingRoom();
    await waitUntil(() => sockets.some(({ sent }) => watches(sent).includes(OPEN_CLASS)));

    await control('session-revoke', { school: 'demo', username: 'an.nguyen', reason: 'LOCKED' });
    await page.getByText('Tài khoản đang tạm khoá. Nhờ nhà trường hỗ trợ để mở lại.').waitFor();
    expect(new URL(page.url()).pathname).toBe('/dang-nhap');
    const stored = await page.evaluate(() => ({
      signedOut: localStorage.getItem('veltra.edu.signedOut'),
      token: localStorage.getItem('secret:session-token'),
    }));
    expect(stored.signedOut).toContain('LOCKED');
    expect(stored.token).toBeNull();
    // A revoked sign-in is not reconnected: a minute of page time holds every retry delay the
    // channel has (at most 8 s). The page's answer after that comes after any socket it opened.
    await page.clock.runFor(60_000);
    await page.evaluate(() => null);
    expect(sockets).toHaveLength(1);
  });

  it('drops a socket whose pongs stop coming, reconnects and watches the class again', async () => {
    const sockets = watchChannelFrames();
    const reads = await openWaitingRoom({ pageClock: true });
    await waitUntil(() => watches(sockets[0]?.sent ?? []).includes(OPEN_CLASS));

    await control('pongs-drop', { on: true });
    await waitUntil(() => sockets.length === 2, reads);
    await control('pongs-drop', { on: false });
    expect(sockets[0]?.sent.some((frame) => frame.type === 'ping')).toBe(true);
    expect(sockets[0]?.socket.isClosed()).toBe(true);
    await waitUntil(() => watches(sockets[1]?.sent ?? []).includes(OPEN_CLASS));
  });

  it('says bye when the page is hidden into the back/forward cache, and watches again on return', async () => {
    const sockets = watchChannelFrames();
    await openWaitingRoom();
    await waitUntil(() => watches(sockets[0]?.sent ?? []).includes(OPEN_CLASS));
    // The browser's own cache transitions cannot be driven from here; their events can.
    const transition = (name: string) =>
      page.evaluate((type) => {
        window.dispatchEvent(new PageTransitionEvent(type, { persisted: true }));
      }, name);
    await transition('pagehide');
    await waitUntil(() => sockets[0]?.socket.isClosed() === true);
    expect(sockets[0]?.sent.at(-1)).toEqual({ type: 'bye' });
    await transition('pageshow');
    await waitUntil(() => watches(sockets[1]?.sent ?? []).includes(OPEN_CLASS));
  });
});
