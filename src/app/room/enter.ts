// `enter`: one attempt to get into a class — the join, and the waiting room when the join asks for
// it and the caller allows it. The rejoin token of the last seat lives here, in memory only:
// quitting the app is a real departure.

import type { DeviceReport } from '@veltra/classroom-kit/room';
import {
  failureStep,
  joinStep,
  lobbyStep,
  type ClassNames,
  type JoinAnswer,
  type LobbyAnswer,
  type Step,
  type StepTexts,
} from './steps';

export interface JoinVariables {
  subjectId: string;
  switchDevice: boolean;
  capabilities: string[];
  rejoinToken?: string;
  deviceCheck?: DeviceReport;
  sessionId?: string;
}

export interface LobbyVariables {
  subjectId: string;
  deviceCheck?: DeviceReport;
  sessionId?: string;
}

/** The two entry operations; an answer without data resolves to null. */
export interface EntryCalls {
  join(variables: JoinVariables): Promise<JoinAnswer | null>;
  joinLobby(variables: LobbyVariables): Promise<LobbyAnswer | null>;
}

export interface EnterOptions {
  switchDevice?: boolean;
  lobbyIfNeeded: boolean;
  deviceCheck?: DeviceReport;
}

export interface Entrance {
  calls: EntryCalls;
  texts: StepTexts;
  /** The class session id of the entry variables, when the class was chosen by session. */
  sessionIdOf: (subjectId: string) => string | undefined;
  /** What the focus lock offers, then the group features; asked once per process. */
  capabilities: () => Promise<string[]>;
}

export const GROUP_CAPABILITIES = ['BREAKOUT', 'GROUP_VISIT', 'GROUP_INVITE'] as const;

export interface Enter {
  (subjectId: string, options: EnterOptions, names: ClassNames): Promise<Step>;
  /** Forgets every rejoin token (sign-out). */
  forget(): void;
}

export function createEnter({ calls, texts, sessionIdOf, capabilities }: Entrance): Enter {
  const rejoinTokens = new Map<string, string>();

  async function attempt(subjectId: string, options: EnterOptions, names: ClassNames) {
    const sessionId = sessionIdOf(subjectId);
    const scope = sessionId ? { sessionId } : {};
    const check = options.deviceCheck ? { deviceCheck: options.deviceCheck } : {};
    const rejoinToken = rejoinTokens.get(subjectId);
    const answer = await calls.join({
      subjectId,
      switchDevice: options.switchDevice ?? false,
      capabilities: await capabilities(),
      ...(rejoinToken ? { rejoinToken } : {}),
      ...check,
      ...scope,
    });
    if (answer?.outcome === 'TOKEN' && answer.rejoinToken) {
      rejoinTokens.set(subjectId, answer.rejoinToken);
    }
    const step = joinStep(answer, names, texts);
    if (step !== 'needsLobby') return step;
    if (!options.lobbyIfNeeded) return { kind: 'lobbyNeeded' } as const;
    return lobbyStep(await calls.joinLobby({ subjectId, ...check, ...scope }), names, texts);
  }

  const enter = (async (subjectId, options, names) => {
    try {
      return await attempt(subjectId, options, names);
    } catch (error) {
      return failureStep(error, texts);
    }
  }) as Enter;
  enter.forget = () => rejoinTokens.clear();
  return enter;
}
