// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { openApp, type Answers } from '../app/testing/render-app';
import { useClassroom, type LimitDevice } from '../app/store';

// The first-password and device screens in the real app; the server's answers come from tables.

const nobody = { data: { me: null, signedOutReason: null } };
const demo = {
  data: {
    schoolByCode: { __typename: 'School', code: 'demo', name: 'Trường Demo', logoUrl: null },
  },
};

function loginResult(fields: Record<string, unknown>) {
  return {
    __typename: 'LoginResult',
    status: null,
    message: null,
    sessionToken: null,
    passwordChangeTicket: null,
    pendingAccount: null,
    viewer: null,
    deviceLimit: null,
    fieldErrors: null,
    ...fields,
  };
}

function device(id: string, label: string, lastSeenAt: string): LimitDevice {
  return { id, label, platform: 'WINDOWS', lastSeenAt, current: false };
}

const input = (label: string) => screen.getByLabelText<HTMLInputElement>(label);
const type = (label: string, value: string) =>
  fireEvent.change(input(label), { target: { value } });
const press = (name: string) =>
  act(async () => {
    fireEvent.click(screen.getByRole('button', { name }));
    await new Promise((resolve) => setTimeout(resolve, 0));
  });

beforeEach(() => {
  window.localStorage.clear();
  window.sessionStorage.clear();
  useClassroom.getState().reset();
  useClassroom.setState({ notice: null, schoolName: '', schoolLogo: null });
});
afterEach(cleanup);

