// Redeeming a join link: the start-up of the join screen for one token. It runs once per token,
// however often the screen is built, and keeps its state outside the screen so a rebuilt screen
// shows the same step.

import type { ApolloClient } from '@apollo/client';
import { CombinedGraphQLErrors } from '@apollo/client/errors';
import { create } from 'zustand';
import { classifyError, errorReason } from '../api/graphql';
import {
  ClassroomJoinLinkStatusDocument,
  ClassroomRedeemJoinLinkDocument,
} from '../generated/gql/graphql';
import {
  enteringAs,
  failed,
  isStaffToken,
  mayTryApp,
  redeemFailureOf,
  type JoinState,
} from '../lib/links/join-state';
import {
  joinAppLink,
  joinRoleOfToken,
  lessonOf,
  normalizeTarget,
  REPLACED_NOTE_MS,
  type JoinRole,
} from '../lib/links/rules';
import type { DeviceInfo, LinkScope } from '../lib/shell';
import { cardSession } from './card-session';
import { useJoinLink } from './join-link';
import { useClassroom } from './store';

export interface JoinFlowDeps {
  client: ApolloClient;
  inHost: boolean;
  deviceInfo: () => Promise<DeviceInfo>;
  setToken: (token: string) => Promise<void>;
  setLinkScope: (scope: LinkScope) => Promise<void>;
  /** Opens the device check of the subject, replacing the address. */
  toDeviceCheck: (subjectId: string) => void;
  sleep: (ms: number) => Promise<void>;
  /** The web edition's try at the installed app; true when the app took over. */
  openApp: (link: string) => Promise<boolean>;
  userAgent: string;
  maxTouchPoints: number;
}

interface JoinRun {
  token: string;
  /** The opening of the link this run redeems (the join-link store's count). */
  opened: number;
  /** Grows with every attempt, so an older attempt's late answer changes nothing. */
  attempt: number;
  state: JoinState;
}

export const useJoinRun = create<{ run: JoinRun | null }>()(() => ({ run: null }));

function beginAttempt(
  token: string,
  opened: number,
  state: JoinState,
): (next: JoinState) => boolean {
  const attempt = (useJoinRun.getState().run?.attempt ?? 0) + 1;
  useJoinRun.setState({ run: { token, opened, attempt, state } });
  return (next) => {
    const run = useJoinRun.getState().run;
    if (run?.token !== token || run.attempt !== attempt) return false;
    useJoinRun.setState({ run: { ...run, state: next } });
    return true;
  };
}

/** The run of this opening of the token, if it started already. */
export function joinRunOf(token: string, opened: number): JoinRun | null {
  const run = useJoinRun.getState().run;
  return run?.token === token && run.opened === opened ? run : null;
}

/** Starts the join for this opening of a token unless it already runs (or ran). */
export function startJoin(token: string, opened: number, deps: JoinFlowDeps): void {
  if (joinRunOf(token, opened)) return;
  const role = joinRoleOfToken(token);
  const show = beginAttempt(token, opened, enteringAs(role));
  // Nothing about the class is revealed to a staff link here, and nothing is asked.
  if (isStaffToken(token)) {
    show(failed('LINK_INVALID'));
    return;
  }
  void (async () => {
    if (await handedToApp(token, role, deps)) show({ kind: 'appOpened', role });
    else await redeem(token, deps, show);
  })();
}

/** Tries the same token again after a failure worth retrying. */
export function retryJoin(deps: JoinFlowDeps): void {
  const run = useJoinRun.getState().run;
  if (!run) return;
  const show = beginAttempt(run.token, run.opened, enteringAs(joinRoleOfToken(run.token)));
  void redeem(run.token, deps, show);
}

/** The web edition tries the app once per token; a link the server would refuse is redeemed here. */
async function handedToApp(token: string, role: JoinRole | null, deps: JoinFlowDeps) {
  const link = useJoinLink.getState().link;
  if (deps.inHost || !link || link.appTried) return false;
  if (!mayTryApp(deps.userAgent, deps.maxTouchPoints, role)) return false;
  useJoinLink.getState().patch({ appTried: true });
  const status = await deps.client
    .query({
      query: ClassroomJoinLinkStatusDocument,
      variables: { token },
      fetchPolicy: 'no-cache',
    })
    .then(({ data }) => data?.joinLinkStatus?.state ?? null)
    .catch(() => null);
  if (status !== null && status !== 'OK') return false;
  return deps.openApp(joinAppLink(token, role));
}

function refusalOf(error: unknown) {
  const failure = classifyError(error);
  return redeemFailureOf({
    kind: failure.kind,
    reason: errorReason(error),
    code: failure.kind === 'graphql' ? failure.code : null,
    extensions: CombinedGraphQLErrors.is(error) ? error.errors[0]?.extensions : null,
  });
}

async function redeem(token: string, deps: JoinFlowDeps, show: (state: JoinState) => boolean) {
  let answer;
  try {
    const device = await deps.deviceInfo();
    const { data } = await deps.client.mutate({
      mutation: ClassroomRedeemJoinLinkDocument,
      variables: { token, device },
      fetchPolicy: 'no-cache',
    });
    answer = data?.redeemJoinLink;
  } catch (error) {
    show(refusalOf(error));
    return;
  }
  if (!answer) {
    show(failed('SERVER'));
    return;
  }
  // Staff destinations belong to the teacher app: nothing is stored.
  if (answer.destination !== 'LOBBY') {
    show(failed('LINK_INVALID'));
    return;
  }
  const target = normalizeTarget(answer.target);
  const subjectId = answer.target?.subjectId ?? '';
  const sessionId = answer.target?.sessionId ?? '';
  if (!answer.sessionToken || !target || !subjectId || !sessionId) {
    show(failed('SERVER'));
    return;
  }
  try {
    await deps.setToken(answer.sessionToken);
  } catch {
    show(failed('SERVER'));
    return;
  }
  await deps
    .setLinkScope({ subjectId, sessionId, lesson: lessonOf(target) })
    .catch(() => undefined);
  useClassroom.getState().reset();
  await deps.client.clearStore().catch(() => undefined);
  const replacedFullName = answer.replacedFullName || null;
  const viewer = answer.viewer?.fullName ? { fullName: answer.viewer.fullName } : null;
  const live = show({
    ...enteringAs(target.role),
    target,
    viewer,
    destination: 'LOBBY',
    replacedFullName,
  });
  if (!live) return;
  // Another account was signed in here: the note says so long enough to be read.
  if (replacedFullName) await deps.sleep(REPLACED_NOTE_MS);
  useJoinLink.getState().enter({ sessionId, subjectId, target });
  cardSession.pick(subjectId, sessionId);
  deps.toDeviceCheck(subjectId);
}
