// What the sign-in screens tell the user when an answer does not lead to the next screen: a login
// status that refuses, or a call that failed. The screens only draw these descriptions.

import { appLinkFor } from '../links/rules';

/** A text of the string table, or the server's own words. */
export type AlertText = { key: string; params?: Record<string, string> } | { message: string };

export interface SignInAlert {
  tone: 'danger' | 'warning' | 'info';
  title: AlertText;
  text?: AlertText;
  /** Offers "Thử lại", which sends the same form again. */
  retry?: boolean;
  /** A deep link into the app that the alert offers to open. */
  openApp?: string;
}

/** How a failed call reached the screen (the one classification of server call failures). */
export type CallFailure =
  { kind: 'network' } | { kind: 'server' } | { kind: 'graphql'; code: string; message: string };

const key = (name: string, params?: Record<string, string>): AlertText =>
  params ? { key: name, params } : { key: name };

/** A danger alert of the string table's texts. */
export function dangerAlert(title: string, text?: string): SignInAlert {
  return text
    ? { tone: 'danger', title: key(title), text: key(text) }
    : { tone: 'danger', title: key(title) };
}

const RATE_LIMITED = dangerAlert('s15.rateLimited');

export interface LoginContext {
  /** The school code as sent (trimmed, lower-cased). */
  code: string;
  /** The teachers' web address of a school. */
  webAddress: (code: string) => string;
  /** Where the user was headed before signing in. */
  returnTo: string | null;
}

/** The alert for a login answer whose status keeps the user on the sign-in screen. */
export function loginAlertOf(
  status: string | null | undefined,
  message: string | null | undefined,
  context: LoginContext,
): SignInAlert {
  switch (status) {
    case 'APP_STUDENTS_ONLY':
      return {
        tone: 'info',
        title: key('s15.adultTitle'),
        text: key('s15.adultText', { web: context.webAddress(context.code || 'ten-truong') }),
      };
    case 'STUDENT_USE_APP':
      return {
        tone: 'info',
        title: key('s15.studentTitle'),
        text: key('s15.studentText'),
        openApp: appLinkFor(context.returnTo ?? '', context.code) ?? undefined,
      };
    case 'RATE_LIMITED':
      return RATE_LIMITED;
    case 'INVALID_CREDENTIALS':
      return dangerAlert('s15.credTitle', 's15.credText');
    default:
      return message ? { tone: 'danger', title: { message } } : dangerAlert('s15.credTitle');
  }
}

/** The alert for a sign-in call that failed; the typed text always stays. */
export function failureAlertOf(failure: CallFailure): SignInAlert {
  if (failure.kind === 'graphql') {
    if (failure.code === 'RATE_LIMITED') return RATE_LIMITED;
    if (failure.message) return { tone: 'danger', title: { message: failure.message } };
  }
  const title = failure.kind === 'network' ? 's15.networkTitle' : 's15.serverTitle';
  return { ...dangerAlert(title, 's15.networkText'), retry: true };
}
