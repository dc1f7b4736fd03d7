// Analytics only when the build carries a valid measurement id; anything else loads nothing and
// makes no request at all.

const MEASUREMENT_ID_RE = /^G-[A-Z0-9]{4,16}$/;

export function measurementIdOf(raw: string | null | undefined): string | null {
  const id = (raw ?? '').trim().toUpperCase();
  return MEASUREMENT_ID_RE.test(id) ? id : null;
}

type TagFunction = (...args: unknown[]) => void;

interface AnalyticsWindow {
  dataLayer?: unknown[];
  gtag?: TagFunction;
}

export function installAnalytics(
  raw: string | undefined = import.meta.env.VITE_GA_MEASUREMENT_ID,
  page: Window = window,
): boolean {
  const id = measurementIdOf(raw);
  const scope = page as unknown as AnalyticsWindow;
  if (!id || scope.gtag) return false;
  const dataLayer = (scope.dataLayer ??= []);
  scope.gtag = function gtag(...args: unknown[]) {
    dataLayer.push(args);
  };
  scope.gtag('js', new Date());
  scope.gtag('config', id, {
    allow_google_signals: false,
    allow_ad_personalization_signals: false,
  });
  const script = page.document.createElement('script');
  script.async = true;
  script.src = `https://www.googletagmanager.com/gtag/js?id=${encodeURIComponent(id)}`;
  page.document.head.appendChild(script);
  return true;
}
