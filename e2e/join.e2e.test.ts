// Join links in the browser edition against the real development server, in a browser whose time
// zone is not the school's: every time on the join screen must still be the school's.
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, inject, it } from 'vitest';

import { startDevServer, type DevServer } from '../server/e2e/devserver';
import { launchBrowser, type Browser } from './browser';

const OPEN_NOW = 'sDemoAnToan4aOpenNow0001';
const LATER_TODAY = 'sDemoAnChinhTaLater00002';
const SCHOOL_CLOCK = new Intl.DateTimeFormat('en-GB', {
  timeZone: 'Asia/Ho_Chi_Minh',
  hour: '2-digit',
  minute: '2-digit',
  hourCycle: 'h23',
});
const SCHOOL_DAY = new Intl.DateTimeFormat('en-US', {
  timeZone: 'Asia/Ho_Chi_Minh',
  weekday: 'long',
  day: 'numeric',
  month: 'numeric',
});
const WEEKDAYS: Record<string, string> = {
  Sunday: 'Chủ nhật',
  Monday: 'Thứ Hai',
  Tuesday: 'Thứ Ba',
  Wednesday: 'Thứ Tư',
  Thursday: 'Thứ Năm',
  Friday: 'Thứ Sáu',
  Saturday: 'Thứ Bảy',
};
/** "Thứ Hai 14/12": the school's day of an instant, as the join screen names days. */
function schoolDay(instant: number): string {
  const parts = Object.fromEntries(
    SCHOOL_DAY.formatToParts(instant).map((part) => [part.type, part.value]),
  );
  return `${WEEKDAYS[parts.weekday ?? ''] ?? ''} ${parts.day}/${parts.month}`;
}
const PHONE_AGENT =
  'Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 ' +
  '(KHTML, like Gecko) Version/17.5 Mobile/15E148 Safari/604.1';

let server: DevServer;
let browser: Browser;
let page: Page;
let origin = '';

const heading = (text: string) => page.getByRole('heading', { name: text, level: 1 });
/** Either step of sign-in, whichever the remembered school leads to. */
const signInHeading = () =>
  page.getByRole('heading', { name: /^(Trường của bạn|Đăng nhập)$/, level: 1 });
const path = () => new URL(page.url()).pathname;

/** The ended note of the page's window, as the join-link store keeps it. */
async function storedEnded(): Promise<{ reason: string; at: string } | undefined> {
  const raw = await page.evaluate(() => sessionStorage.getItem('veltra.edu.joinLink'));
  return raw ? (JSON.parse(raw) as { ended?: { reason: string; at: string } }).ended : undefined;
}

async function openClassOf(subjectName: string): Promise<string> {
  const { json } = await server.control('overview');
  const { classSessions } = json as {
    classSessions: { id: string; subjectName: string; status: string }[];
  };
  const open = classSessions.find((s) => s.subjectName === subjectName && s.status === 'OPEN');
  if (!open) throw new Error(`no open class of ${subjectName}`);
  return open.id;
}

/**
 * A desktop browser hands the link to the installed app first; headless Chromium then holds the
 * tab's input behind its own "open the app?" prompt, which nobody can answer here. A phone browser
 * is not offered the app and redeems at once.
 */
async function asPhoneBrowser(): Promise<void> {
  const cdp = await browser.context.newCDPSession(page);
  await cdp.send('Emulation.setUserAgentOverride', { userAgent: PHONE_AGENT });
}

beforeAll(async () => {
  server = await startDevServer(['--ui', inject('uiDir'), '--dev-control']);
  origin = new URL(server.base).origin;
  browser = await launchBrowser({ timezoneId: 'America/New_York' });
});
afterAll(async () => {
  await browser?.close();
  await server?.stop();
});
beforeEach(async () => {
  page = await browser.context.newPage();
});
afterEach(async () => {
  await page.close();
  await browser.context.clearCookies();
});

describe('join by link', () => {
  it('redeems a link into the waiting room; the class ends and the ended view outlives a reload', async () => {
    await asPhoneBrowser();
    await page.goto(`${origin}/j/${OPEN_NOW}`);
    // Through the device check, which goes on by itself once, to a held waiting entry.
    await page.locator('[data-waiting="waiting"]').waitFor({ timeout: 20_000 });
    expect(path()).toBe('/lop/sub-toan-4a');
    const classId = await openClassOf('Toán');
    const { json } = await server.control('overview');
    const lobby = (
      json as { classSessions: { id: string; lobby: { fullName: string }[] }[] }
    ).classSessions.find((s) => s.id === classId)?.lobby;
    expect(lobby?.map((entry) => entry.fullName)).toEqual(['Nguyễn Minh An']);

    const endsFrom = Date.now();
    await server.control('class-end', { sessionId: classId });

    await heading('Toán · 4A').waitFor({ timeout: 20_000 });
    const endsBy = Date.now();
    expect(path()).toBe('/j');
    expect((await storedEnded())?.reason).toBe('SESSION_ENDED');
    // The end is told in the school's clock, at a minute between the teacher's press and the view.
    const endedAt = (time: string) =>
      `Giáo viên đã kết thúc buổi lúc ${time}. ` +
      'Bạn đã được đăng xuất khỏi máy này. Cảm ơn bạn đã tham gia!';
    const shown = await page.getByText('Giáo viên đã kết thúc buổi lúc').textContent();
    expect([endsFrom, endsBy].map((at) => endedAt(SCHOOL_CLOCK.format(at)))).toContain(shown);
    const endedText = shown ?? '';
    expect(await page.getByText('Hẹn gặp lại bạn').isVisible()).toBe(true);
    expect(await page.evaluate(() => localStorage.getItem('secret:session-token'))).toBeNull();

    // The server has nothing left to say once the token is gone: the window's record keeps the view.
    await page.reload();
    await page.getByText(endedText).waitFor();
    await page.goto(`${origin}/`);
    await page.getByText(endedText).waitFor();
    expect(path()).toBe('/j');

    await page.getByRole('button', { name: 'Về trang đăng nhập' }).click();
    await signInHeading().waitFor();
    await page.reload();
    await signInHeading().waitFor();
    expect(path()).toBe('/dang-nhap');
  });

  it.each([
    { ahead: 45, title: (time: string) => `Buổi học mở lúc ${time}`, text: 'Còn 45 phút.' },
    {
      ahead: 180,
      title: (time: string, day: string) => `Buổi học mở lúc ${time}, ${day}`,
      text: 'Mở lại liên kết này lúc đó nhé.',
    },
  ])(
    'a link that opens $ahead minutes ahead says when to come back',
    async ({ ahead, title, text }) => {
      const status = await server.graphql({
        query: 'query($t: String!) { joinLinkStatus(token: $t) { state validFrom } }',
        variables: { t: LATER_TODAY },
      });
      const { state, validFrom } = (
        status.json as { data: { joinLinkStatus: { state: string; validFrom: string } } }
      ).data.joinLinkStatus;
      expect(state).toBe('NOT_YET_VALID');
      const opens = Date.parse(validFrom);
      await page.clock.setFixedTime(opens - ahead * 60_000);

      await page.goto(`${origin}/j/${LATER_TODAY}`);

      await heading('Tiếng Việt · 4A').waitFor({ timeout: 20_000 });
      const day = schoolDay(opens);
      await page.getByText(title(SCHOOL_CLOCK.format(opens), day), { exact: true }).waitFor();
      await page.getByText(text).waitFor();
      expect(path()).toBe('/j');
    },
  );
});
