// The room flow's repeated questions to the server: taking the seat after an admission, the
// rejoin loop inside the 60 s window after the media room was lost, and the come-back loop of the
// "lost" notice. Each asks through `ask` (an `enter` call) and waits on injected timers.

import {
  rejoinDelay,
  rejoinOutcome,
  rejoinRetryMs,
  REJOIN_ASK_TIMEOUT_MS,
  REJOIN_WINDOW_MS,
  settleWithin,
  takeSeatRetryMs,
  TAKE_SEAT_RETRIES,
  type RejoinStepKind,
  type RoomViewKind,
} from '@veltra/classroom-kit/room';
import type { Random, Timers } from '../../lib/timers';
import type { RoomBlock, RoomJoin, Step } from './steps';

/** Stops a loop: checked after every wait. */
export interface Cancel {
  cancelled: boolean;
}

function sleep(timers: Timers, ms: number): Promise<void> {
  return new Promise((resolve) => timers.setTimeout(resolve, ms));
}

const NO_ANSWER: Step = { kind: 'error', failure: 'network' };

/**
 * One question at a time: a question still on its way is waited for again instead of asking a
 * second time (with the network gone a request hangs until it returns).
 */
function singleQuestion(ask: () => Promise<Step>): () => Promise<Step> {
  let outstanding: Promise<Step> | null = null;
  return () => {
    outstanding ??= ask().finally(() => {
      outstanding = null;
    });
    return outstanding;
  };
}

/**
 * Takes the seat after an admission: the first ask, then up to three retries about 1 s, 2 s and
 * 4 s apart (spread, so a class admitted at once does not ask together). The last failure comes
 * back as its error step: the caller returns the student to waiting.
 */
export async function takeSeat(
  ask: () => Promise<Step>,
  timers: Timers,
  random: Random,
  cancel: Cancel,
): Promise<Step | null> {
  for (let attempt = 0; ; attempt += 1) {
    const step = await ask();
    if (cancel.cancelled) return null;
    if (step.kind !== 'error' || attempt >= TAKE_SEAT_RETRIES) return step;
    await sleep(timers, takeSeatRetryMs(attempt, random));
    if (cancel.cancelled) return null;
  }
}

export type RejoinResult =
  | { kind: 'joined'; join: RoomJoin }
  | { kind: 'blocked'; block: RoomBlock }
  | { kind: 'ended' }
  | { kind: 'lost' }
  | { kind: 'stopped' };

export interface RejoinDeps {
  ask: () => Promise<Step>;
  timers: Timers;
  random: Random;
  /** The view the screen reported last. */
  view: () => RoomViewKind | null;
  /** A notice already shown ("switched" came first) ends the loop. */
  noticeShown: () => boolean;
}

/** The kind a rejoin answer counts as: a refusal is no ended class. */
function rejoinKind(step: Step): RejoinStepKind {
  if (step.kind === 'deviceRequired' || step.kind === 'blocked') return 'error';
  if (step.kind === 'flash') return step.classEnded ? 'flash' : 'ask';
  return step.kind;
}

/** Asks to be let back in until the answer decides, or the window since `lostAt` has passed. */
export async function rejoin(
  lostAt: number,
  deps: RejoinDeps,
  cancel: Cancel,
): Promise<RejoinResult> {
  const { timers, random } = deps;
  const ask = singleQuestion(deps.ask);
  for (let first = true; ; first = false) {
    await sleep(timers, rejoinDelay(lostAt, timers.now(), first, random));
    if (cancel.cancelled) return { kind: 'stopped' };
    if (deps.noticeShown()) return { kind: 'stopped' };
    const step = await settleWithin(ask(), REJOIN_ASK_TIMEOUT_MS, NO_ANSWER, timers);
    if (cancel.cancelled || deps.noticeShown()) return { kind: 'stopped' };
    if (step.kind === 'blocked') return { kind: 'blocked', block: step.block };
    const expired = timers.now() - lostAt > REJOIN_WINDOW_MS;
    const outcome = rejoinOutcome(rejoinKind(step), { view: deps.view(), expired });
    if (outcome === 'joined' && step.kind === 'room') return { kind: 'joined', join: step.join };
    if (outcome === 'ended' || outcome === 'lost') return { kind: outcome };
  }
}

export interface ComeBackDeps {
  ask: () => Promise<Step>;
  timers: Timers;
  random: Random;
  /** Resolves at once when the browser reports a network, else on its `online` event. */
  online: () => Promise<void>;
}

/**
 * The "lost" notice's quiet loop: as soon as the network is back and the server lets the student
 * in, they are straight back in class. Stops on any answer other than no answer or a failure.
 */
export async function comeBack(deps: ComeBackDeps, cancel: Cancel): Promise<RejoinResult> {
  const { timers, random } = deps;
  const ask = singleQuestion(deps.ask);
  for (;;) {
    await deps.online();
    if (cancel.cancelled) return { kind: 'stopped' };
    const step = await settleWithin(ask(), REJOIN_ASK_TIMEOUT_MS, NO_ANSWER, timers);
    if (cancel.cancelled) return { kind: 'stopped' };
    if (step.kind === 'room') return { kind: 'joined', join: step.join };
    if (step.kind === 'blocked') return { kind: 'blocked', block: step.block };
    if (step.kind === 'flash' && step.classEnded) return { kind: 'ended' };
    if (step.kind !== 'error') return { kind: 'stopped' };
    await sleep(timers, rejoinRetryMs(random));
  }
}
