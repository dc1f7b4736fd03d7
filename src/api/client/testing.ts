// A transport for tests of the client: the HTTP stage is the one seam replaced, so that a test
// decides when, and in which order, the answers of operations in flight arrive. Everything above it
// (error stage, headers, stale-answer filter, cache) is the real chain.

import { ApolloLink } from '@apollo/client/link';
import { Observable } from 'rxjs';
import { expect } from 'vitest';
import { answerShapeProblems } from '../testing/answer-shape';
import { loadSchema } from '../testing/catalogue';

export interface SentOperation {
  name: string;
  headers: Record<string, string>;
  answer: (result: ApolloLink.Result) => void;
  fail: (error: Error) => void;
}

export function heldTransport(): { link: ApolloLink; sent: SentOperation[] } {
  const sent: SentOperation[] = [];
  const link = new ApolloLink(
    (operation) =>
      new Observable((observer) => {
        sent.push({
          name: operation.operationName ?? '',
          headers: { ...(operation.getContext().headers as Record<string, string>) },
          answer: (result) => {
            observer.next(result);
            observer.complete();
          },
          fail: (error) => observer.error(error),
        });
      }),
  );
  return { link, sent };
}

/** Lets the operations already started reach the transport (the header stage awaits storage). */
export const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

let schema: ReturnType<typeof loadSchema> | undefined;

/**
 * Fails the running test when a canned answer is one the server could never send for the
 * document as the client sent it (with the fields the cache adds): a field not selected or
 * missing, a wrong type, an unknown enum value, a null where the schema forbids it.
 */
function expectServable(operation: ApolloLink.Operation, result: ApolloLink.Result): void {
  if (!result.data) return;
  schema ??= loadSchema();
  const problems = answerShapeProblems(schema, operation.query, result.data, {
    ordered: false,
  });
  expect.soft(problems, `canned answer to ${operation.operationName}`).toEqual([]);
}

/** A transport that answers every operation at once from `answer` (or fails with its error). */
export function answeringTransport(
  answer: (name: string, variables: Record<string, unknown>) => ApolloLink.Result | Error,
): ApolloLink {
  return new ApolloLink(
    (operation) =>
      new Observable((observer) => {
        const result = answer(operation.operationName ?? '', operation.variables);
        if (result instanceof Error) {
          observer.error(result);
          return;
        }
        expectServable(operation, result);
        observer.next(result);
        observer.complete();
      }),
  );
}
