// The class board's connection for the in-class screen: opened from the first read that shows an
// open board, replaced when the board changes, refreshed while hidden, and stopped when the board
// closes or the student leaves.

import type { ApolloClient } from '@apollo/client';
import type { BoardInit } from '@veltra/classroom-kit/engine';
import type { BoardSync, SyncState } from '@veltra/classroom-kit/sync';
import { useEffect, useRef, useState } from 'react';

import { StudentSessionBoardDocument, type BoardFieldsFragment } from '../../generated/gql/graphql';
import { createBoardSync } from '../../lib/collab/board-open';
import { boardInitOf } from '../../lib/collab/board-init';
import { rememberBoardSession } from '../../lib/collab/pending-work';

export const EXPIRED_CLOSE = 4401;

export interface ClassBoard {
  sync: BoardSync;
  /** The board's first state; replaced only while the board is hidden. */
  initial: BoardInit;
}

export interface ClassBoardState {
  /** The board to show; null while it is closed or hidden. */
  active: ClassBoard | null;
  /** The connection even while hidden; null = no open board, undefined = not known yet. */
  classSync: BoardSync | null | undefined;
  /** How many times the teacher hid the board while its connection was alive. */
  hiddenSeq: number;
  /** Reads the board again now (a realtime notice named it). */
  reread: () => void;
}

export interface ClassBoardOptions {
  client: ApolloClient;
  sessionId: string;
  /** The safety poll's interval; 0 = no poll. */
  pollMs: number;
  /** The board's connection was refused for an expired sign-in. */
  onExpired: () => void;
  /** The connection says the board closed: the class may have ended. */
  onBoardClosed: () => void;
}

async function readSessionBoard(
  client: ApolloClient,
  sessionId: string,
): Promise<BoardFieldsFragment | null | undefined> {
  try {
    const { data } = await client.query({
      query: StudentSessionBoardDocument,
      variables: { id: sessionId },
      fetchPolicy: 'network-only',
    });
    return data?.classSession?.board ?? null;
  } catch {
    // Unknown: the running connection stays as it is.
    return undefined;
  }
}

interface Running {
  boardId: string;
  sync: BoardSync;
  initial: BoardInit;
  stopWatch: () => void;
}

/** Whether the board is on screen: not hidden, or hidden while a classmate's work is shown. */
export function boardShownOf(state: Pick<SyncState, 'hidden' | 'showcase'>): boolean {
  return !state.hidden || state.showcase !== null;
}

export function useClassBoard(options: ClassBoardOptions): ClassBoardState {
  const latest = useRef(options);
  latest.current = options;
  const running = useRef<Running | null>(null);
  const [classSync, setClassSync] = useState<BoardSync | null | undefined>(undefined);
  const [shown, setShown] = useState(false);
  const [initial, setInitial] = useState<BoardInit | null>(null);
  const [hiddenSeq, setHiddenSeq] = useState(0);
  const readRef = useRef<() => void>(() => undefined);

  useEffect(() => {
    let alive = true;
    const stop = () => {
      const now = running.current;
      if (!now) return;
      running.current = null;
      now.stopWatch();
      now.sync.stop();
    };
    const drop = () => {
      stop();
      setClassSync(null);
      setInitial(null);
      setShown(false);
    };
    const watch = (sync: BoardSync): (() => void) => {
      let wasHidden = sync.getState().hidden;
      let closedSeen = false;
      return sync.subscribe((state) => {
        if (state.hidden && !wasHidden) setHiddenSeq((n) => n + 1);
        wasHidden = state.hidden;
        setShown(boardShownOf(state));
        if (state.boardClosed && !closedSeen) {
          closedSeen = true;
          latest.current.onBoardClosed();
        }
        if (state.status === 'closed') {
          if (state.closed?.code === EXPIRED_CLOSE) latest.current.onExpired();
          else if (running.current?.sync === sync) drop();
        }
      });
    };
    const open = (board: BoardFieldsFragment) => {
      stop();
      const sync = createBoardSync(board);
      rememberBoardSession(board.id, latest.current.sessionId);
      const init = boardInitOf(board);
      running.current = { boardId: board.id, sync, initial: init, stopWatch: () => undefined };
      running.current.stopWatch = watch(sync);
      sync.start();
      setClassSync(sync);
      setInitial(init);
      setShown(board.visible !== false);
    };
    const read = async () => {
      const board = await readSessionBoard(latest.current.client, latest.current.sessionId);
      if (!alive || board === undefined) return;
      const key = board && !board.closedAt ? board.id : null;
      const now = running.current;
      if (key === null) {
        drop();
        return;
      }
      if (!now || now.boardId !== key) {
        if (board) open(board);
        return;
      }
      // Pages added while hidden must be there when the board shows again; a shown board keeps
      // its first state, as replacing it rebuilds the engine.
      if (now.sync.getState().hidden) {
        now.initial = boardInitOf(board as BoardFieldsFragment);
        setInitial(now.initial);
      }
    };
    readRef.current = () => void read();
    void read();
    return () => {
      alive = false;
      stop();
    };
  }, [options.sessionId]);

  useEffect(() => {
    if (options.pollMs <= 0) return;
    const timer = setInterval(() => readRef.current(), options.pollMs);
    return () => clearInterval(timer);
  }, [options.pollMs]);

  const sync = running.current?.sync;
  return {
    active: sync && shown && initial ? { sync, initial } : null,
    classSync,
    hiddenSeq,
    reread: () => readRef.current(),
  };
}
