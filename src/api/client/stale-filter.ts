// Answers about one class session can arrive out of order when several mutations and re-reads are
// in flight (teacher and assistant acting at once); an older answer must not overwrite newer state.
// Each operation takes an issue number when it enters the chain, before any asynchronous wait, so
// the numbers follow call order. Every answer is then corrected field by field: a volatile field
// keeps the value of the newest-issued answer that carried it, and the microphone policy keeps its
// highest version. The memory lives as long as the client; clearing the cache does not reset it.

import { ApolloLink } from '@apollo/client/link';
import { map } from 'rxjs';

/** Fields that several operations return and that change often during a lesson. */
export const VOLATILE_FIELDS = [
  'roomLocked',
  'controller',
  'hostLostAt',
  'hostLeftOnPurpose',
  'myMic',
] as const;

const ISSUE_KEY = 'staleFilterIssue';

interface Remembered {
  value: unknown;
  issue: number;
}

interface SessionMemory {
  micPolicy?: { policy: unknown; version: number };
  fields: Map<string, Remembered>;
}

type Json = Record<string, unknown>;

const isObject = (value: unknown): value is Json => typeof value === 'object' && value !== null;

export class StaleAnswerFilter {
  private issued = 0;
  private readonly sessions = new Map<string, SessionMemory>();

  /** First link of the chain: numbers the operation synchronously, in call order. */
  readonly issueLink = new ApolloLink((operation, forward) => {
    this.issued += 1;
    operation.setContext({ [ISSUE_KEY]: this.issued });
    return forward(operation);
  });

  /** Rewrites each answer with the newest state seen for every class session in it. */
  readonly answerLink = new ApolloLink((operation, forward) => {
    const issue = operation.getContext()[ISSUE_KEY] as number;
    return forward(operation).pipe(
      map((result) => {
        this.correct(result.data, issue);
        return result;
      }),
    );
  });

  /** Walks the freshly parsed answer in place; it is owned by this chain until it reaches the cache. */
  correct(node: unknown, issue: number): void {
    if (Array.isArray(node)) {
      for (const item of node) this.correct(item, issue);
      return;
    }
    if (!isObject(node)) return;
    if (node.__typename === 'ClassSession' && typeof node.id === 'string') {
      this.correctSession(node, this.memoryOf(node.id), issue);
    }
    for (const value of Object.values(node)) this.correct(value, issue);
  }

  private memoryOf(id: string): SessionMemory {
    let memory = this.sessions.get(id);
    if (!memory) {
      memory = { fields: new Map() };
      this.sessions.set(id, memory);
    }
    return memory;
  }

  private correctSession(session: Json, memory: SessionMemory, issue: number): void {
    const version = session.micPolicyVersion;
    if (typeof version === 'number') {
      const newest = memory.micPolicy;
      if (newest && newest.version > version) {
        session.micPolicy = newest.policy;
        session.micPolicyVersion = newest.version;
      } else {
        memory.micPolicy = { policy: session.micPolicy, version };
      }
    }
    for (const field of VOLATILE_FIELDS) {
      // An answer that does not select a field says nothing about it and must not advance it.
      if (!(field in session)) continue;
      const remembered = memory.fields.get(field);
      if (remembered && remembered.issue > issue) session[field] = remembered.value;
      else memory.fields.set(field, { value: session[field], issue });
    }
  }
}
