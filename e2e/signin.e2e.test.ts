// Signing in through the real screens in Chromium against the development server. The browser runs
// in a time zone far from the school's, so any time shown in the machine's own zone would differ.
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, inject, it } from 'vitest';

import { startDevServer, type DevServer } from '../server/e2e/devserver';
import { launchBrowser, type Browser } from './browser';

const MACHINE_TIME_ZONE = 'America/New_York';
const SCHOOL_TIME_ZONE = 'Asia/Ho_Chi_Minh';

const inSchool = (ms: number, options: Intl.DateTimeFormatOptions) =>
  new Intl.DateTimeFormat('en-GB', { timeZone: SCHOOL_TIME_ZONE, ...options }).format(ms);
const USER_CHOICE = 'Máy này đã bị đăng xuất vì tài khoản vừa đăng nhập ở máy khác';

let server: DevServer;
let origin = '';
const opened: Browser[] = [];

/** A machine of its own: a fresh profile, so its own device key and its own stored token. */
async function newMachine(): Promise<Page> {
  const browser = await launchBrowser({ timezoneId: MACHINE_TIME_ZONE });
  opened.push(browser);
  return browser.context.newPage();
}

const heading = (page: Page, name: string) => page.getByRole('heading', { name, exact: true });
/** My Day greets the student by name. */
const homeHeading = (page: Page) => page.getByRole('heading', { level: 1, name: /^Chào .+!$/ });

/** From a first start: the school code, then "Tiếp" once the school is confirmed. */
async function chooseSchool(page: Page, code: string): Promise<void> {
  await page.goto(`${origin}/`);
  await heading(page, 'Trường của bạn').waitFor();
  await page.getByLabel('Mã trường').fill(code);
  await page.getByText('Đúng trường của bạn? Bấm Tiếp.').waitFor();
  await page.getByRole('button', { name: 'Tiếp', exact: true }).click();
  await heading(page, 'Đăng nhập').waitFor();
}

async function signIn(page: Page, username: string, password: string): Promise<void> {
  await chooseSchool(page, 'demo');
  await page.getByLabel('Tên đăng nhập').fill(username);
  await page.getByLabel('Mật khẩu', { exact: true }).fill(password);
  await page.getByRole('button', { name: 'Đăng nhập', exact: true }).click();
}

beforeAll(async () => {
  server = await startDevServer(['--dev-control', '--ui', inject('uiDir')]);
  origin = new URL(server.base).origin;
});
afterEach(async () => {
  await Promise.all(opened.splice(0).map((browser) => browser.close()));
});
afterAll(async () => {
  await server?.stop();
});

