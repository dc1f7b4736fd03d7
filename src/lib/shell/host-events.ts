// Host event subscriptions whose cancel works before the host has confirmed them.

import type { VeltraHostBridge } from '../../host-bridge';

/**
 * Subscribes to a host event and returns a cancel function at once. A subscription confirmed after
 * cancellation is undone as soon as it arrives; a failed subscription is ignored.
 */
export function listenCancellable(
  host: VeltraHostBridge,
  event: string,
  handler: (payload: unknown) => void,
): () => void {
  let cancelled = false;
  let unlisten: (() => void) | null = null;
  const undo = (stop: () => void): void => {
    try {
      stop();
    } catch {
      // The host already dropped it.
    }
  };
  try {
    host.listen(event, handler).then(
      (stop) => {
        if (cancelled) undo(stop);
        else unlisten = stop;
      },
      () => undefined,
    );
  } catch {
    // No subscription; cancel stays a no-op.
  }
  return () => {
    if (cancelled) return;
    cancelled = true;
    if (unlisten) undo(unlisten);
    unlisten = null;
  };
}

/**
 * While registered, the page decides about the window's close request. True from the handler keeps
 * the window (the focus lock is blocking the close; destroying the window would break the lock);
 * false or a failing handler lets it close.
 */
export function hostWindowCloseRequested(
  host: VeltraHostBridge,
  handler: () => boolean | Promise<boolean>,
): () => void {
  return listenCancellable(host, 'window://close-requested', () => {
    void (async () => {
      let keep = false;
      try {
        keep = (await handler()) === true;
      } catch {
        keep = false;
      }
      if (!keep) await host.invoke('plugin:window|destroy').catch(() => undefined);
    })();
  });
}
