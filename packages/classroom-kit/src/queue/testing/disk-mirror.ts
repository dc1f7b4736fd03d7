// A stand-in for the desktop host's operation mirror, which cannot run here: one record per
// board and operation, as the host keeps one file per operation in a folder per board.

import type { MirroredOp, QueueMirror } from '../mirror';

export class DiskMirror implements QueueMirror {
  readonly boards = new Map<string, Map<string, MirroredOp>>();

  private board(board: string): Map<string, MirroredOp> {
    const records = this.boards.get(board) ?? new Map<string, MirroredOp>();
    this.boards.set(board, records);
    return records;
  }

  put(board: string, op: string, bytes: Uint8Array, at: number): Promise<void> {
    this.board(board).set(op, { bytes, at });
    return Promise.resolve();
  }

  remove(board: string, op: string): Promise<void> {
    this.board(board).delete(op);
    return Promise.resolve();
  }

  clear(board: string): Promise<void> {
    this.boards.delete(board);
    return Promise.resolve();
  }

  load(board: string): Promise<MirroredOp[]> {
    return Promise.resolve([...this.board(board).values()]);
  }

  /** The op ids held for a board, sorted. */
  held(board: string): string[] {
    return [...this.board(board).keys()].sort();
  }
}
