// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { DeepLinkAction } from '../lib/links/deep-links';
import { fakeHost } from '../lib/shell/fake-host';
import { followDeepLink, listenDeepLinks } from './deep-links';
import { useJoinLink } from './join-link';
import { useLobby } from './lobby-store';
import { useClassroom } from './store';

const TOKEN = 'sDemoAnToan4aOpenNow0001';
const join: DeepLinkAction = { kind: 'join', token: TOKEN };
const subject: DeepLinkAction = {
  kind: 'subject',
  link: { schoolCode: 'hoa-mai', slug: 'toan-9a' },
};
const broken: DeepLinkAction = { kind: 'broken' };
const brokenFlash = {
  kind: 'info' as const,
  title: 'Không tìm thấy lớp của liên kết này — hỏi lại giáo viên',
};

function routes(pathname: string) {
  return { pathname: () => pathname, navigate: vi.fn(), brokenFlash: () => brokenFlash };
}

beforeEach(() => {
  useJoinLink.getState().clear();
  useLobby.setState({ linkSchool: null });
  useClassroom.setState({ flash: null });
  sessionStorage.clear();
});

describe('followDeepLink', () => {
  it.each<[string, DeepLinkAction, string, string | null]>([
    ['a join link opens the join screen', join, '/', '/j'],
    ['a subject link opens its resolver', subject, '/lop/abc/kiem-tra', '/l/toan-9a'],
    ['a broken link goes home with its banner', broken, '/bai-da-luu', '/'],
    ['in the waiting room or in class a link is ignored', join, '/lop/abc', null],
    ['a subject link too', subject, '/lop/abc/', null],
  ])('%s', (_what, action, at, to) => {
    const r = routes(at);
    followDeepLink(action, r);
    expect(r.navigate.mock.calls).toEqual(to ? [[to]] : []);
    const followed = to !== null;
    expect(useJoinLink.getState().link?.token ?? null).toBe(
      followed && action === join ? TOKEN : null,
    );
    expect(useLobby.getState().linkSchool).toBe(followed && action === subject ? 'hoa-mai' : null);
    expect(useClassroom.getState().flash).toEqual(
      followed && action === broken ? brokenFlash : null,
    );
  });
});

describe('listenDeepLinks', () => {
  it('does nothing outside the desktop host', () => {
    const r = routes('/');
    expect(() => listenDeepLinks(r, undefined)()).not.toThrow();
  });

  it('reads the launch links from the host and follows each later hand-over', async () => {
    const host = fakeHost();
    host.handlers.set('plugin:deep-link|get_current', () => [`veltra://j/${TOKEN}`]);
    const r = routes('/');
    listenDeepLinks(r, host);
    await vi.waitFor(() => expect(r.navigate).toHaveBeenCalledWith('/j'));
    host.emit('deep-link://new-url', ['veltra://hoa-mai/edu/l/toan-9a']);
    await vi.waitFor(() => expect(r.navigate).toHaveBeenCalledWith('/l/toan-9a'));
  });
});
