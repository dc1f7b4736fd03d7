// The client's own edit applied to its page at once, with the way back should the server refuse
// it. The way back touches only the objects the edit touched, and only while they still hold what
// the edit left there: a change someone else made since is never rewound or removed.

import type { BObject, BProps, PageState } from '../model';
import type { Op } from '../generated/veltra/collab/v1/op_pb';
import { applyToPage, type PageChange } from '../apply';

/** Undoes one optimistic edit on its page; true when something changed. */
export type Revert = (page: PageState) => boolean;

export interface OwnEdit {
  change: PageChange;
  revert: Revert;
}

const NOTHING: Revert = () => false;

function revertAdd(added: BObject | undefined): Revert {
  if (!added) return NOTHING;
  return (page) => {
    if (page.objects.get(added.id) !== added) return false;
    page.objects.delete(added.id);
    return true;
  };
}

/** `before` of each object, restored where the object still carries what the edit gave it. */
function revertProps(page: PageState, before: Map<string, BProps>): Revert {
  const after = new Map<string, BProps>();
  for (const id of before.keys()) {
    const o = page.objects.get(id);
    if (o) after.set(id, o.props);
  }
  return (current) => {
    let changed = false;
    for (const [id, props] of before) {
      const o = current.objects.get(id);
      if (!o || o.props !== after.get(id)) continue;
      o.props = props;
      changed = true;
    }
    return changed;
  };
}

function revertDelete(removed: BObject | undefined): Revert {
  if (!removed) return NOTHING;
  return (page) => {
    if (page.objects.has(removed.id)) return false;
    page.objects.set(removed.id, removed);
    return true;
  };
}

function revertReorder(o: BObject | undefined): Revert {
  if (!o) return NOTHING;
  const before = o.zKey;
  return (page) => {
    const after = page.objects.get(o.id);
    if (after !== o || o.zKey === before) return false;
    o.zKey = before;
    return true;
  };
}

function propsOf(page: PageState, ids: readonly string[]): Map<string, BProps> {
  const before = new Map<string, BProps>();
  for (const id of ids) {
    const o = page.objects.get(id);
    if (o) before.set(id, o.props);
  }
  return before;
}

/**
 * Applies the viewer's own operation to the page and returns how to take it back. Kinds that only
 * staff send on a page (clears, backgrounds, views) have no way back here: the server's history
 * sets them right.
 */
export function applyOwn(page: PageState, op: Op, viewerId: string): OwnEdit {
  const kind = op.kind;
  switch (kind.case) {
    case 'addObject': {
      const change = applyToPage(page, op, viewerId);
      return { change, revert: revertAdd(page.objects.get(kind.value.object?.id ?? '')) };
    }
    case 'setProps': {
      const before = propsOf(page, [kind.value.id]);
      const change = applyToPage(page, op, viewerId);
      return { change, revert: revertProps(page, before) };
    }
    case 'transformObjects': {
      const before = propsOf(page, kind.value.ids);
      const change = applyToPage(page, op, viewerId);
      return { change, revert: revertProps(page, before) };
    }
    case 'delete': {
      const removed = page.objects.get(kind.value.id);
      const change = applyToPage(page, op, viewerId);
      return { change, revert: revertDelete(removed) };
    }
    case 'reorder': {
      const o = page.objects.get(kind.value.id);
      const change = applyToPage(page, op, viewerId);
      return { change, revert: revertReorder(o) };
    }
    default:
      return { change: applyToPage(page, op, viewerId), revert: NOTHING };
  }
}
