// A page that replaces itself with another page that has a cover leaves a mark, so the next page
// shows the finished logo instead of assembling it a second time. The start-up watchdog
// (public/boot-check.js) reads the mark under the same names.

export const BOOT_RESUME_KEY = 'veltra.boot-resume';
export const BOOT_RESUME_PARAM = 'boot-resume';

export function markBootResume(now: number = Date.now(), storage?: Storage): void {
  try {
    (storage ?? window.sessionStorage).setItem(BOOT_RESUME_KEY, String(now));
  } catch {
    // Without session storage the next page simply assembles its logo again.
  }
}

/** Session storage does not cross origins, so a target elsewhere carries the mark in its address. */
export function bootResumeUrl(url: string, now: number, pageHref: string = location.href): string {
  const target = new URL(url, pageHref);
  if (target.origin === new URL(pageHref).origin) return url;
  target.searchParams.set(BOOT_RESUME_PARAM, String(now));
  return target.toString();
}
