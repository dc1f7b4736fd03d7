// Operation builders. Each returns an Op without op id, client seq or base seq: the sync layer
// fills those in when it sends the operation.
import { create } from '@bufbuild/protobuf';
import type { Background } from './constants';
import { backgroundValue } from './constants';
import type {
  Op,
  PageBackground,
  PlaybackState,
  SetStageSource,
} from './generated/veltra/collab/v1/op_pb';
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
  SetBoardOptionsSchema,
  SetBoardVisibleSchema,
  SetCurrentPageSchema,
  SetPageBackgroundSchema,
  SetPermissionSchema,
  SetPlaybackSchema,
  SetShowcaseSchema,
  SetStageFrameSchema,
  SetStageSourceSchema,
  StageFrameSchema,
  SetPropsSchema,
  SetViewLockSchema,
  SetViewSchema,
  TextLockSchema,
  TransformObjectsSchema,
} from './generated/veltra/collab/v1/op_pb';
import type { IntXf } from './intxf';
import type {
  BObject,
  BoardOptions,
  BProps,
  PageView,
  ShowcaseInfo,
  StageFrameInfo,
  StageRef,
} from './model';
import { textWire, toProtoObject, toProtoProps } from './props';

type OpKind = Op['kind'];
type StageSource = SetStageSource['source'];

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

/** A one-student change; the server applies it to the current set and ignores the full set. */
export interface WriterDelta {
  add?: readonly string[];
  remove?: readonly string[];
}

function setPermission(writers: readonly string[], auto: boolean, delta?: WriterDelta): Op {
  const value = create(SetPermissionSchema, {
    writers: [...writers],
    writersAuto: auto,
    add: [...(delta?.add ?? [])],
    remove: [...(delta?.remove ?? [])],
  });
  return opOf('', { case: 'setPermission', value });
}

/** Only the given options travel; the others stay as they are. */
function setBoardOptions(partial: Partial<BoardOptions>): Op {
  const { showAuthors, spotlightSound, readAloud, mathFamily } = partial;
  const value = create(SetBoardOptionsSchema, {
    showAuthors,
    spotlightSound,
    readAloud,
    // 0 (unspecified) returns formulas to the class's subject.
    mathFamily: mathFamily === null ? 0 : mathFamily,
  });
  return opOf('', { case: 'setBoardOptions', value });
}

function setStageSource(ref: StageRef): Op {
  const source: StageSource =
    ref.shareId !== undefined && ref.shareId !== ''
      ? { case: 'shareId', value: ref.shareId }
      : { case: 'boardId', value: ref.boardId };
  return opOf('', { case: 'setStageSource', value: create(SetStageSourceSchema, { source }) });
}

function setPlayback(boardId: string, state: PlaybackState, positionMs: number): Op {
  const value = create(SetPlaybackSchema, {
    boardId,
    state,
    positionMs: BigInt(Math.max(0, Math.round(positionMs))),
  });
  return opOf('', { case: 'setPlayback', value });
}

const FRAME_UNITS = 10_000;

/** Ten-thousandths of the frame, with the far edge kept inside it. */
function frameSpan(start: number, length: number): [number, number] {
  const from = Math.min(FRAME_UNITS, Math.max(0, Math.round(start * FRAME_UNITS)));
  const span = Math.min(FRAME_UNITS - from, Math.max(0, Math.round(length * FRAME_UNITS)));
  return [from, span];
}

function setStageFrame(frame: StageFrameInfo): Op {
  const [x, w] = frameSpan(frame.x, frame.w);
  const [y, h] = frameSpan(frame.y, frame.h);
  const value = create(SetStageFrameSchema, {
    frame: create(StageFrameSchema, { x, y, w, h, maximized: frame.max }),
  });
  return opOf('', { case: 'setStageFrame', value });
}

/** Shows one student's work to the class; null stops showing. */
function setShowcase(
  show: Pick<ShowcaseInfo, 'workspaceId' | 'pageId' | 'showName' | 'ownerLocked'> | null,
): Op {
  // The server fills in the owner; only what the teacher chose travels.
  const value = create(
    SetShowcaseSchema,
    show
      ? {
          workspaceId: show.workspaceId,
          pageId: show.pageId,
          showName: show.showName,
          ownerLocked: show.ownerLocked,
        }
      : undefined,
  );
  return opOf('', { case: 'setShowcase', value });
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
  setPermission,
  setBoardOptions,
  setStageSource,
  setPlayback,
  setStageFrame,
  setShowcase,
};

export { ClearScope };
