// Runs the shared board vectors of testdata/board, the same files the C++ suite runs, so the
// TypeScript and C++ models cannot drift apart.
import { fromBinary, fromJson, toBinary, toJson } from '@bufbuild/protobuf';
import type { JsonValue } from '@bufbuild/protobuf';
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import type { PageChange, PropsMode } from './apply';
import { applyToPage } from './apply';
import { BoardObjectSchema, ObjectPropsSchema, OpSchema } from './generated/veltra/collab/v1/op_pb';
import type { Op } from './generated/veltra/collab/v1/op_pb';
import type { IntXf } from './intxf';
import {
  normCdeg,
  rdiv,
  xfApplyBox,
  xfApplyFont,
  xfApplyPoint,
  xfApplyRotation,
  xfFromMatrix,
  xfInverse,
  xfTranslate,
  xfValid,
} from './intxf';
import { lineMetrics } from './layout';
import { checkMath } from './mathCheck';
import type { BProps, BRun, PageState } from './model';
import { newPage, ordered } from './model';
import { decodePoints, encodePoints } from './points';
import { fromProtoObject, textWire, toProtoObject, toProtoProps } from './props';
import type { StylePatch } from './runs';
import { hardWrapRuns, sliceRuns, styleRuns, trimRuns } from './runs';
import { cutStroke } from './stroke';
import { createZKeyCounter, nextZKey } from './zkey';

/* eslint-disable @typescript-eslint/no-explicit-any, @typescript-eslint/no-unsafe-member-access,
   @typescript-eslint/no-unsafe-assignment, @typescript-eslint/no-unsafe-argument,
   @typescript-eslint/no-unsafe-return --
   the vectors are plain JSON read field by field; a missing field fails the vector itself. */
type Json = any;

const here = dirname(fileURLToPath(import.meta.url));
const vectorDir = resolve(here, '../../../../testdata/board');

function pageOf(json: Json = {}): PageState {
  const page = newPage(Number(json.seq ?? 0));
  for (const o of (json.objects ?? []) as JsonValue[]) {
    const object = fromProtoObject(fromJson(BoardObjectSchema, o));
    page.objects.set(object.id, object);
  }
  for (const [id, uid] of Object.entries((json.locks ?? {}) as Record<string, string>)) {
    page.locks.set(id, uid);
  }
  for (const [id, at] of Object.entries((json.lockAt ?? {}) as Record<string, number>)) {
    page.lockAt.set(id, at);
  }
  page.bg = (json.bg as string | undefined) ?? '';
  if (json.view) page.view = { x: json.view.x, y: json.view.y, zoom: json.view.zoom };
  if (json.background !== undefined) page.background = json.background as string;
  return page;
}

/** A page in canonical form: objects in z order, each encoded back to the wire. */
function pageJson(page: PageState): Json {
  const out: Json = {
    seq: page.seq,
    objects: ordered(page).map((o) => toJson(BoardObjectSchema, toProtoObject(o))),
  };
  if (page.locks.size > 0) out.locks = Object.fromEntries(page.locks);
  if (page.lockAt.size > 0) out.lockAt = Object.fromEntries(page.lockAt);
  if (page.bg !== '') out.bg = page.bg;
  if (page.view) out.view = { ...page.view };
  if (page.background !== undefined) out.background = page.background;
  return out;
}

/** The expected page with every object spelled as the wire library spells it. */
function normalisedPage(json: Json): Json {
  return {
    ...json,
    seq: Number(json.seq ?? 0),
    objects: ((json.objects ?? []) as JsonValue[]).map((o) =>
      toJson(BoardObjectSchema, fromJson(BoardObjectSchema, o)),
    ),
  };
}

function changeJson(change: PageChange): Json {
  const out: Json = { kind: change.kind };
  if ('id' in change && change.id !== '') out.id = change.id;
  if ('ids' in change && change.ids.length > 0) out.ids = change.ids;
  if (change.kind === 'clear') out.partial = change.partial;
  if (change.kind === 'restore') out.clearSeq = Number(change.clearSeq);
  return out;
}