describe('signing in', () => {
  it('signs the student in with the school code and lands on the home screen', async () => {
    const page = await newMachine();
    await signIn(page, 'an.nguyen', 'hocsinh123');
    await homeHeading(page).waitFor();
    expect(new URL(page.url()).pathname).toBe('/');

    // The next start remembers the school, never the user: it opens at the account step.
    await page.evaluate(() => localStorage.removeItem('secret:session-token'));
    await page.goto(`${origin}/dang-nhap`);
    await heading(page, 'Đăng nhập').waitFor();
    expect(await page.getByLabel('Tên đăng nhập').inputValue()).toBe('');
    await page.getByText('Không phải Trường Tiểu học Demo?').waitFor();
    await page.getByRole('button', { name: 'Đổi trường' }).click();
    await heading(page, 'Trường của bạn').waitFor();
    await page.getByRole('button', { name: 'Trường Tiểu học Demo' }).click();
    await heading(page, 'Đăng nhập').waitFor();
  });

  it('sends the code and user name trimmed and lower-cased, and the password as typed', async () => {
    const page = await newMachine();
    const sent = page.waitForRequest((request) =>
      (request.postData() ?? '').includes('ClassroomLogin'),
    );
    await chooseSchool(page, ' Demo ');
    await page.getByLabel('Tên đăng nhập').fill(' An.Nguyen ');
    await page.getByLabel('Mật khẩu', { exact: true }).fill(' Sai mật khẩu ');
    await page.getByRole('button', { name: 'Đăng nhập', exact: true }).click();
    const body = (await sent).postDataJSON() as { variables: { input: Record<string, unknown> } };
    expect(body.variables.input).toMatchObject({
      schoolCode: 'demo',
      username: 'an.nguyen',
      password: ' Sai mật khẩu ',
      surface: 'CLASSROOM',
      client: 'APP',
    });
    await page.getByText('Mã trường, tên đăng nhập hoặc mật khẩu chưa đúng.').waitFor();
  });

  it('refuses a wrong password with its alert and keeps what was typed', async () => {
    const page = await newMachine();
    await signIn(page, 'An.Nguyen ', 'sai-mat-khau');
    const alert = page.getByRole('alert');
    await alert.getByText('Mã trường, tên đăng nhập hoặc mật khẩu chưa đúng.').waitFor();
    expect(await alert.textContent()).toContain(
      'Nếu đã đổi mật khẩu, gõ mật khẩu bạn tự đặt. Chữ bạn đã gõ vẫn còn — bấm biểu tượng mắt để xem mật khẩu vừa gõ.',
    );
    const password = page.getByLabel('Mật khẩu', { exact: true });
    expect(await page.getByLabel('Tên đăng nhập').inputValue()).toBe('An.Nguyen ');
    expect(await password.inputValue()).toBe('sai-mat-khau');
    expect(await password.evaluate((input) => input === document.activeElement)).toBe(true);
    expect(new URL(page.url()).pathname).toBe('/dang-nhap');
  });

  it('remembers the school of a sign-in that ran before the code was looked up', async () => {
    const page = await newMachine();
    // The code is remembered from an earlier start; its lookup answers only much later.
    await page.addInitScript(() => localStorage.setItem('veltra.edu.schoolCode', 'demo'));
    await server.control('operation-fault', {
      operation: 'ClassroomSchoolByCode',
      delayMs: 30_000,
    });
    try {
      await page.goto(`${origin}/dang-nhap`);
      await heading(page, 'Đăng nhập').waitFor();
      await page.getByLabel('Tên đăng nhập').fill('an.nguyen');
      await page.getByLabel('Mật khẩu', { exact: true }).fill('hocsinh123');
      await page.getByRole('button', { name: 'Đăng nhập', exact: true }).click();
      await homeHeading(page).waitFor();
      const recent = await page.evaluate(() => localStorage.getItem('veltra.edu.recentSchools'));
      expect(JSON.parse(recent ?? '[]')).toMatchObject([
        { code: 'demo', name: 'Trường Tiểu học Demo' },
      ]);
    } finally {
      await server.control('faults-clear');
    }
  });

  it("shows the server's words for a locked account", async () => {
    const page = await newMachine();
    await signIn(page, 'cuong.le', 'hocsinh123');
    await page
      .getByRole('alert')
      .getByText('Tài khoản đang tạm khoá. Nhờ nhà trường hỗ trợ để mở lại.')
      .waitFor();
  });

  it('sets a first password and shows the saved note on the home screen', async () => {
    const page = await newMachine();
    await signIn(page, 'binh.tran', 'doimatkhau1');
    await heading(page, 'Chào Bình!').waitFor();
    expect(new URL(page.url()).pathname).toBe('/doi-mat-khau');

    const fresh = page.getByLabel('Mật khẩu mới', { exact: true });
    const save = page.getByRole('button', { name: 'Lưu mật khẩu và tiếp tục' });
    // The slip's own password is refused before anything is sent.
    await fresh.fill('doimatkhau1');
    await save.click();
    await page.getByText('Mật khẩu này giống mật khẩu trên phiếu — đặt mật khẩu khác.').waitFor();

    await fresh.fill('banhmi2024');
    await page.getByLabel('Nhập lại mật khẩu mới').fill('banhmi2024');
    await save.click();
    await homeHeading(page).waitFor();
    await page.getByText('Đã lưu mật khẩu mới — nhớ ghi vào sổ.').waitFor();
  });
});

describe('signing out on a shared computer', () => {
  it('revokes the session on the server, forgets the token and shows nothing of the student', async () => {
    // The demo school as seeded: no other machine of the student holds a place.
    await server.control('reset');
    const page = await newMachine();
    // The home screen's requests carry the headers the server knows this session by.
    const sessionRead = page.waitForRequest(
      (request) => request.url().endsWith('/edu/graphql') && 'authorization' in request.headers(),
    );
    await signIn(page, 'an.nguyen', 'hocsinh123');
    const headers = await (await sessionRead).allHeaders();
    await heading(page, 'Chào Minh An!').waitFor();
    const token = await page.evaluate(() => localStorage.getItem('secret:session-token'));
    expect(token).toBeTruthy();
    expect(headers.authorization).toBe(`Bearer ${token}`);

    // Which operations carried the session from the press on.
    const carried: string[] = [];
    page.on('request', (request) => {
      if (!request.url().endsWith('/edu/graphql')) return;
      const name = (request.postDataJSON() as { operationName?: string }).operationName ?? '';
      carried.push(`${name}${request.headers().authorization ? ' with token' : ''}`);
    });
    await page.getByRole('button', { name: 'Đăng xuất', exact: true }).click();
    await heading(page, 'Đăng nhập').waitFor();
    expect(await page.evaluate(() => localStorage.getItem('secret:session-token'))).toBeNull();
    // The server was told with the session; nothing after it is sent with the forgotten token.
    expect(carried[0]).toBe('ClassroomLogout with token');
    expect(carried.slice(1).filter((sent) => sent.endsWith('with token'))).toEqual([]);
    expect(await page.getByLabel('Tên đăng nhập').inputValue()).toBe('');
    expect(await page.getByText('Nguyễn Minh An').count()).toBe(0);

    const after = await server.graphql(
      { query: '{ me { id } signedOutReason }' },
      { authorization: `Bearer ${token}`, 'x-veltra-device': headers['x-veltra-device'] ?? '' },
    );
    expect(after.json).toEqual({ data: { me: null, signedOutReason: 'LOGOUT' } });

    // A reload on the same computer stays signed out.
    await page.reload();
    await heading(page, 'Đăng nhập').waitFor();
    expect(await page.getByText('Chào Minh An!').count()).toBe(0);
  });
});

