// Operation builders. Each returns an Op without op id, client seq or base seq: the sync layer
// fills those in when it sends the operation.
import { create } from '@bufbuild/protobuf';
import type { Background } from './constants';
import { backgroundValue } from './constants';
import type { Op, PageBackground } from './generated/veltra/collab/v1/op_pb';
import {
  AddObjectSchema,
  AddPageSchema,
  ClearPageSchema,
  ClearScope,
  DeletePageSchema,
  DeleteSchema,
  OpSchema,
  PageLinkSchema,
  PageViewSchema,
  ReorderSchema,
  RestoreSchema,
  SetBoardVisibleSchema,
  SetCurrentPageSchema,
  SetPageBackgroundSchema,
  SetPropsSchema,
  SetViewLockSchema,
  SetViewSchema,
  TextLockSchema,
  TransformObjectsSchema,
} from './generated/veltra/collab/v1/op_pb';
import type { IntXf } from './intxf';
import type { BObject, BProps, PageView } from './model';
import { textWire, toProtoObject, toProtoProps } from './props';

type OpKind = Op['kind'];

/** The common constructor; board-level kinds use an empty page id. */
export function opOf(pageId: string, kind: OpKind): Op {
  return create(OpSchema, { pageId, kind });
}

function pageBackground(bg?: Background): PageBackground {
  return bg === undefined ? 0 : backgroundValue(bg);
}

/** `owner`: staff writing on behalf of a student, who then owns the object. */
function addObject(pageId: string, o: BObject, owner?: string): Op {
  const object = toProtoObject(o, owner ?? '');
  return opOf(pageId, { case: 'addObject', value: create(AddObjectSchema, { object }) });
}

/** Always the full props; a text box goes out with explicit style fields. */
function setProps(pageId: string, id: string, props: BProps): Op {
  const value = create(SetPropsSchema, { id, props: toProtoProps(textWire(props)) });
  return opOf(pageId, { case: 'setProps', value });
}

function deleteObject(pageId: string, id: string): Op {
  return opOf(pageId, { case: 'delete', value: create(DeleteSchema, { id }) });
}

function reorder(pageId: string, id: string, zKey: string): Op {
  return opOf(pageId, { case: 'reorder', value: create(ReorderSchema, { id, zKey }) });
}

function clearPage(pageId: string): Op {
  return opOf(pageId, { case: 'clearPage', value: create(ClearPageSchema, { pageId }) });
}

/** `objectIds` are the sender's prediction; the server replaces them with what it removed. */
function clearScoped(
  pageId: string,
  scope: ClearScope,
  authors: readonly string[],
  objectIds: readonly string[],
): Op {
  const value = create(ClearPageSchema, {
    pageId,
    scope,
    authors: [...authors],
    objectIds: [...objectIds],
  });
  return opOf(pageId, { case: 'clearPage', value });
}

function restore(pageId: string, clearSeq: bigint): Op {
  return opOf(pageId, { case: 'restore', value: create(RestoreSchema, { clearSeq }) });
}

function setPageBackground(pageId: string, bg: Background): Op {
  const value = create(SetPageBackgroundSchema, { background: pageBackground(bg) });
  return opOf(pageId, { case: 'setPageBackground', value });
}

function addPage(pageId: string, idx: number, bg?: Background): Op {
  const value = create(AddPageSchema, { pageId, idx, background: pageBackground(bg) });
  return opOf(pageId, { case: 'addPage', value });
}

function addLinkedPage(
  pageId: string,
  idx: number,
  link: { boardId: string; pageId: string },
  bg?: Background,
): Op {
  const value = create(AddPageSchema, {
    pageId,
    idx,
    background: pageBackground(bg),
    link: create(PageLinkSchema, { boardId: link.boardId, pageId: link.pageId }),
  });
  return opOf(pageId, { case: 'addPage', value });
}

function deletePage(pageId: string): Op {
  return opOf(pageId, { case: 'deletePage', value: create(DeletePageSchema, { pageId }) });
}

function setCurrentPage(pageId: string): Op {
  return opOf('', { case: 'setCurrentPage', value: create(SetCurrentPageSchema, { pageId }) });
}

function textLock(pageId: string, id: string, lock: boolean): Op {
  return opOf(pageId, { case: 'textLock', value: create(TextLockSchema, { id, lock }) });
}

function setBoardVisible(visible: boolean): Op {
  return opOf('', { case: 'setBoardVisible', value: create(SetBoardVisibleSchema, { visible }) });
}

function setViewLock(locked: boolean): Op {
  return opOf('', { case: 'setViewLock', value: create(SetViewLockSchema, { locked }) });
}

function setView(pageId: string, view: PageView | null, sentMs: number): Op {
  const value = create(SetViewSchema, {
    sentMs: BigInt(Math.max(0, Math.round(sentMs))),
    ...(view ? { view: create(PageViewSchema, { ...view }) } : {}),
  });
  return opOf(pageId, { case: 'setView', value });
}

function transformObjects(pageId: string, ids: readonly string[], t: IntXf): Op {
  const value = create(TransformObjectsSchema, {
    ids: [...ids],
    a: t.a,
    b: t.b,
    c: t.c,
    d: t.d,
    e: t.e,
    f: t.f,
    rotation: t.rot,
    scale: t.scale,
  });
  return opOf(pageId, { case: 'transformObjects', value });
}

export const ops = {
  addObject,
  setProps,
  delete: deleteObject,
  reorder,
  clearPage,
  clearScoped,
  restore,
  setPageBackground,
  addPage,
  addLinkedPage,
  deletePage,
  setCurrentPage,
  textLock,
  setBoardVisible,
  setViewLock,
  setView,
  transformObjects,
};

export { ClearScope };