function opOf(step: Json): Op {
  if (typeof step.opBase64 === 'string') {
    return fromBinary(OpSchema, new Uint8Array(Buffer.from(step.opBase64, 'base64')));
  }
  return fromJson(OpSchema, step.op as JsonValue);
}

function runsOfJson(runs: Json[]): BRun[] {
  return runs.map((r) => {
    const run: BRun = {
      text: r.text,
      color: r.color ?? 'black',
      fontSize: r.fontSize ?? 30,
      bold: r.bold ?? false,
      italic: r.italic ?? false,
    };
    if (r.math !== undefined) run.math = r.math;
    return run;
  });
}

function runsJson(runs: readonly BRun[]): Json[] {
  return runs.map((r) => {
    const run: Json = {
      text: r.text,
      color: r.color,
      fontSize: r.fontSize,
      bold: r.bold,
      italic: r.italic,
    };
    if (r.math !== undefined) run.math = r.math;
    return run;
  });
}

function propsOfJson(p: Json): BProps {
  const props: BProps = { points: (p.points ?? []) as number[] };
  for (const key of ['color', 'size', 'text', 'fontSize', 'assetId', 'rotation', 'locked']) {
    if (p[key] !== undefined) (props as Json)[key] = p[key];
  }
  for (const key of ['trace', 'dashed', 'brush', 'bold', 'italic']) {
    if (p[key] !== undefined) (props as Json)[key] = p[key];
  }
  if (p.box) props.box = { x: p.box.x, y: p.box.y, w: p.box.w, h: p.box.h };
  if (p.ink !== undefined) props.ink = new Uint8Array(Buffer.from(p.ink as string, 'base64'));
  if (p.runs) props.runs = runsOfJson(p.runs as Json[]);
  return props;
}

function xfOf(json: Json): IntXf {
  const { a, b, c, d, e, f, rot, scale } = json as IntXf;
  return { a, b, c, d, e, f, rot, scale };
}

type Runner = (v: Json) => void;

const transformRunners: Record<string, Runner> = {
  rdiv: (v) => expect(rdiv(v.args[0], v.args[1])).toBe(v.expect),
  normCdeg: (v) => expect(normCdeg(v.args[0])).toBe(v.expect),
  xfValid: (v) => expect(xfValid(xfOf(v.xf))).toBe(v.expect),
  xfApplyPoint: (v) => expect(xfApplyPoint(xfOf(v.xf), v.args[0], v.args[1])).toEqual(v.expect),
  xfApplyBox: (v) =>
    expect(xfApplyBox(xfOf(v.xf), v.args[0], v.args[1], v.args[2], v.args[3])).toEqual(v.expect),
  xfApplyRotation: (v) => expect(xfApplyRotation(xfOf(v.xf), v.args[0])).toBe(v.expect),
  xfApplyFont: (v) => expect(xfApplyFont(xfOf(v.xf), v.args[0])).toBe(v.expect),
  xfInverse: (v) => {
    const t = xfOf(v.xf);
    const inverse = xfInverse(t);
    expect(inverse).toEqual(v.expect);
    if (!inverse) return;
    // Undo brings every point back within a tenth of a unit.
    const points = (v.roundTrip ?? []) as number[];
    for (let i = 0; i + 1 < points.length; i += 2) {
      const [x, y] = [points[i] ?? 0, points[i + 1] ?? 0];
      const [fx, fy] = xfApplyPoint(t, x, y);
      const [bx, by] = xfApplyPoint(inverse, fx, fy);
      expect(Math.abs(bx - x), `x of ${x},${y}`).toBeLessThanOrEqual(1);
      expect(Math.abs(by - y), `y of ${x},${y}`).toBeLessThanOrEqual(1);
    }
  },
  xfFromMatrix: (v) => expect(xfFromMatrix(v.args.m, v.args.rot, v.args.scale)).toEqual(v.expect),
  xfTranslate: (v) => expect(xfTranslate(v.args[0], v.args[1])).toEqual(v.expect),
};

