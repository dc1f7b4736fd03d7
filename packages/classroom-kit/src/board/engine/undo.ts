// Undo and redo of the viewer's own actions. The shared history is never rewound: each step is new
// operations computed against the page as it is now, skipping objects that are gone. Objects
// brought back get new ids (the server refuses an id it has seen), and a rename chain keeps later
// steps aimed at the object's current id.

import type { Op } from '../generated/veltra/collab/v1/op_pb';
import type { BObject, BProps, PageState } from '../model';
import { ops } from '../ops';

export const UNDO_MAX = 100;
export const RENAME_STEPS_MAX = 1_000;

export type UndoItem =
  | { kind: 'add'; obj: BObject }
  | { kind: 'del'; obj: BObject }
  | { kind: 'props'; id: string; before: BProps; after: BProps }
  | { kind: 'batch'; items: UndoItem[] };

export type UndoEntry = UndoItem & { pageId: string };

export interface UndoState {
  undo: UndoEntry[];
  redo: UndoEntry[];
  /** Old id → new id; shared by every version of the state. */
  renamed: Map<string, string>;
}

export function newUndo(): UndoState {
  return { undo: [], redo: [], renamed: new Map() };
}

export function push(state: UndoState, entry: UndoEntry): UndoState {
  return { ...state, undo: [...state.undo, entry].slice(-UNDO_MAX), redo: [] };
}

/** Keeps only the entries of one page (a student follows the teacher to another page). */
export function onlyPage(state: UndoState, pageId: string): UndoState {
  const keep = (e: UndoEntry) => e.pageId === pageId;
  return { ...state, undo: state.undo.filter(keep), redo: state.redo.filter(keep) };
}

export function dropPage(state: UndoState, pageId: string): UndoState {
  const keep = (e: UndoEntry) => e.pageId !== pageId;
  return { ...state, undo: state.undo.filter(keep), redo: state.redo.filter(keep) };
}

/** The id an object has now, following the rename chain (guarded against cycles). */
export function currentId(renamed: ReadonlyMap<string, string>, id: string): string {
  let at = id;
  for (let step = 0; step < RENAME_STEPS_MAX; step += 1) {
    const next = renamed.get(at);
    if (next === undefined) return at;
    at = next;
  }
  return at;
}

interface Work {
  pageId: string;
  /** Working copy of the page's objects, so items of one batch see each other's effects. */
  objects: Map<string, BObject>;
  renamed: Map<string, string>;
  fresh: () => string;
  out: Op[];
}

function readd(w: Work, obj: BObject): void {
  const id = w.fresh();
  w.renamed.set(currentId(w.renamed, obj.id), id);
  const copy: BObject = { ...obj, id, props: { ...obj.props } };
  w.objects.set(id, copy);
  w.out.push(ops.addObject(w.pageId, copy));
}

function remove(w: Work, id: string): void {
  const now = currentId(w.renamed, id);
  if (!w.objects.has(now)) return;
  w.objects.delete(now);
  w.out.push(ops.delete(w.pageId, now));
}

/** Deep equality of two property values (point lists, byte blocks, boxes, runs). */
function same(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (ArrayBuffer.isView(a) || Array.isArray(a)) {
    const x = a as ArrayLike<unknown>;
    const y = b as ArrayLike<unknown>;
    if (Array.isArray(a) !== Array.isArray(b) || x.length !== y.length) return false;
    for (let i = 0; i < x.length; i += 1) if (!same(x[i], y[i])) return false;
    return true;
  }
  const keys = (o: object) =>
    Object.entries(o)
      .filter(([, v]) => v !== undefined)
      .map(([k]) => k);
  const ka = keys(a);
  if (ka.length !== keys(b).length) return false;
  return ka.every((k) =>
    same((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k]),
  );
}

/**
 * Sets the object's properties back (or forth) only while it still carries what this action left
 * there: a change someone else made since is theirs, and stepping through our history never
 * rewinds it.
 */
function setProps(w: Work, id: string, from: BProps, to: BProps): void {
  const now = currentId(w.renamed, id);
  const o = w.objects.get(now);
  if (!o || !same(o.props, from)) return;
  w.objects.set(now, { ...o, props: to });
  w.out.push(ops.setProps(w.pageId, now, to));
}

function inverseOf(w: Work, item: UndoItem): void {
  switch (item.kind) {
    case 'add':
      remove(w, item.obj.id);
      break;
    case 'del':
      readd(w, item.obj);
      break;
    case 'props':
      setProps(w, item.id, item.after, item.before);
      break;
    case 'batch':
      for (const inner of [...item.items].reverse()) inverseOf(w, inner);
      break;
  }
}

function forwardOf(w: Work, item: UndoItem): void {
  switch (item.kind) {
    case 'add':
      readd(w, item.obj);
      break;
    case 'del':
      remove(w, item.obj.id);
      break;
    case 'props':
      setProps(w, item.id, item.before, item.after);
      break;
    case 'batch':
      for (const inner of item.items) forwardOf(w, inner);
      break;
  }
}

/** Drops an object added and then deleted within the same list (both operations). */
function withoutRoundTrips(list: Op[]): Op[] {
  const added = new Set<string>();
  const gone = new Set<string>();
  for (const op of list) {
    if (op.kind.case === 'addObject') added.add(op.kind.value.object?.id ?? '');
    if (op.kind.case === 'delete' && added.has(op.kind.value.id)) gone.add(op.kind.value.id);
  }
  return list.filter((op) => {
    if (op.kind.case === 'addObject') return !gone.has(op.kind.value.object?.id ?? '');
    if (op.kind.case === 'delete') return !gone.has(op.kind.value.id);
    return true;
  });
}

function run(
  entry: UndoEntry,
  page: PageState | null,
  renamed: Map<string, string>,
  fresh: () => string,
  step: (w: Work, item: UndoItem) => void,
): Op[] {
  if (!page) return [];
  const w: Work = { pageId: entry.pageId, objects: new Map(page.objects), renamed, fresh, out: [] };
  step(w, entry);
  return withoutRoundTrips(w.out);
}

export interface UndoStep {
  state: UndoState;
  ops: Op[];
  entry: UndoEntry | null;
}

/** Moves the top entry of one stack to the other, with the operations that carry it out. */
function move(
  state: UndoState,
  from: 'undo' | 'redo',
  pageOf: (pageId: string) => PageState | null,
  fresh: () => string,
): UndoStep {
  const to = from === 'undo' ? 'redo' : 'undo';
  const entry = state[from].at(-1);
  if (!entry) return { state, ops: [], entry: null };
  const stepOf = from === 'undo' ? inverseOf : forwardOf;
  const list = run(entry, pageOf(entry.pageId), state.renamed, fresh, stepOf);
  return {
    state: { ...state, [from]: state[from].slice(0, -1), [to]: [...state[to], entry] },
    ops: list,
    entry,
  };
}

/** The last action taken back: its inverse against the page as it is now. */
export function undo(
  state: UndoState,
  pageOf: (pageId: string) => PageState | null,
  fresh: () => string,
): UndoStep {
  return move(state, 'undo', pageOf, fresh);
}

/** The last undone action done again. */
export function redo(
  state: UndoState,
  pageOf: (pageId: string) => PageState | null,
  fresh: () => string,
): UndoStep {
  return move(state, 'redo', pageOf, fresh);
}