describe('the sign-in screen', () => {
  it.each([
    ['USER_CHOICE', 'Máy này đã bị đăng xuất vì tài khoản vừa đăng nhập ở máy khác', 'info'],
    ['LOCKED', 'Tài khoản đang tạm khoá. Nhờ nhà trường hỗ trợ để mở lại.', 'warning'],
    ['EXPIRED', 'Đã hết thời gian đăng nhập — đăng nhập lại để vào lớp', 'info'],
  ])('tells why the machine was signed out (%s)', async (reason, text, tone) => {
    await openApp('/dang-nhap', { ClassroomMe: { data: { me: null, signedOutReason: reason } } });
    const notice = await screen.findByText(text);
    expect(notice.className).toContain(`signin-notice--${tone}`);
  });

  it('signing oneself out shows no banner', async () => {
    await openApp('/dang-nhap', { ClassroomMe: { data: { me: null, signedOutReason: 'LOGOUT' } } });
    await screen.findByRole('heading', { name: 'Trường của bạn' });
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('goes back to the code when the school turns out not to exist', async () => {
    window.localStorage.setItem('veltra.edu.schoolCode', 'truong-cu');
    await openApp('/dang-nhap', {
      ClassroomMe: nobody,
      ClassroomSchoolByCode: { data: { schoolByCode: null } },
    });
    await screen.findByRole('heading', { name: 'Đăng nhập' });
    // The lookup runs 700 ms after the screen opens.
    await screen.findByRole('heading', { name: 'Trường của bạn' }, { timeout: 5000 });
    screen.getByText('Không có trường nào mang mã này. Xem lại phiếu đăng nhập.');
    // The field takes the focus once the step has been drawn.
    await waitFor(() => expect(document.activeElement).toBe(input('Mã trường')));
  });
});

describe('the first password', () => {
  const pending = {
    ticket: 't1',
    fullName: 'Trần Thị Bình',
    kind: 'STUDENT',
    slipPassword: 'doimatkhau1',
    username: 'binh.tran',
  };
  const save = (answer: Answers[string]) =>
    openApp('/doi-mat-khau', { ClassroomCompleteFirstPassword: answer, ClassroomMe: nobody });

  beforeEach(() => {
    useClassroom.getState().setPending(pending);
    useClassroom.getState().setDraftUsername('binh.tran');
  });

  it('asks for the confirmation, and drops its error once the two fields match', async () => {
    await save(new Error('nothing is sent'));
    await screen.findByRole('heading', { name: 'Chào Bình!' });
    type('Mật khẩu mới', 'banhmi2024');
    await press('Lưu mật khẩu và tiếp tục');
    screen.getByText('Gõ lại mật khẩu mới vào ô này.');
    type('Nhập lại mật khẩu mới', 'banhmi2025');
    await press('Lưu mật khẩu và tiếp tục');
    screen.getByText('Hai ô chưa giống nhau. Bấm biểu tượng mắt để xem lại chữ bạn đã gõ.');
    type('Nhập lại mật khẩu mới', 'banhmi2024');
    expect(screen.queryByText(/Hai ô chưa giống nhau/)).toBeNull();
  });

  it.each([
    [
      'the server refuses the password: its words under the field',
      loginResult({
        status: 'INVALID_NEW_PASSWORD',
        message: 'Mật khẩu chưa hợp lệ',
        fieldErrors: [
          {
            __typename: 'FieldError',
            field: 'newPassword',
            code: 'X',
            message: 'Cần có cả chữ và số.',
          },
        ],
      }),
      'Cần có cả chữ và số.',
    ],
    [
      'too many tries without words',
      loginResult({ status: 'RATE_LIMITED' }),
      'Đã thử quá nhiều lần. Chờ ít phút rồi thử lại.',
    ],
    [
      'no network',
      new TypeError('Failed to fetch'),
      'Chưa lưu được mật khẩu — kiểm tra mạng rồi bấm “Lưu mật khẩu và tiếp tục”.',
    ],
  ])('%s', async (_, answer, text) => {
    await save(
      answer instanceof Error ? answer : { data: { completeFirstPasswordChange: answer } },
    );
    type('Mật khẩu mới', 'banhmi2024');
    type('Nhập lại mật khẩu mới', 'banhmi2024');
    await press('Lưu mật khẩu và tiếp tục');
    await screen.findByText(text);
    expect(input('Mật khẩu mới').value).toBe('banhmi2024');
    // Told under the field, the field takes the focus once it can again.
    if (!(answer instanceof Error)) {
      await waitFor(() => expect(document.activeElement).toBe(input('Mật khẩu mới')));
    }
  });

  it('a device limit moves on to the device choice, whose guard keeps it there', async () => {
    const router = await save({
      data: {
        completeFirstPasswordChange: loginResult({
          status: 'DEVICE_LIMIT_REACHED',
          deviceLimit: {
            __typename: 'DeviceLimit',
            ticket: 't2',
            maxDevices: 1,
            current: {
              __typename: 'Device',
              ...device('me', 'Chrome trên Linux', '2026-12-14T01:00:00Z'),
            },
            others: [
              { __typename: 'Device', ...device('d1', 'Máy ở nhà', '2026-12-13T03:05:00Z') },
            ],
          },
        }),
      },
    });
    type('Mật khẩu mới', 'banhmi2024');
    type('Nhập lại mật khẩu mới', 'banhmi2024');
    await press('Lưu mật khẩu và tiếp tục');
    await screen.findByRole('heading', { name: 'Tài khoản của bạn đang mở trên 1 máy khác' });
    expect(router.state.location.pathname).toBe('/thiet-bi');
    expect(useClassroom.getState().pending).toBeNull();
  });

  it('an expired ticket offers sign-in again, with the user name still there', async () => {
    window.localStorage.setItem('veltra.edu.schoolCode', 'demo');
    const router = await openApp('/doi-mat-khau', {
      ClassroomCompleteFirstPassword: {
        data: { completeFirstPasswordChange: loginResult({ status: 'TICKET_EXPIRED' }) },
      },
      ClassroomMe: nobody,
      ClassroomSchoolByCode: demo,
    });
    type('Mật khẩu mới', 'banhmi2024');
    type('Nhập lại mật khẩu mới', 'banhmi2024');
    await press('Lưu mật khẩu và tiếp tục');
    await screen.findByText(
      'Đã hết 5 phút để đặt mật khẩu mới — đăng nhập lại bằng mật khẩu trên phiếu',
    );
    await press('Về trang đăng nhập');
    await screen.findByRole('heading', { name: 'Đăng nhập' });
    expect(router.state.location.pathname).toBe('/dang-nhap');
    expect(input('Tên đăng nhập').value).toBe('binh.tran');
    expect(input('Mật khẩu').value).toBe('');
    expect(useClassroom.getState().pending).toBeNull();
  });

  it('greets a teacher by the given name and checks the name rule', async () => {
    useClassroom
      .getState()
      .setPending({ ...pending, fullName: 'Trần Thị Mai (Sao Mai)', kind: 'TEACHER' });
    await save(new Error('nothing is sent'));
    await screen.findByRole('heading', { name: 'Chào Mai!' });
    type('Mật khẩu mới', 'Maihoa12345');
    await press('Lưu mật khẩu và tiếp tục');
    screen.getByText('Mật khẩu đang chứa họ “Trần” hoặc tên “Mai” — đổi phần đó rồi bấm Lưu lại.');
  });

  it('without a ticket, goes to sign-in', async () => {
    useClassroom.getState().setPending(null);
    const router = await save(new Error('nothing is sent'));
    await screen.findByRole('heading', { name: 'Trường của bạn' });
    expect(router.state.location.pathname).toBe('/dang-nhap');
  });
});

describe('the device choice', () => {
  const limit = {
    ticket: 't1',
    maxDevices: 1,
    current: device('me', 'Chrome trên Linux', '2026-12-14T01:00:00Z'),
    others: [device('0193a1b2-0000-7000-8000-000000000001', 'Máy ở nhà', '2026-12-13T03:05:00Z')],
  };
  const resolve = (answer: Record<string, unknown>) =>
    openApp('/thiet-bi', {
      ClassroomResolveDeviceLimit: { data: { resolveDeviceLimit: loginResult(answer) } },
      ClassroomMe: nobody,
    });

  beforeEach(() => useClassroom.getState().setDeviceLimit(limit));

  it('asks for a choice before signing anything out', async () => {
    await resolve({ status: 'OK', sessionToken: 'never' });
    await screen.findByRole('heading', { name: 'Tài khoản của bạn đang mở trên 1 máy khác' });
    await press('Đăng xuất máy đã chọn và tiếp tục');
    screen.getByText('Chọn một máy ở trên trước.');
    expect(document.activeElement).toBe(screen.getByRole('radio', { name: /Máy ở nhà/ }));
  });

  it('a list that changed meanwhile replaces the choices, numbered by id', async () => {
    const first = '0193a1b2-0000-7000-8000-000000000001';
    const second = '0193a1b3-0000-7000-8000-000000000002';
    await resolve({
      status: 'DEVICE_LIMIT_REACHED',
      deviceLimit: {
        __typename: 'DeviceLimit',
        ...limit,
        ticket: 't2',
        // The server lists the most recently used first.
        others: [
          {
            __typename: 'Device',
            ...device(second, 'Chrome trên Windows', '2026-12-13T03:05:00Z'),
          },
          { __typename: 'Device', ...device(first, 'Chrome trên Windows', '2026-12-13T03:05:00Z') },
        ],
        current: { __typename: 'Device', ...limit.current },
      },
    });
    fireEvent.click(await screen.findByRole('radio', { name: /Máy ở nhà/ }));
    await press('Đăng xuất máy đã chọn và tiếp tục');
    await screen.findByText('Danh sách máy vừa thay đổi — chọn lại một máy.');
    screen.getByRole('heading', { name: 'Tài khoản của bạn đang mở trên 2 máy khác' });
    const titles = screen.getAllByRole('radio', { name: /Chrome trên Windows/ });
    expect(titles.map((radio) => radio.closest('label')?.querySelector('p')?.textContent)).toEqual([
      'Chrome trên Windows · máy 2',
      'Chrome trên Windows · máy 1',
    ]);
    expect(titles.some((radio) => (radio as HTMLInputElement).checked)).toBe(false);
    expect(useClassroom.getState().deviceLimit?.ticket).toBe('t2');
  });

  it('an expired ticket goes back to sign-in with its notice', async () => {
    const router = await resolve({ status: 'TICKET_EXPIRED' });
    fireEvent.click(await screen.findByRole('radio', { name: /Máy ở nhà/ }));
    await press('Đăng xuất máy đã chọn và tiếp tục');
    await screen.findByText('Đã hết 5 phút để chọn máy đăng xuất — đăng nhập lại để chọn lại.');
    expect(router.state.location.pathname).toBe('/dang-nhap');
    expect(useClassroom.getState().deviceLimit).toBeNull();
  });

  it('anything else keeps the choice and says so', async () => {
    await resolve({ status: 'INVALID_CREDENTIALS' });
    const choice = await screen.findByRole('radio', { name: /Máy ở nhà/ });
    fireEvent.click(choice);
    await press('Đăng xuất máy đã chọn và tiếp tục');
    await screen.findByText('Chưa đăng xuất được máy đó. Kiểm tra mạng rồi thử lại.');
    expect((choice as HTMLInputElement).checked).toBe(true);
  });
});

describe('a yes without a session token', () => {
  const SERVER_TROUBLE =
    'Hệ thống đang gặp sự cố. Thử lại sau ít phút; nếu vẫn lỗi, báo bộ phận hỗ trợ của trường.';
  const okWithoutToken = loginResult({ status: 'OK' });
  const limit = {
    ticket: 't1',
    maxDevices: 1,
    current: device('me', 'Chrome trên Linux', '2026-12-14T01:00:00Z'),
    others: [device('0193a1b2-0000-7000-8000-000000000001', 'Máy ở nhà', '2026-12-13T03:05:00Z')],
  };

  it.each<{
    screenName: string;
    path: string;
    alert: string;
    answers: Answers;
    fill: () => Promise<void>;
  }>([
    {
      screenName: 'sign-in',
      path: '/dang-nhap',
      alert: SERVER_TROUBLE,
      answers: { ClassroomLogin: { data: { login: okWithoutToken } } },
      fill: async () => {
        type('Tên đăng nhập', 'an.nguyen');
        type('Mật khẩu', 'hocsinh123');
        await press('Đăng nhập');
      },
    },
    {
      screenName: 'first password',
      path: '/doi-mat-khau',
      alert: SERVER_TROUBLE,
      answers: {
        ClassroomCompleteFirstPassword: { data: { completeFirstPasswordChange: okWithoutToken } },
      },
      fill: async () => {
        type('Mật khẩu mới', 'banhmi2024');
        type('Nhập lại mật khẩu mới', 'banhmi2024');
        await press('Lưu mật khẩu và tiếp tục');
      },
    },
    {
      screenName: 'device choice',
      path: '/thiet-bi',
      alert: 'Chưa đăng xuất được máy đó. Kiểm tra mạng rồi thử lại.',
      answers: { ClassroomResolveDeviceLimit: { data: { resolveDeviceLimit: okWithoutToken } } },
      fill: async () => {
        fireEvent.click(await screen.findByRole('radio', { name: /Máy ở nhà/ }));
        await press('Đăng xuất máy đã chọn và tiếp tục');
      },
    },
  ])('is a server failure on the $screenName screen', async ({ path, alert, answers, fill }) => {
    window.localStorage.setItem('veltra.edu.schoolCode', 'demo');
    window.localStorage.setItem('secret:session-token', 'earlier');
    useClassroom.getState().setPending({
      ticket: 't1',
      fullName: 'Trần Thị Bình',
      kind: 'STUDENT',
      slipPassword: 'doimatkhau1',
      username: 'binh.tran',
    });
    useClassroom.getState().setDeviceLimit(limit);
    const router = await openApp(path, {
      ClassroomMe: nobody,
      ClassroomSchoolByCode: demo,
      ...answers,
    });
    await fill();
    await screen.findByText(alert);
    expect(router.state.location.pathname).toBe(path);
    expect(window.localStorage.getItem('secret:session-token')).toBe('earlier');
  });
});
