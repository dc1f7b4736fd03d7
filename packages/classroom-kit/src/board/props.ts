// Conversions between the memory form and the wire messages, with the presence rules the
// server's merge depends on.
import { create } from '@bufbuild/protobuf';
import { FONT_SIZE_LIMIT, WIRE_SCALE } from './constants';
import type { BoardObject, ObjectProps, TextRun } from './generated/veltra/collab/v1/op_pb';
import {
  BoardObjectSchema,
  BoxSchema,
  ObjectPropsSchema,
  TextRunSchema,
  TextRunsSchema,
} from './generated/veltra/collab/v1/op_pb';
import type { BObject, BProps, BRun } from './model';
import { clampCoord, decodePoints, encodePoints, roundHalfUp, toWireCoord } from './points';
import { runsMatch } from './runs';

const UINT32_MAX = 0xffff_ffff;
const INT32_MAX = 0x7fff_ffff;

function clamp(v: number, lo: number, hi: number): number {
  return Math.min(hi, Math.max(lo, v));
}

function fontFromWire(v: number): number {
  return Math.min(v, FONT_SIZE_LIMIT);
}

function fontToWire(v: number): number {
  return clamp(roundHalfUp(v), 0, FONT_SIZE_LIMIT) + 0;
}

function runsFromWire(items: readonly TextRun[]): BRun[] | undefined {
  if (items.length < 2 && !items.some((r) => r.math !== '')) return undefined;
  return items.map((r) => {
    // Run font sizes are sent as at least 1 and read that way too, so a page loaded from a
    // snapshot equals the page that applied the operation.
    const run: BRun = {
      text: r.text,
      color: r.color,
      fontSize: Math.max(1, fontFromWire(r.fontSize)),
      bold: r.bold,
      italic: r.italic,
    };
    if (r.math !== '') run.math = r.math;
    return run;
  });
}

export function fromProtoProps(wire: ObjectProps | undefined): BProps {
  if (!wire) return { points: [] };
  const p: BProps = { points: decodePoints(wire.points) };
  if (wire.color !== undefined && wire.color !== '') p.color = wire.color;
  // Widths are sent as at least 1 and read the same way.
  if (wire.size !== undefined) p.size = Math.max(1, wire.size);
  if (wire.box) {
    const b = wire.box;
    p.box = {
      x: clampCoord(b.x) / WIRE_SCALE,
      y: clampCoord(b.y) / WIRE_SCALE,
      w: clampCoord(b.w) / WIRE_SCALE,
      h: clampCoord(b.h) / WIRE_SCALE,
    };
  }
  if (wire.text !== undefined) p.text = wire.text;
  if (wire.fontSize !== undefined) p.fontSize = fontFromWire(wire.fontSize);
  if (wire.assetId !== undefined && wire.assetId !== '') p.assetId = wire.assetId;
  if (wire.rotation !== undefined) p.rotation = wire.rotation;
  if (wire.locked !== undefined) p.locked = wire.locked;
  if (wire.trace === true) p.trace = true;
  if (wire.dashed === true) p.dashed = true;
  if (wire.brush !== undefined && wire.brush !== 0) p.brush = wire.brush;
  if (wire.ink.length > 0) p.ink = wire.ink;
  if (wire.bold === true) p.bold = true;
  if (wire.italic === true) p.italic = true;
  if (wire.runs) {
    const runs = runsFromWire(wire.runs.items);
    if (runs) p.runs = runs;
  }
  return p;
}

export function toProtoProps(p: BProps): ObjectProps {
  const w = create(ObjectPropsSchema, { points: encodePoints(p.points) });
  if (p.color !== undefined) w.color = p.color;
  if (p.size !== undefined) w.size = clamp(roundHalfUp(p.size), 1, UINT32_MAX);
  if (p.box) {
    w.box = create(BoxSchema, {
      x: toWireCoord(p.box.x),
      y: toWireCoord(p.box.y),
      w: toWireCoord(p.box.w),
      h: toWireCoord(p.box.h),
    });
  }
  if (p.text !== undefined) w.text = p.text;
  if (p.fontSize !== undefined) w.fontSize = fontToWire(p.fontSize);
  if (p.assetId !== undefined) w.assetId = p.assetId;
  // Sent whenever defined, 0 included.
  if (p.rotation !== undefined)
    w.rotation = clamp(roundHalfUp(p.rotation), -INT32_MAX, INT32_MAX) + 0;
  // Flags are sent as they are, false included: the server merges only present fields, so a
  // cleared flag that was left out would never reach it.
  if (p.locked !== undefined) w.locked = p.locked;
  if (p.trace !== undefined) w.trace = p.trace;
  if (p.dashed !== undefined) w.dashed = p.dashed;
  if (p.brush !== undefined) w.brush = p.brush;
  if (p.ink !== undefined) w.ink = p.ink;
  if (p.bold !== undefined) w.bold = p.bold;
  if (p.italic !== undefined) w.italic = p.italic;
  if (p.runs !== undefined) {
    w.runs = create(TextRunsSchema, {
      items: p.runs.map((r) =>
        create(TextRunSchema, {
          text: r.text,
          color: r.color,
          fontSize: Math.max(1, fontToWire(r.fontSize)),
          bold: r.bold,
          italic: r.italic,
          math: r.math ?? '',
        }),
      ),
    });
  }
  return w;
}

/**
 * The props a set-props sends for a text box: bold and italic explicit, and the valid runs or an
 * empty list, so that returning a box to one style clears the old styling on the server.
 */
export function textWire(p: BProps): BProps {
  if (p.text === undefined) return p;
  const valid = p.runs !== undefined && runsMatch(p.runs, p.text);
  return {
    ...p,
    bold: p.bold ?? false,
    italic: p.italic ?? false,
    runs: valid && p.runs ? p.runs : [],
  };
}

export function fromProtoObject(wire: BoardObject): BObject {
  return {
    id: wire.id,
    type: wire.type,
    groupId: wire.groupId,
    zKey: wire.zKey,
    props: fromProtoProps(wire.props),
  };
}

export function toProtoObject(o: BObject, owner = ''): BoardObject {
  return create(BoardObjectSchema, {
    id: o.id,
    type: o.type,
    groupId: o.groupId,
    zKey: o.zKey,
    props: toProtoProps(o.props),
    uid: owner,
  });
}
