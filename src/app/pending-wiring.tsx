// Start-up steps whose subsystems are not built yet. Each keeps its place in the start-up order
// and in the session-lost path, so wiring the real one in changes no order.

export { installFocus, unlockAll } from './focus';

/** The board kit's opener for links in chat messages (the system browser inside the host). */
export function setChatLinkOpener(_open: ((href: string) => Promise<void>) | null): void {}

/** The board kit's PDF opener, which draws PDF page backgrounds lazily on first use. */
export function setPdfOpener(): void {}
