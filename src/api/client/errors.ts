// The one classification of every failure of a server call. The three kinds differ in what the
// user can do next: check the network, wait for the system, or read the server's refusal.

import { CombinedGraphQLErrors } from '@apollo/client/errors';

export const REFUSAL_CODES = [
  'UNAUTHENTICATED',
  'FORBIDDEN',
  'WRONG_SCHOOL_HOST',
  'NOT_FOUND',
  'RATE_LIMITED',
  'BAD_REQUEST',
] as const;

export type RefusalCode = (typeof REFUSAL_CODES)[number];

export type AppError =
  | { kind: 'network' }
  | { kind: 'server' }
  | { kind: 'graphql'; code: RefusalCode; message: string };

/** What callers throw when a mutation answered without data. */
export class EmptyResultError extends Error {
  constructor() {
    super('Máy chủ không trả kết quả');
    this.name = 'EmptyResultError';
  }
}

/** The credential store could not be read, so nothing was sent: the user retries like offline. */
export class CredentialsUnavailableError extends Error {
  constructor(cause: unknown) {
    super('Credential store unavailable', { cause });
    this.name = 'CredentialsUnavailableError';
  }
}

interface GraphQLErrorLike {
  message?: unknown;
  extensions?: Record<string, unknown> | null | undefined;
}

const isRefusalCode = (code: unknown): code is RefusalCode =>
  typeof code === 'string' && (REFUSAL_CODES as readonly string[]).includes(code);

/** Only the first error of an answer counts; an unknown code means the system has a problem. */
export function fromGraphQLErrors(errors: readonly GraphQLErrorLike[]): AppError {
  const first = errors[0];
  const code = first?.extensions?.code;
  if (!first || !isRefusalCode(code)) return { kind: 'server' };
  const message = typeof first.message === 'string' ? first.message.trim() : '';
  return { kind: 'graphql', code, message };
}

function isAppError(error: unknown): error is AppError {
  if (typeof error !== 'object' || error === null) return false;
  const { kind } = error as { kind?: unknown };
  return kind === 'network' || kind === 'server' || kind === 'graphql';
}

/**
 * A failed fetch surfaces as a TypeError (no network, refused connection, blocked request); an
 * aborted one as an AbortError. Everything else that went wrong after the server was reached, or
 * that nobody recognises, is the system's problem and never the user's network.
 */
function isNetworkFailure(error: unknown): boolean {
  if (error instanceof CredentialsUnavailableError) return true;
  if (!(error instanceof Error)) return false;
  return error instanceof TypeError || error.name === 'AbortError' || error.name === 'NetworkError';
}

export function classifyError(error: unknown): AppError {
  if (isAppError(error)) return error;
  if (CombinedGraphQLErrors.is(error)) return fromGraphQLErrors(error.errors);
  if (isNetworkFailure(error)) return { kind: 'network' };
  return { kind: 'server' };
}

/** The two generic failure messages: only a real network failure says to check the network. */
export function failureOf(error: unknown): 'network' | 'server' {
  return classifyError(error).kind === 'network' ? 'network' : 'server';
}

export function isSessionError(code: string | null | undefined): boolean {
  return code === 'UNAUTHENTICATED' || code === 'WRONG_SCHOOL_HOST';
}

/** The first GraphQL error's `extensions.reason`, which some refusals carry. */
export function errorReason(error: unknown): string | null {
  if (!CombinedGraphQLErrors.is(error)) return null;
  const reason = error.errors[0]?.extensions?.reason;
  return typeof reason === 'string' ? reason : null;
}

/** The school requires a working microphone and camera and the device check failed. */
export const isDeviceRequired = (error: unknown): boolean =>
  errorReason(error) === 'DEVICE_REQUIRED';

/** The account is neither a teacher nor a student of this class. */
export const isRoomForbidden = (error: unknown): boolean => errorReason(error) === 'ROOM_FORBIDDEN';
