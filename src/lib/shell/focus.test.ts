import { describe, expect, it } from 'vitest';
import { fakeHost } from './fake-host';
import { focusEventOf, hostFocusBridge, webFocusBridge, type FocusBridgeEvent } from './focus';

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('focus-lock events from the host', () => {
  it.each([
    [
      { type: 'lost', cause: 'SWITCHED_WINDOW', at: 1000 },
      { type: 'lost', cause: 'SWITCHED_WINDOW', at: new Date(1000) },
    ],
    [
      { type: 'returned', at: 2000 },
      { type: 'returned', at: new Date(2000) },
    ],
    [
      { type: 'screens', count: 2, at: 3000 },
      { type: 'screens', count: 2, at: new Date(3000) },
    ],
    [{ type: 'lost', at: 1000 }, null],
    [{ type: 'screens', at: 1000 }, null],
    [{ type: 'returned', at: '2000' }, null],
    [{ type: 'other', at: 1 }, null],
    [null, null],
  ])('%j → %j', (payload, event) => {
    expect(focusEventOf(payload)).toEqual(event);
  });

  it.each([
    [null, []],
    [
      ['FOCUS_LOCK', 'CAPTURE_BLOCK'],
      ['FOCUS_LOCK', 'CAPTURE_BLOCK'],
    ],
    [['FOCUS_LOCK', 3], ['FOCUS_LOCK']],
  ])('capabilities %j read as %j', async (answer, list) => {
    const host = fakeHost();
    host.handlers.set('plugin:focus-lock|capabilities', () => answer);
    expect(await hostFocusBridge(host).capabilities()).toEqual(list);
  });

  it('sends the plugin commands and hands over converted events until unsubscribed', async () => {
    const host = fakeHost();
    const bridge = hostFocusBridge(host);
    await bridge.lock();
    await bridge.setCaptureBlock(true);
    await bridge.unlock();
    expect(host.calls.map((c) => [c.command, c.args])).toEqual([
      ['plugin:focus-lock|lock', undefined],
      ['plugin:focus-lock|set_capture_block', { on: true }],
      ['plugin:focus-lock|unlock', undefined],
    ]);
    const seen: FocusBridgeEvent[] = [];
    const stop = bridge.subscribe((e) => seen.push(e));
    await flush();
    host.emit('focus-lock://changed', { type: 'returned', at: 5 });
    host.emit('focus-lock://changed', { junk: true });
    stop();
    host.emit('focus-lock://changed', { type: 'returned', at: 6 });
    expect(seen).toEqual([{ type: 'returned', at: new Date(5) }]);
  });

  it('lock failures reach the controller', async () => {
    const host = fakeHost();
    host.handlers.set('plugin:focus-lock|lock', () => {
      throw new Error('LOCK_FAILED');
    });
    await expect(hostFocusBridge(host).lock()).rejects.toThrow('LOCK_FAILED');
  });
});

/** A page whose full screen, visibility and focus the test controls. */
function fakePage(enabled = true) {
  const doc = new EventTarget() as EventTarget & Record<string, unknown>;
  const win = new EventTarget();
  const page = {
    full: false,
    visible: true,
    focused: true,
    refuse: false,
    requests: 0,
    exits: 0,
    doc: doc as unknown as Document,
    win: win as unknown as Window,
    set(change: Partial<{ full: boolean; visible: boolean; focused: boolean }>, event: string) {
      Object.assign(page, change);
      (event === 'blur' || event === 'focus' ? win : doc).dispatchEvent(new Event(event));
    },
  };
  Object.defineProperties(doc, {
    fullscreenEnabled: { get: () => enabled },
    fullscreenElement: { get: () => (page.full ? {} : null) },
    visibilityState: { get: () => (page.visible ? 'visible' : 'hidden') },
  });
  doc.hasFocus = () => page.focused;
  doc.exitFullscreen = () => {
    page.exits++;
    page.full = false;
    return Promise.resolve();
  };
  doc.documentElement = {
    requestFullscreen: () => {
      page.requests++;
      if (page.refuse) return Promise.reject(new TypeError('no user gesture'));
      page.full = true;
      return Promise.resolve();
    },
  };
  return page;
}

describe('browser focus bridge', () => {
  const at = new Date(42);

  it.each([
    [true, ['FOCUS_LOCK']],
    [false, []],
  ])('full screen possible %s → capabilities %j', async (enabled, caps) => {
    const page = fakePage(enabled);
    expect(await webFocusBridge(page.doc, page.win).capabilities()).toEqual(caps);
  });

  it.each([
    ['leaving full screen', { full: false }, 'fullscreenchange', 'LEFT_APP'],
    ['hiding the tab', { visible: false }, 'visibilitychange', 'LEFT_APP'],
    ['switching window', { focused: false }, 'blur', 'SWITCHED_WINDOW'],
  ])('%s reports lost once with %s, then returned', async (_, change, event, cause) => {
    const page = fakePage();
    const bridge = webFocusBridge(page.doc, page.win, () => at);
    const seen: FocusBridgeEvent[] = [];
    bridge.subscribe((e) => seen.push(e));
    await bridge.lock();
    page.set(change, event);
    page.set(change, event);
    page.set({ full: true, visible: true, focused: true }, 'focus');
    expect(seen).toEqual([
      { type: 'lost', cause, at },
      { type: 'returned', at },
    ]);
  });

  it('a refused full screen rejects the lock and reports nothing', async () => {
    const page = fakePage();
    page.refuse = true;
    const bridge = webFocusBridge(page.doc, page.win);
    const seen: FocusBridgeEvent[] = [];
    bridge.subscribe((e) => seen.push(e));
    await expect(bridge.lock()).rejects.toThrow();
    page.set({ focused: false }, 'blur');
    expect(seen).toEqual([]);
  });

  it('presses other than Escape re-request full screen while locked', async () => {
    const page = fakePage();
    const bridge = webFocusBridge(page.doc, page.win);
    await bridge.lock();
    page.set({ full: false }, 'fullscreenchange');
    page.refuse = true;
    const before = page.requests;
    page.win.dispatchEvent(Object.assign(new Event('keydown'), { key: 'Escape' }));
    expect(page.requests).toBe(before);
    page.win.dispatchEvent(Object.assign(new Event('keydown'), { key: 'a' }));
    page.win.dispatchEvent(new Event('pointerdown'));
    expect(page.requests).toBe(before + 2);
  });

  it('unlock stops reporting and leaves full screen', async () => {
    const page = fakePage();
    const bridge = webFocusBridge(page.doc, page.win);
    const seen: FocusBridgeEvent[] = [];
    bridge.subscribe((e) => seen.push(e));
    await bridge.lock();
    await bridge.unlock();
    expect(page.full).toBe(false);
    page.set({ focused: false }, 'blur');
    expect(seen).toEqual([]);
  });

  it.each([
    ['no lock followed', false, 1],
    ['a lock adopted it', true, 0],
  ])('early full screen is dropped only when %s', async (_, locked, exits) => {
    const page = fakePage();
    const bridge = webFocusBridge(page.doc, page.win);
    await bridge.enterFocusEarly();
    expect(page.full).toBe(true);
    if (locked) await bridge.lock();
    await bridge.dropEarlyFullscreen();
    expect(page.exits).toBe(exits);
    expect(page.requests).toBe(1);
  });
});
