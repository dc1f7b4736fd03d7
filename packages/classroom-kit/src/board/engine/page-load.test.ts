import { create, fromBinary, toBinary } from '@bufbuild/protobuf';
import { describe, expect, it } from 'vitest';

import {
  BoardOpSchema,
  GetOpsResponseSchema,
  PageSnapshotSchema,
} from '../generated/veltra/collab/v1/collab_pb';
import { ObjectType } from '../model';
import { ops } from '../ops';
import { HISTORY_PAGE, HistoryStalled, loadPageState, type PageSource } from './page-load';

/**
 * A page's history of `count` strokes, handed out `perRound` at a time; from `stallAt` on the
 * server keeps saying more follows but sends nothing.
 */
function source(count: number, perRound: number, stallAt = Infinity): PageSource {
  const history = Array.from({ length: count }, (_, i) =>
    create(BoardOpSchema, {
      seq: BigInt(i + 1),
      uid: `u${i % 3}`,
      op: ops.addObject('p1', {
        id: `s${i + 1}`,
        type: ObjectType.STROKE,
        groupId: '',
        zKey: `k${i}`,
        props: { points: [0, 0, 1, 1] },
      }),
    }),
  );
  return {
    loadSnapshot: () => Promise.resolve(create(PageSnapshotSchema, { pageId: 'p1', seq: 0n })),
    loadOps: (since, limit) => {
      expect(limit).toBe(HISTORY_PAGE);
      const round = since >= stallAt ? [] : history.slice(since, since + perRound);
      const answer = create(GetOpsResponseSchema, {
        ops: round,
        headSeq: BigInt(count),
        more: since + round.length < count,
      });
      // Through the wire form, as the app reads it.
      return Promise.resolve(
        fromBinary(GetOpsResponseSchema, toBinary(GetOpsResponseSchema, answer)),
      );
    },
  };
}

describe('loadPageState', () => {
  it('reads a long history to its head, however many rounds it takes', async () => {
    const { page, owners } = await loadPageState(source(130, 2), 'p1');
    expect(page.objects.size).toBe(130);
    expect(page.seq).toBe(130);
    expect(owners.get('s130')).toBe('u0');
  });

  it('reports a history that stops moving before its head instead of a partial page', async () => {
    await expect(loadPageState(source(40, 5, 20), 'p1')).rejects.toBeInstanceOf(HistoryStalled);
  });
});
