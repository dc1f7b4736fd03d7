// Removing the session token from this machine, and not claiming it is gone until it is. On a
// shared classroom computer a token left behind would sign the next student in as this one.

export const FORGET_FIRST_DELAY_MS = 500;
export const FORGET_MAX_DELAY_MS = 15000;

/** The wait after a failed attempt: doubling from half a second, at most fifteen seconds. */
export function forgetDelayMs(attempt: number): number {
  return Math.min(FORGET_MAX_DELAY_MS, FORGET_FIRST_DELAY_MS * 2 ** Math.max(0, attempt - 1));
}

export interface ForgetTokenDeps {
  getToken: () => Promise<string | null>;
  setToken: (token: null) => Promise<void>;
  sleep: (ms: number) => Promise<void>;
  /** Told after each failed attempt (1, 2, …), so the screen can say the sign-out is not done. */
  onRetry?: (attempt: number) => void;
}

/** A deletion counts only when reading the store back finds nothing. */
async function deleted(deps: ForgetTokenDeps): Promise<boolean> {
  try {
    await deps.setToken(null);
    return (await deps.getToken()) === null;
  } catch {
    return false;
  }
}

/** Resolves once the token is confirmed gone; until then it keeps trying, with backoff. */
export async function forgetToken(deps: ForgetTokenDeps): Promise<void> {
  for (let attempt = 1; !(await deleted(deps)); attempt += 1) {
    deps.onRetry?.(attempt);
    await deps.sleep(forgetDelayMs(attempt));
  }
}
