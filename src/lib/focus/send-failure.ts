// How a failed focus report is handled. Only refusals that will never change drop the report: no
// session yet and too many requests pass with time, so those reports wait like a lost network.

import { classifyError, type RefusalCode } from '../../api/client/errors';
import type { SendFailure } from './controller';

const PASSING_REFUSALS: ReadonlySet<RefusalCode> = new Set(['UNAUTHENTICATED', 'RATE_LIMITED']);

/** Thrown while the app has no GraphQL client yet: the report waits for it. */
export class ReportClientMissingError extends Error {
  constructor() {
    super('Focus reports have no GraphQL client yet');
    this.name = 'ReportClientMissingError';
  }
}

export function classifySendFailure(error: unknown): SendFailure {
  if (error instanceof ReportClientMissingError) return 'network';
  const failure = classifyError(error);
  if (failure.kind === 'graphql') return PASSING_REFUSALS.has(failure.code) ? 'network' : 'refused';
  return failure.kind;
}