describe('the answers to a first password', () => {
  const BINH = { school: 'demo', username: 'binh.tran' };
  const SLIP = 'doimatkhau1';
  const CHOSEN = 'banhmi2024';

  async function control(action: string, body: unknown = {}): Promise<void> {
    const { status, json } = await server.control(action, body);
    if (status !== 200) throw new Error(`${action}: ${status} ${JSON.stringify(json)}`);
  }

  /** Signs binh.tran in with the slip's password, up to the first-password screen. */
  async function toFirstPassword(page: Page): Promise<void> {
    await signIn(page, BINH.username, SLIP);
    await heading(page, 'Chào Bình!').waitFor();
  }

  async function savePassword(page: Page, password: string): Promise<void> {
    await page.getByLabel('Mật khẩu mới', { exact: true }).fill(password);
    await page.getByLabel('Nhập lại mật khẩu mới').fill(password);
    await page.getByRole('button', { name: 'Lưu mật khẩu và tiếp tục' }).click();
  }

  const focusedId = (page: Page) => page.evaluate(() => document.activeElement?.id ?? '');

  beforeEach(async () => {
    await control('clock-set', { offsetMs: 0 });
    await control('faults-clear');
    await control('reset');
  });
  afterAll(async () => {
    await control('clock-set', { offsetMs: 0 });
    await control('faults-clear');
  });

  it.each([
    {
      answer: 'OK',
      arrange: () => Promise.resolve(),
      shows: 'Đã lưu mật khẩu mới — nhớ ghi vào sổ.',
      path: '/',
      focus: null,
    },
    {
      answer: 'DEVICE_LIMIT_REACHED',
      // Another machine completed its own first password with a ticket of the same account.
      arrange: async () => {
        await control('school-device-limit', { school: 'demo', limit: 1 });
        const other = await newMachine();
        await toFirstPassword(other);
        await savePassword(other, 'banhmi2023');
        await homeHeading(other).waitFor();
      },
      shows: 'Tài khoản của bạn đang mở trên 1 máy khác',
      path: '/thiet-bi',
      focus: null,
    },
    {
      answer: 'INVALID_NEW_PASSWORD',
      // The school printed a new slip meanwhile, with the very password the student chose.
      arrange: () => control('password-reset', { ...BINH, password: CHOSEN }),
      shows: 'Mật khẩu này giống mật khẩu trên phiếu — đặt mật khẩu khác.',
      path: '/doi-mat-khau',
      focus: 'new-password',
    },
    {
      // The development server refuses the call the way a rate limit does.
      answer: 'RATE_LIMITED',
      arrange: () =>
        control('operation-fault', {
          operation: 'ClassroomCompleteFirstPassword',
          code: 'RATE_LIMITED',
          message: 'Bạn đã thử nhiều lần, chờ một chút.',
        }),
      shows: 'Bạn đã thử nhiều lần, chờ một chút.',
      path: '/doi-mat-khau',
      focus: 'new-password',
    },
    {
      answer: 'TICKET_EXPIRED',
      arrange: () => control('clock-set', { offsetMs: 6 * 60_000 }),
      shows: 'Đã hết 5 phút để đặt mật khẩu mới — đăng nhập lại bằng mật khẩu trên phiếu',
      path: '/doi-mat-khau',
      focus: null,
    },
  ])('$answer ends on $path', async ({ arrange, shows, path, focus }) => {
    const page = await newMachine();
    await toFirstPassword(page);
    await arrange();
    await savePassword(page, CHOSEN);
    await page.getByText(shows, { exact: true }).waitFor();
    expect(new URL(page.url()).pathname).toBe(path);
    if (focus) expect(await focusedId(page)).toBe(focus);
  });
});

