/** The object the native host injects into the page before any script runs. */
export interface VeltraHostBridge {
  /** Runs a host command; resolves with its decoded result or rejects with the host's error. */
  invoke(
    command: string,
    args?: object,
    options?: { headers?: Record<string, string> },
  ): Promise<unknown>;
  /** Subscribes to a host event; resolves with a function that ends the subscription. */
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
}

declare global {
  interface Window {
    /** Present only inside the desktop host; absent in a plain browser. */
    __VELTRA_HOST__?: VeltraHostBridge;
  }
}
