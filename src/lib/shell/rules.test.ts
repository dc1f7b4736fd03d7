import { describe, expect, it } from 'vitest';
import {
  base64UrlOf,
  browserDeviceLabel,
  CODE_RE,
  collabHttpOf,
  collabUrlOf,
  deviceInfoFromHost,
  isSafari,
  normalizeCode,
  parseLinkScope,
  readSignedOutNote,
  resolveAssetUrl,
  roomShellOf,
  schoolCodeFromHost,
  schoolWebAddressOf,
  serializeLinkScope,
  settingOr,
  socketProtocols,
  webDeviceInfo,
  windowTitleOf,
} from './rules';

const UA = {
  edgeWin:
    'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36 Edg/120.0.0.0',
  chromeWin:
    'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36',
  coccocWin:
    'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) coc_coc_browser/117.0.0 Chrome/111.0.0.0 Safari/537.36',
  operaMac:
    'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36 OPR/106.0.0.0',
  firefoxLinux: 'Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0',
  safariMac:
    'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.1 Safari/605.1.15',
  safariIphone:
    'Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.1 Mobile/15E148 Safari/604.1',
  chromeIos:
    'Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) CriOS/120.0.6099.119 Mobile/15E148 Safari/604.1',
  firefoxIos:
    'Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) FxiOS/121.0 Mobile/15E148 Safari/605.1.15',
  chromeAndroid:
    'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Mobile Safari/537.36',
  chromebook:
    'Mozilla/5.0 (X11; CrOS x86_64 14541.0.0) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36',
  ipadSafari:
    'Mozilla/5.0 (iPad; CPU OS 17_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.1 Mobile/15E148 Safari/604.1',
  webviewWin: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/120.0.0.0',
  unknown: 'curl/8.0',
};

describe('endpoints', () => {
  it.each([
    [
      'https://api.x.vn/orvane-conf-bff-school/ws?x=1',
      'https://api.x.vn/orvane-conf-bff-school/collab?x=1',
    ],
    ['wss://api.x.vn/orvane-conf-bff-school/ws', 'wss://api.x.vn/orvane-conf-bff-school/collab'],
    ['ws://127.0.0.1:58081/edu/ws', 'ws://127.0.0.1:58081/edu/collab'],
    ['wss://api.x.vn/edu/socket?x=/ws', 'wss://api.x.vn/edu/socket?x=/ws'],
    ['wss://api.x.vn/edu/news', 'wss://api.x.vn/edu/news'],
    ['wss://api.x.vn/ws/edu', 'wss://api.x.vn/ws/edu'],
  ])('board channel of %s is %s', (rt, collab) => {
    expect(collabUrlOf(rt)).toBe(collab);
  });

  it.each([
    [
      'https://api.x.vn/orvane-conf-bff-school/graphql',
      'https://api.x.vn/orvane-conf-bff-school/collab',
    ],
    ['http://127.0.0.1:58081/edu/graphql', 'http://127.0.0.1:58081/edu/collab'],
    ['https://api.x.vn/graphql/v2', 'https://api.x.vn/graphql/v2'],
  ])('board downloads of %s are at %s', (api, http) => {
    expect(collabHttpOf(api)).toBe(http);
  });

  it.each([
    [undefined, 'fallback'],
    ['', 'fallback'],
    ['https://api.x.vn/g/graphql', 'https://api.x.vn/g/graphql'],
  ])('setting %j reads as %s', (value, expected) => {
    expect(settingOr(value, 'fallback')).toBe(expected);
  });

  it.each([
    ['tok', 'veltra.rt.v1', ['bearer.tok', 'veltra.rt.v1']],
    [null, 'veltra.rt.v1', ['veltra.rt.v1']],
    ['', 'veltra.collab.v1', ['veltra.collab.v1']],
    ['tok', 'veltra.collab.v1', ['bearer.tok', 'veltra.collab.v1']],
  ])('token %j on %s gives %j', (token, protocol, expected) => {
    expect(socketProtocols(token, protocol)).toEqual(expected);
  });

  const api = 'https://api.x.vn/orvane-conf-bff-school/graphql';
  it.each([
    [null, api, null],
    ['', api, null],
    ['/files/logo.png', api, 'https://api.x.vn/files/logo.png'],
    ['https://cdn.x.vn/a.png', api, 'https://cdn.x.vn/a.png'],
    ['data:image/png;base64,AA', api, 'data:image/png;base64,AA'],
    ['/files/logo.png', '/edu/graphql', 'https://hoa-mai.x.vn/files/logo.png'],
    ['/files/logo.png', 'http://[bad/graphql', '/files/logo.png'],
  ])('asset %j against %s is %j', (path, graphql, expected) => {
    expect(resolveAssetUrl(path, graphql, 'https://hoa-mai.x.vn/student/home')).toBe(expected);
  });
});

