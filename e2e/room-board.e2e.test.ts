// The boards of the class in Debian's Chromium against the development server: the student draws
// on their own work and on the teacher's board with the mouse, while a test teacher draws on the
// class board with the app's own board sync in Node (signed in with a staff token).
import { fromBinary } from '@bufbuild/protobuf';
import type { Page } from 'playwright-core';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { MemoryQueue } from '../packages/classroom-kit/src/queue';
import { GetOpsResponseSchema } from '../packages/classroom-kit/src/board/generated/veltra/collab/v1/collab_pb';
import { BoardClient } from '../server/e2e/board-clients';
import { collabFetchers } from '../src/lib/board-sync';
import { OPEN_CLASS, startClassVisit, type ClassVisit } from './class-entry';
import { eventually } from './eventually';

let visit: ClassVisit;
let page: Page;
let teacher: BoardClient | null = null;
let classBoardId = '';

beforeEach(async () => {
  visit = await startClassVisit();
  page = visit.page;
  const opened = (await visit.control('board-open', { sessionId: OPEN_CLASS })) as { id: string };
  classBoardId = opened.id;
  // The class starts on the stage: the teacher shows the board later.
  await visit.control('board-visible', { sessionId: OPEN_CLASS, visible: false });
});
afterEach(async (context) => {
  if (context.task.result?.state === 'fail') {
    console.log('FAILED AT', page.url(), (await page.locator('body').innerText()).slice(0, 900));
  }
  teacher?.sync.stop();
  teacher = null;
  await visit?.close();
});

/** The class's teacher on the class board, with the app's sync in Node. */
async function teacherOnBoard(): Promise<BoardClient> {
  const { accountId, sessionToken } = (await visit.control('staff-token', {
    school: 'demo',
    username: 'co.lan',
  })) as { accountId: string; sessionToken: string };
  const who = { token: sessionToken, deviceKey: `staff-token:${accountId}`, uid: accountId };
  const client = new BoardClient('teacher', classBoardId, visit.server, who, new MemoryQueue());
  client.sync.start();
  await client.whenReady();
  teacher = client;
  return client;
}

/** The student's own work board, as the server gives it to them. */
async function workBoardId(): Promise<string> {
  const { json } = await visit.server.graphql(
    { query: `{ ensureWorkspace(sessionId: "${OPEN_CLASS}") { id } }` },
    { authorization: `Bearer ${visit.sessionToken}`, 'x-veltra-device': visit.deviceKey },
  );
  return (json as { data: { ensureWorkspace: { id: string } } }).data.ensureWorkspace.id;
}

/** Kinds of the object operations in a board's history, with their senders. */
async function history(boardId: string): Promise<{ kind: string; uid: string }[]> {
  const { fetchOps } = collabFetchers(boardId, {
    base: '',
    getToken: () => Promise.resolve(visit.sessionToken),
    getDeviceKey: () => Promise.resolve(visit.deviceKey),
    fetch: (url, init) => fetch(`${visit.server.base}/collab${url as string}`, init),
  });
  return fromBinary(GetOpsResponseSchema, await fetchOps(0, 500))
    .ops.map(({ op, uid }) => ({ kind: op?.kind.case ?? '', uid }))
    .filter(({ kind }) => kind === 'addObject' || kind === 'delete');
}

const shownView = () =>
  page.evaluate(
    () => document.querySelector('.board-view, .class-stage')?.getAttribute('data-view') ?? '',
  );

const surface = (kind: 'board' | 'workspace') =>
  page.locator(`.board-surface[data-board="${kind}"][data-load="loaded"]`);

/** Pixels of the shown board's committed layer darker than any background or ruling. */
function inkPixels(): Promise<number> {
  return page.evaluate(() => {
    const canvas = document.querySelector<HTMLCanvasElement>(
      '.board-surface canvas[data-layer="static"]',
    );
    const context = canvas?.getContext('2d');
    if (!canvas || !context) return -1;
    const { data } = context.getImageData(0, 0, canvas.width, canvas.height);
    let dark = 0;
    for (let i = 0; i < data.length; i += 4) {
      if ((data[i] ?? 255) < 80 && (data[i + 1] ?? 255) < 80 && (data[i + 2] ?? 255) < 80)
        dark += 1;
    }
    return dark;
  });
}

