/// <reference types="vite/client" />

interface ImportMetaEnv {
  /** GraphQL endpoint of the school API; empty selects the local development server. */
  readonly VITE_APP_API_URL?: string;
  /** Realtime WebSocket endpoint; empty selects the local development server. */
  readonly VITE_APP_WS_URL?: string;
  /** Address template of a school's web classroom, with "{org}" for the school code. */
  readonly VITE_CLASSROOM_WEB_URL?: string;
  /** Public domain under which schools have their own addresses. */
  readonly VITE_PUBLIC_DOMAIN?: string;
  /** Analytics measurement id; absent or malformed loads no analytics at all. */
  readonly VITE_GA_MEASUREMENT_ID?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