describe('school codes', () => {
  it.each([
    ['hoa-mai', true],
    ['a', true],
    ['9a1', true],
    ['a'.repeat(63), true],
    ['a'.repeat(64), false],
    ['-x', false],
    ['x-', false],
    ['Hoa', false],
    ['hoa_mai', false],
    ['', false],
  ])('%j is a school code: %s', (code, ok) => {
    expect(CODE_RE.test(code)).toBe(ok);
  });

  it.each([
    ['  Hoa-Mai ', 'hoa-mai'],
    ['abc', 'abc'],
  ])('normalizes %j to %j', (raw, code) => {
    expect(normalizeCode(raw)).toBe(code);
  });

  it.each([
    ['hoa-mai.example.vn', 'hoa-mai'],
    ['HOA-MAI.Example.VN ', 'hoa-mai'],
    ['hoa-mai.localhost', 'hoa-mai'],
    ['example.vn', ''],
    ['localhost', ''],
    ['api.example.vn', ''],
    ['www.example.vn', ''],
    ['student.example.vn', ''],
    ['localhost.example.vn', ''],
    ['10.0.0.1', ''],
    ['-x.example.vn', ''],
    ['hoa_mai.example.vn', ''],
    ['[::1]', ''],
    ['', ''],
  ])('host %j gives %j', (host, code) => {
    expect(schoolCodeFromHost(host)).toBe(code);
  });

  it.each([
    ['', 'veltra.vn', 'hoa-mai.veltra.vn'],
    ['   ', 'veltra.vn', 'hoa-mai.veltra.vn'],
    ['https://{org}.lop.vn/', 'veltra.vn', 'hoa-mai.lop.vn'],
    ['http://lop.vn/{org}/{org}//', 'veltra.vn', 'lop.vn/hoa-mai/hoa-mai/'],
    [' lop.vn/{org} ', 'veltra.vn', 'lop.vn/hoa-mai'],
  ])('template %j with domain %s gives %s', (template, domain, address) => {
    expect(schoolWebAddressOf('hoa-mai', template, domain)).toBe(address);
  });
});

describe('browser recognition', () => {
  it.each([
    [UA.edgeWin, 0, 'Edge trên Windows'],
    [UA.chromeWin, 0, 'Chrome trên Windows'],
    [UA.coccocWin, 0, 'Cốc Cốc trên Windows'],
    [UA.operaMac, 0, 'Opera trên macOS'],
    [UA.firefoxLinux, 0, 'Firefox trên Linux'],
    [UA.safariMac, 0, 'Safari trên macOS'],
    [UA.safariMac, 5, 'Safari trên iPad'],
    [UA.ipadSafari, 0, 'Safari trên iPad'],
    [UA.safariIphone, 0, 'Safari trên iPhone'],
    [UA.chromeIos, 0, 'Chrome trên iPhone'],
    [UA.chromeAndroid, 0, 'Chrome trên Android'],
    [UA.chromebook, 0, 'Chrome trên Chromebook'],
    [UA.unknown, 0, 'Trình duyệt'],
    ['Mozilla/5.0 (Windows NT 10.0)', 0, 'Trình duyệt trên Windows'],
  ])('%s with %i touch points is %s', (ua, touch, label) => {
    expect(browserDeviceLabel(ua, touch)).toBe(label);
  });

  it.each([
    [UA.safariMac, true],
    [UA.safariIphone, true],
    [UA.ipadSafari, true],
    [UA.chromeWin, false],
    [UA.chromeIos, false],
    [UA.firefoxIos, false],
    [UA.edgeWin, false],
    [UA.firefoxLinux, false],
    [UA.unknown, false],
  ])('%s is Safari: %s', (ua, safari) => {
    expect(isSafari(ua)).toBe(safari);
  });

  it.each([
    [true, UA.webviewWin, 'windows'],
    [true, 'mozilla/5.0 (WINDOWS nt)', 'windows'],
    [true, UA.safariMac, 'macos'],
    [true, UA.firefoxLinux, 'macos'],
    [false, UA.safariMac, 'safari'],
    [false, UA.chromeWin, 'browser'],
  ])('in host %s, %s runs the room as %s', (inHost, ua, shell) => {
    expect(roomShellOf(inHost, ua)).toBe(shell);
  });

  it.each([
    [
      { platform: 'windows', name: 'PC-LAB-01' },
      { platform: 'WINDOWS', label: 'PC-LAB-01' },
    ],
    [
      { platform: 'macos', name: 'MacBook' },
      { platform: 'MACOS', label: 'MacBook' },
    ],
    [
      { platform: 'linux', name: 'box' },
      { platform: 'LINUX', label: 'box' },
    ],
    [
      { platform: 'windows', name: 'x'.repeat(80) },
      { platform: 'WINDOWS', label: 'x'.repeat(60) },
    ],
    [null, { platform: 'MACOS', label: '' }],
  ])('host device %j reads as %j', (raw, info) => {
    expect(deviceInfoFromHost(raw)).toEqual(info);
  });

  it.each([
    [false, 'Edge trên Windows'],
    [true, 'Edge trên Windows (chạy thử)'],
  ])('web device in a development build %s is %s', (dev, label) => {
    expect(webDeviceInfo(UA.edgeWin, 0, dev)).toEqual({ platform: 'WEB', label });
  });

  it.each([
    [undefined, 'Veltra Student'],
    ['', 'Veltra Student'],
    ['Toán · 9N', 'Veltra Student — Toán · 9N'],
  ])('title for class %j is %s', (name, title) => {
    expect(windowTitleOf(name)).toBe(title);
  });
});

