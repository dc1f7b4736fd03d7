// Into the demo's open class as the demo student, in Debian's Chromium with fake media devices,
// against the development server (its scripted stand-in for the media server, which cannot run
// here). The browser sits in a time zone far from the school's.
import type { Page } from 'playwright-core';
import { expect, inject } from 'vitest';

import { signInStudent, startDevServer, type DevServer } from '../server/e2e/devserver';
import { FAKE_MEDIA_ARGS, launchBrowser, type Browser } from './browser';

export const OPEN_CLASS = 'ses-toan-4a-open';
export const STUDENT_NAME = 'Nguyễn Minh An';
const DEVICE_KEY = 'e2e-room-device-0123456789abcdefghijklmnop';
const SCHOOL_UTC_OFFSET_MS = 7 * 3600000;

export interface Overview {
  classSessions: {
    id: string;
    inRoom: { accountId: string; fullName: string }[];
    lobby: { entryId: string; fullName: string }[];
  }[];
}

export interface ClassVisit {
  server: DevServer;
  browser: Browser;
  page: Page;
  origin: string;
  sessionToken: string;
  deviceKey: string;
  control: (action: string, body?: unknown) => Promise<unknown>;
  openClass: () => Promise<Overview['classSessions'][number]>;
  waitFor: <T>(read: () => Promise<T | undefined>) => Promise<T>;
  /** My Day → "Vào lớp" → the device check with a working microphone and camera → waiting. */
  waitInLobby: () => Promise<string>;
  /** Admitted through the control API and seated; the student's account id. */
  enterClass: () => Promise<string>;
  close: () => Promise<void>;
}

/** A fresh server at the school's morning, and the student signed in on a 1280×800 page. */
export async function startClassVisit(): Promise<ClassVisit> {
  const server = await startDevServer([
    '--dev-control',
    '--media-stand-in',
    '--ui',
    inject('uiDir'),
  ]);
  const control = async (action: string, body: unknown = {}): Promise<unknown> => {
    const { status, json } = await server.control(action, body);
    if (status !== 200) throw new Error(`${action}: ${status} ${JSON.stringify(json)}`);
    return json;
  };
  // Today's demo classes fall on the server's school day whatever the hour of the run.
  const now = Date.now();
  const schoolDate = new Date(now + SCHOOL_UTC_OFFSET_MS).toISOString().slice(0, 10);
  const morning = Date.parse(`${schoolDate}T09:00:00+07:00`);
  await control('clock-set', { offsetMs: morning - now });
  await control('reset');

  const browser = await launchBrowser({
    timezoneId: 'America/Los_Angeles',
    extraArgs: FAKE_MEDIA_ARGS,
  });
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  const { sessionToken } = await signInStudent(server, DEVICE_KEY);
  const store = (key: string, value: string) =>
    `localStorage.setItem(${JSON.stringify(key)}, ${JSON.stringify(value)});`;
  await page.addInitScript({
    content: store('secret:session-token', sessionToken) + store('secret:device-key', DEVICE_KEY),
  });
  const origin = new URL(server.base).origin;

  const openClass = async () => {
    const { classSessions } = (await control('overview')) as Overview;
    const open = classSessions.find((session) => session.id === OPEN_CLASS);
    if (!open) throw new Error('the open class is missing');
    return open;
  };
  const waitFor = async <T>(read: () => Promise<T | undefined>): Promise<T> => {
    for (let tries = 0; tries < 200; tries += 1) {
      const value = await read();
      if (value !== undefined) return value;
      await page.waitForTimeout(100);
    }
    throw new Error('never came');
  };
  const waitInLobby = async () => {
    await page.goto(`${origin}/`);
    await page.getByRole('button', { name: 'Vào lớp' }).first().click();
    await page.getByRole('heading', { name: 'Kiểm tra thiết bị', level: 1 }).waitFor();
    await page.getByText('Nghe rõ tiếng của bạn.').waitFor();
    await page.getByText('Thấy bạn rõ rồi!').waitFor();
    // The development server has no network probe yet: the row says so and never blocks entry.
    await page
      .getByText(/^(Mạng đủ tốt để học\.|Chưa đo được mạng — vẫn vào lớp được\.)$/)
      .waitFor();
    await page.locator('[data-check="ready"]').waitFor();
    await page.getByRole('button', { name: 'Vào phòng chờ' }).click();
    await page.locator('[data-waiting="waiting"]').waitFor();
    expect(new URL(page.url()).pathname).toBe('/lop/sub-toan-4a');
    return waitFor(async () => {
      const entry = (await openClass()).lobby.find((e) => e.fullName === STUDENT_NAME);
      return entry?.entryId;
    });
  };
  const enterClass = async () => {
    const entryId = await waitInLobby();
    await control('lobby-admit', { entryId });
    await page.locator('[data-class="in"]').waitFor();
    expect(new URL(page.url()).pathname).toBe('/lop/sub-toan-4a/trong-lop');
    const student = await waitFor(async () =>
      (await openClass()).inRoom.find((person) => person.fullName === STUDENT_NAME),
    );
    return student.accountId;
  };
  return {
    server,
    browser,
    page,
    origin,
    sessionToken,
    deviceKey: DEVICE_KEY,
    control,
    openClass,
    waitFor,
    waitInLobby,
    enterClass,
    close: async () => {
      await browser.close();
      await server.stop();
    },
  };
}
