// Keeps a text box's set-props within one operation's size limit.
import { toBinary } from '@bufbuild/protobuf';
import { TEXT_OP_BYTES } from './constants';
import { ObjectPropsSchema } from './generated/veltra/collab/v1/op_pb';
import type { BProps } from './model';
import { textWire, toProtoProps } from './props';
import { hasMathRun, withRuns } from './runs';

/** Encoded size of the props a set-props would carry. */
export function encodedPropsSize(p: BProps): number {
  return toBinary(ObjectPropsSchema, toProtoProps(textWire(p))).length;
}

/**
 * A styled box too large for one operation falls back to one style (the first run's), so it can
 * still be committed. Boxes with formulas are never downgraded: that would lose the formulas.
 */
export function fitText(p: BProps): BProps {
  const first = p.runs?.[0];
  if (!p.runs || !first || hasMathRun(p.runs) || encodedPropsSize(p) <= TEXT_OP_BYTES) return p;
  const { color, fontSize, bold, italic } = first;
  return withRuns(p, [{ color, fontSize, bold, italic, text: p.text ?? '' }]);
}

/** The caller must refuse the box: even its fitted form exceeds one operation. */
export function propsTooLarge(p: BProps): boolean {
  return encodedPropsSize(fitText(p)) > TEXT_OP_BYTES;
}