describe('link scope', () => {
  it.each([
    [null, null],
    ['', null],
    ['not json', null],
    ['null', null],
    ['"text"', null],
    ['{"subjectId":"s1","lesson":"Toán"}', null],
    ['{"subjectId":"","sessionId":"c1","lesson":"Toán"}', null],
    ['{"subjectId":"s1","sessionId":7,"lesson":"Toán"}', null],
    [
      '{"subjectId":"s1","sessionId":"c1","lesson":5}',
      { subjectId: 's1', sessionId: 'c1', lesson: '' },
    ],
    ['{"subjectId":"s1","sessionId":"c1"}', { subjectId: 's1', sessionId: 'c1', lesson: '' }],
    [
      '{"subjectId":"s1","sessionId":"c1","lesson":"Toán · 9N","x":1}',
      { subjectId: 's1', sessionId: 'c1', lesson: 'Toán · 9N' },
    ],
  ])('stored %j reads as %j', (stored, scope) => {
    expect(parseLinkScope(stored)).toEqual(scope);
  });

  it.each([
    ['Toán · 9N', 'Toán · 9N'],
    ['ữ'.repeat(200), 'ữ'.repeat(120)],
    // Each written as six bytes ("\u0001"): the longest a character gets once written.
    ['\u0001'.repeat(200), '\u0001'.repeat(73)],
    ['"\\'.repeat(100), '"\\'.repeat(60)],
    // Never half a character: a pair cut in two would be written as an escape of its own.
    ['a' + '😀'.repeat(130), 'a' + '😀'.repeat(110)],
  ])('lesson %j is stored as %j and fits the credential store', (lesson, kept) => {
    const text = serializeLinkScope({
      subjectId: 'sub-toan-4a',
      sessionId: 'ses-toan-4a-open',
      lesson,
    });
    expect(parseLinkScope(text)).toEqual({
      subjectId: 'sub-toan-4a',
      sessionId: 'ses-toan-4a-open',
      lesson: kept,
    });
    expect(new TextEncoder().encode(text).length).toBeLessThanOrEqual(512);
  });
});

describe('signed-out note', () => {
  const t = 1_700_000_000_000;
  it.each([
    [null, t, { reason: null, keep: true }],
    [`USER_CHOICE|${t}`, t + 599_999, { reason: 'USER_CHOICE', keep: true }],
    [`USER_CHOICE|${t}`, t + 600_000, { reason: null, keep: false }],
    [`USER_CHOICE|${t}`, t, { reason: 'USER_CHOICE', keep: true }],
    ['USER_CHOICE', t, { reason: null, keep: false }],
    [`|${t}`, t, { reason: null, keep: false }],
    ['USER_CHOICE|', t, { reason: null, keep: false }],
    ['USER_CHOICE|soon', t, { reason: null, keep: false }],
  ])('%j read at %i gives %j', (stored, now, result) => {
    expect(readSignedOutNote(stored, now)).toEqual(result);
  });
});

describe('device key encoding', () => {
  it.each([
    [[0xfb, 0xff], '-_8'],
    [[0xfa], '-g'],
    [[0, 0, 0], 'AAAA'],
    [Array.from({ length: 32 }, () => 0xff), '_'.repeat(42) + '8'],
  ])('bytes %j encode as %s', (bytes, text) => {
    expect(base64UrlOf(Uint8Array.from(bytes))).toBe(text);
  });

  it('matches the platform base64url for any 32 bytes, always 43 characters', () => {
    for (let seed = 0; seed < 50; seed++) {
      const bytes = Uint8Array.from({ length: 32 }, (_, i) => (seed * 131 + i * 197) % 256);
      const text = base64UrlOf(bytes);
      expect(text).toBe(Buffer.from(bytes).toString('base64url'));
      expect(text).toHaveLength(43);
    }
  });
});