describe('the school code', () => {
  it('says when no school has the code, and keeps "Tiếp" off', async () => {
    const page = await newMachine();
    await page.goto(`${origin}/dang-nhap`);
    await page.getByLabel('Mã trường').fill('khong-co-truong');
    await page.getByText('Không có trường nào mang mã này. Xem lại phiếu đăng nhập.').waitFor();
    expect(await page.getByRole('button', { name: 'Tiếp', exact: true }).isDisabled()).toBe(true);
  });

  it('is looked up once, 700 ms after the last keystroke', async () => {
    const page = await newMachine();
    const lookups: unknown[] = [];
    page.on('request', (request) => {
      const body = request.postData() ?? '';
      if (body.includes('ClassroomSchoolByCode')) lookups.push(request.postDataJSON());
    });
    await page.clock.install();
    await page.goto(`${origin}/dang-nhap`);
    await page.clock.runFor(5_000);
    // From here on the page's time moves only when the test moves it.
    await page.clock.pauseAt(Date.now() + 3_600_000);
    const field = page.getByLabel('Mã trường');
    await field.pressSequentially('de');
    await page.clock.runFor(600);
    await field.pressSequentially('mo');
    await page.clock.runFor(699);
    expect(lookups).toEqual([]);
    await page.clock.runFor(1);
    await page.getByText('Đúng trường của bạn? Bấm Tiếp.').waitFor();
    expect(lookups).toMatchObject([{ variables: { code: 'demo' } }]);
  });

  it('lets the user go on without network, and checks the code again once back online', async () => {
    const page = await newMachine();
    await page.goto(`${origin}/dang-nhap`);
    await heading(page, 'Trường của bạn').waitFor();
    await page.context().setOffline(true);
    await page.getByLabel('Mã trường').fill('demo');
    await page
      .getByText('Chưa kiểm được mã trường — kiểm tra mạng. Bạn vẫn bấm Tiếp được.')
      .waitFor();
    expect(await page.getByRole('button', { name: 'Tiếp', exact: true }).isEnabled()).toBe(true);
    await page.context().setOffline(false);
    await page.getByText('Đúng trường của bạn? Bấm Tiếp.').waitFor();
  });
});

describe('the device limit', () => {
  it('signs out the chosen machine, which then shows why, also after a reload', async () => {
    await server.control('reset');
    const limited = await server.control('school-device-limit', { school: 'demo', limit: 1 });
    expect(limited.status).toBe(200);

    const first = await newMachine();
    await signIn(first, 'an.nguyen', 'hocsinh123');
    await homeHeading(first).waitFor();

    const second = await newMachine();
    const answer = second.waitForResponse(
      (response) =>
        response.url().endsWith('/edu/graphql') &&
        (response.request().postData() ?? '').includes('ClassroomLogin'),
    );
    await signIn(second, 'an.nguyen', 'hocsinh123');
    await heading(second, 'Tài khoản của bạn đang mở trên 1 máy khác').waitFor();
    const body = (await (await answer).json()) as {
      data: { login: { deviceLimit: { others: { label: string; lastSeenAt: string }[] } } };
    };
    const [other] = body.data.login.deviceLimit.others;
    if (!other) throw new Error('the other machine is missing from the device list');
    // Dates read in the school's time zone, not the machine's; seconds ago, so today or yesterday.
    const seen = Date.parse(other.lastSeenAt);
    const time = inSchool(seen, { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' });
    const day =
      inSchool(seen, { dateStyle: 'short' }) === inSchool(Date.now(), { dateStyle: 'short' });
    const used = `Dùng lần cuối ${time} ${day ? 'hôm nay' : 'hôm qua'}`;
    await second.getByText(used).waitFor();

    await second.getByRole('button', { name: 'Đăng xuất máy đã chọn và tiếp tục' }).click();
    await second.getByText('Chọn một máy ở trên trước.').waitFor();
    await second.getByRole('radio', { name: other.label }).check();
    await second.getByRole('button', { name: 'Đăng xuất máy đã chọn và tiếp tục' }).click();
    await homeHeading(second).waitFor();

    await first.reload();
    await first.getByText(USER_CHOICE).waitFor();
    expect(new URL(first.url()).pathname).toBe('/dang-nhap');
    await first.reload();
    await heading(first, 'Đăng nhập').waitFor();
    await first.getByText(USER_CHOICE).waitFor();
  });
});