/** Presses the left button inside the shown board and drags across it; `release` lifts it. */
async function drag(release = true): Promise<void> {
  const box = await page.locator('.board-surface').boundingBox();
  if (!box) throw new Error('no board on screen');
  const x0 = box.x + box.width * 0.2;
  const y = box.y + box.height * 0.5;
  await page.mouse.move(x0, y);
  await page.mouse.down();
  for (let i = 1; i <= 20; i += 1) {
    await page.mouse.move(x0 + i * 15, y + Math.sin(i / 3) * 40);
  }
  if (release) await page.mouse.up();
}

describe('the boards in class', () => {
  it('own work: a mouse stroke is one AddObject; the shown board brings the teacher’s strokes', async () => {
    const studentId = await visit.enterClass();
    expect(await shownView()).toBe('stage');

    await visit.control('work-assign', {
      sessionId: OPEN_CLASS,
      accountId: studentId,
      title: 'Bài 1',
    });
    await page.getByText('Giáo viên vừa giao bài mới').waitFor();
    await surface('workspace').waitFor();
    expect(await shownView()).toBe('workspace');
    await page.getByText('Đã lưu', { exact: true }).waitFor();

    await drag();
    const work = await workBoardId();
    await eventually('the stroke in the work’s history', () => history(work), [
      { kind: 'addObject', uid: studentId },
    ]);

    const lan = await teacherOnBoard();
    await visit.control('board-visible', { sessionId: OPEN_CLASS, visible: true });
    await surface('board').waitFor();
    expect(await inkPixels()).toBe(0);
    lan.draw([100, 100, 800, 450, 1500, 800]);
    await eventually(
      'the teacher’s stroke on the student’s screen',
      async () => (await inkPixels()) > 50,
      true,
    );
    expect(await history(work)).toHaveLength(1);

    // The teacher hides the board: the student's work has a stroke, so it is where they land.
    await visit.control('board-visible', { sessionId: OPEN_CLASS, visible: false });
    await surface('workspace').waitFor();
    expect(await shownView()).toBe('workspace');
  });

  it('a student allowed to write draws on the class board once; a board shown mid-stroke waits for the pen', async () => {
    const studentId = await visit.enterClass();
    const lan = await teacherOnBoard();
    await visit.control('board-grant', { sessionId: OPEN_CLASS, accountId: studentId });
    await visit.control('board-visible', { sessionId: OPEN_CLASS, visible: true });
    await surface('board').waitFor();
    await page.getByRole('toolbar').first().waitFor();

    await drag();
    const fromStudent = () =>
      [...lan.pages.values()].flatMap((p) => [...p.objects.values()]).length;
    await eventually(
      'the student’s stroke at the teacher',
      () => Promise.resolve(fromStudent()),
      1,
    );
    expect(await history(classBoardId)).toEqual([{ kind: 'addObject', uid: studentId }]);

    // On the own work, the pen down: the teacher hides and shows the board again.
    await page.getByRole('tab', { name: 'Bài của bạn' }).click();
    await surface('workspace').waitFor();
    await drag(false);
    const boardTab = page.getByRole('tab', { name: 'Bảng của giáo viên' });
    await visit.control('board-visible', { sessionId: OPEN_CLASS, visible: false });
    await eventually('the board tab off', () => boardTab.isDisabled(), true);
    await visit.control('board-visible', { sessionId: OPEN_CLASS, visible: true });
    // The news is in (the tab is back), the view waits for the pen.
    await eventually('the board tab on', () => boardTab.isDisabled(), false);
    expect(await shownView()).toBe('workspace');
    await page.mouse.up();
    await surface('board').waitFor();
    const work = await workBoardId();
    await eventually('the stroke under the pen kept in the work', () => history(work), [
      { kind: 'addObject', uid: studentId },
    ]);
    expect(fromStudent()).toBe(1);
  });
});