function runsResult(v: Json): BRun[] {
  const runs = runsOfJson(v.runs as Json[]);
  switch (v.fn) {
    case 'trimRuns':
      return trimRuns(runs);
    case 'hardWrapRuns':
      return hardWrapRuns(runs, v.at as number[]);
    case 'sliceRuns':
      return sliceRuns(runs, v.from, v.to);
    default:
      return styleRuns(runs, v.from, v.to, v.patch as StylePatch);
  }
}

const runners: Record<string, Runner> = {
  apply: (v) => {
    const page = pageOf(v.page);
    for (const step of v.steps as Json[]) {
      const change = applyToPage(page, opOf(step), step.uid ?? '', step.seq, {
        nowMs: step.nowMs ?? 0,
        mode: (step.mode ?? 'replace') as PropsMode,
      });
      if (step.change !== undefined)
        expect(changeJson(change), JSON.stringify(step)).toEqual(step.change);
    }
    expect(pageJson(page)).toEqual(normalisedPage(v.expect));
  },
  zKey: (v) => {
    const counter = createZKeyCounter(v.counter ?? 0);
    expect(nextZKey(pageOf(v.page), v.nowMs, counter)).toBe(v.expect);
  },
  points: (v) => {
    if (v.encode !== false) expect(encodePoints(v.memory)).toEqual(v.wire);
    if (v.decoded !== undefined) expect(decodePoints(v.wire)).toEqual(v.decoded);
  },
  cutStroke: (v) => {
    const points: number[] = [];
    for (let i = 0; i < v.ramp; i++) points.push(i, 2 * i);
    const pieces = cutStroke(points, v.max).map((p) => [p[0] ?? 0, p.length / 2]);
    expect(pieces).toEqual(v.expect);
  },
  runs: (v) => expect(runsJson(runsResult(v))).toEqual(runsJson(runsOfJson(v.expect))),
  lineMetrics: (v) => {
    const m = lineMetrics({ size: v.size, mathAscent: v.mathAscent, mathDescent: v.mathDescent });
    expect(Math.abs(m.height - v.expect.height)).toBeLessThanOrEqual(1e-9);
    expect(Math.abs(m.baseline - v.expect.baseline)).toBeLessThanOrEqual(1e-9);
  },
  transform: (v) => {
    const run = transformRunners[v.fn as string];
    expect(run, `transform function ${v.fn}`).toBeDefined();
    run?.(v);
  },
  checkMath: (v) => expect(checkMath(fromJson(ObjectPropsSchema, v.props))).toBe(v.expect),
  encodeProps: (v) => {
    const bytes = toBinary(ObjectPropsSchema, toProtoProps(textWire(propsOfJson(v.props))));
    expect(Buffer.from(bytes).toString('base64')).toBe(v.expect);
  },
};

const files = readdirSync(vectorDir)
  .filter((name) => name.endsWith('.json'))
  .sort();

describe('shared board vectors', () => {
  it('are found', () => expect(files.length).toBeGreaterThan(0));
  for (const file of files) {
    const doc = JSON.parse(readFileSync(join(vectorDir, file), 'utf8')) as { vectors: Json[] };
    describe(file, () => {
      for (const v of doc.vectors) {
        const title = `${v.fn ? `${v.fn}: ` : ''}${v.name}`;
        const run = runners[v.kind as string];
        // A kind with no runner here is a rule the TypeScript side does not check: a failure.
        it(title, () => {
          expect(run, `a TypeScript runner for kind "${v.kind}"`).toBeDefined();
          run?.(v);
        });
      }
    });
  }
});
