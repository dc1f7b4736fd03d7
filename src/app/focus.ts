// The app's one focus controller and what goes with it: the outbox and send rules of this
// edition, the report call, start-up, the capabilities sent with every join and the rejoin tokens.
// The room screen drives `focus` (enter, setWsOnline, gqlOk, retryLock) and leaves through
// `unlockAll`; the room wiring is in room-focus.ts.

import type { ApolloClient } from '@apollo/client';
import {
  ClassroomReportFocusStateDocument,
  type ReportFocusStateInput,
} from '../generated/gql/graphql';
import { FocusController } from '../lib/focus/controller';
import { hostOutbox, memoryOutbox, type FocusOutbox, type FocusReport } from '../lib/focus/outbox';
import { classifySendFailure, ReportClientMissingError } from '../lib/focus/send-failure';
import { focusBridge, getToken, IN_DESKTOP_HOST } from '../lib/shell';
import type { VeltraHostBridge } from '../host-bridge';

const hostBridge = (): VeltraHostBridge | undefined =>
  typeof window !== 'undefined' ? window.__VELTRA_HOST__ : undefined;

/** The host's durable outbox inside the desktop app, memory in a browser. */
export function defaultFocusOutbox(host: VeltraHostBridge | undefined = hostBridge()): FocusOutbox {
  return host ? hostOutbox(host) : memoryOutbox();
}

/**
 * Inside the host, reports are sent only once a session token exists, so that reports left from an
 * earlier run do not sign out an app that is not signed in yet. A browser has no such leftovers.
 */
export async function defaultCanSend(): Promise<boolean> {
  if (!IN_DESKTOP_HOST) return true;
  try {
    return (await getToken()) !== null;
  } catch {
    return false;
  }
}

let client: ApolloClient | null = null;

async function reportFocusState(sessionId: string, report: FocusReport): Promise<void> {
  if (!client) throw new ReportClientMissingError();
  const input = {
    sessionId,
    state: report.state ?? null,
    event: report.event ?? null,
    reason: report.reason ?? null,
    occurredAt: report.occurredAt ?? null,
  } as ReportFocusStateInput;
  await client.mutate({ mutation: ClassroomReportFocusStateDocument, variables: { input } });
}

export const focus = new FocusController({
  bridge: focusBridge,
  report: reportFocusState,
  outbox: defaultFocusOutbox(),
  canSend: defaultCanSend,
  classify: classifySendFailure,
});

/** Once at start: reports can be sent, and a lock left by a reloaded page is released. */
export function installFocus(graphqlClient: ApolloClient): void {
  client = graphqlClient;
  void focus.unlockAll();
}

/** Every way out of the class, sign-out and session loss: nothing stays locked. */
export function unlockAll(options: { offline?: boolean } = {}): Promise<void> {
  return focus.unlockAll(options);
}

let capabilities: Promise<string[]> | null = null;

/** What this device can do for Focus, asked once per process; sent with every join. */
export function appCapabilities(): Promise<string[]> {
  capabilities ??= focusBridge.capabilities().catch(() => []);
  return capabilities;
}

// Rejoin tokens live in memory only: quitting the app counts as leaving the class.
const rejoinTokens = new Map<string, string>();

export function rememberRejoinToken(subjectId: string, token: string): void {
  rejoinTokens.set(subjectId, token);
}

export function rejoinTokenFor(subjectId: string): string | null {
  return rejoinTokens.get(subjectId) ?? null;
}
