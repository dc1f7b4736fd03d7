// The client of the classroom control channel: one WebSocket that watches class sessions, keeps
// itself alive with pings, reconnects with jittered back-off and stops for good when the sign-in
// session is revoked. Every socket event first checks that it belongs to the current socket, so a
// late event of a replaced socket never changes state.

import { systemRandom, systemTimers, type Random, type TimerHandle, type Timers } from '../timers';
import { parseRtMessage, revokedReasonOf, type RtMessage } from './messages';
import { reconnectDelayMs } from './pacing';

export const PING_MS = 25000;
export const PONG_WAIT_MS = 4000;
export const CLOSE_REVOKED = 4401;
export const CLOSE_PONG_TIMEOUT = 4000;
export const CHAT_MESSAGE_CAP = 'chat.message';

/** What a socket reports; the factory binds these to the socket it creates. */
export interface RtSocketEvents {
  open(): void;
  message(data: unknown): void;
  close(code: number, reason: string): void;
}

/** The part of a WebSocket the client uses. */
export interface RtSocket {
  send(data: string): void;
  close(code?: number, reason?: string): void;
}

export type RtSocketFactory = (
  url: string,
  protocols: string[],
  events: RtSocketEvents,
) => RtSocket;

export const webSocketFactory: RtSocketFactory = (url, protocols, events) => {
  const socket = new WebSocket(url, protocols);
  socket.onopen = () => events.open();
  socket.onmessage = (event) => events.message(event.data);
  socket.onclose = (event) => events.close(event.code, event.reason);
  return socket;
};

/** The page's lifecycle as far as the channel cares; each registration returns its removal. */
export interface RtPageEvents {
  onPageHide(fn: () => void): () => void;
  /** `restored` is true when the page comes back from the back/forward cache. */
  onPageShow(fn: (restored: boolean) => void): () => void;
  /** The browser reports that the machine lost its network. */
  onOffline(fn: () => void): () => void;
}

const noop = (): void => {};

export const windowPageEvents: RtPageEvents = {
  onPageHide: (fn) => listen('pagehide', fn),
  onPageShow: (fn) => listen('pageshow', (event) => fn((event as PageTransitionEvent).persisted)),
  onOffline: (fn) => listen('offline', fn),
};

function listen(name: string, fn: (event: Event) => void): () => void {
  if (typeof window === 'undefined') return noop;
  window.addEventListener(name, fn);
  return () => window.removeEventListener(name, fn);
}

export interface RtClientOptions {
  url: string;
  /** Asked again on every attempt: the token may have changed. */
  protocols(): string[] | Promise<string[]>;
  onMessage(message: RtMessage): void;
  onStatus(online: boolean): void;
  onRevoked(reason: string): void;
  onBus(ok: boolean | null): void;
  createSocket?: RtSocketFactory;
  random?: Random;
  timers?: Timers;
  page?: RtPageEvents;
}

export class RtClient {
  private readonly options: RtClientOptions;
  private readonly createSocket: RtSocketFactory;
  private readonly random: Random;
  private readonly timers: Timers;
  private readonly page: RtPageEvents;

  private socket: RtSocket | null = null;
  private readonly watched = new Set<string>();
  private readonly versions = new Map<string, number>();
  private attempt = 0;
  private stopped = true;
  private online = false;
  private bus: boolean | null = null;
  private closedByPage = false;
  private connectGeneration = 0;
  private retryTimer: TimerHandle | null = null;
  private pingTimer: TimerHandle | null = null;
  private pongTimer: TimerHandle | null = null;
  private unlistenHide: (() => void) | null = null;
  private unlistenShow: (() => void) | null = null;
  private unlistenOffline: (() => void) | null = null;

  constructor(options: RtClientOptions) {
    this.options = options;
    this.createSocket = options.createSocket ?? webSocketFactory;
    this.random = options.random ?? systemRandom;
    this.timers = options.timers ?? systemTimers;
    this.page = options.page ?? windowPageEvents;
  }

  get isOnline(): boolean {
    return this.online;
  }

  get busOk(): boolean | null {
    return this.bus;
  }

  start(): void {
    if (!this.stopped) return;
    this.stopped = false;
    this.closedByPage = false;
    this.unlistenHide ??= this.page.onPageHide(() => this.pageHidden());
    this.unlistenShow ??= this.page.onPageShow((restored) => this.pageShown(restored));
    this.unlistenOffline ??= this.page.onOffline(() => this.probe());
    void this.connect();
  }

  stop(): void {
    this.closedByPage = false;
    this.halt(false);
  }

  watch(id: string): void {
    this.watched.add(id);
    this.sendWatch(id);
  }

  /** Forgets the session's version too: watching it again later starts a fresh sequence. */
  unwatch(id: string): void {
    this.watched.delete(id);
    this.versions.delete(id);
    this.send({ type: 'unwatch', session_id: id });
  }

  /** Another channel of the app just failed: find out now whether this one is still alive. */
  probe(): void {
    if (this.online) this.ping();
  }

  private halt(fromPageHide: boolean): void {
    this.stopped = true;
    this.clearRetry();
    this.stopKeepAlive();
    this.unlistenHide?.();
    this.unlistenHide = null;
    this.unlistenOffline?.();
    this.unlistenOffline = null;
    if (!fromPageHide) {
      this.unlistenShow?.();
      this.unlistenShow = null;
    }
    const socket = this.socket;
    this.socket = null;
    socket?.close(1000, 'bye');
    this.setOnline(false);
  }

  private async connect(): Promise<void> {
    if (this.stopped) return;
    const generation = ++this.connectGeneration;
    let protocols: string[] | null = null;
    try {
      protocols = await this.options.protocols();
    } catch {
      // Retried below, unless this attempt is no longer the current one.
    }
    // A stop, or a newer attempt, may have happened while the protocols were read.
    if (this.stopped || generation !== this.connectGeneration) return;
    if (protocols === null) {
      this.scheduleRetry();
      return;
    }
    try {
      this.socket = this.openSocket(protocols);
    } catch {
      this.scheduleRetry();
    }
  }

  private openSocket(protocols: string[]): RtSocket {
    let socket: RtSocket | null = null;
    const ifCurrent =
      <A extends unknown[]>(fn: (...args: A) => void) =>
      (...args: A): void => {
        if (socket !== null && this.socket === socket) fn(...args);
      };
    socket = this.createSocket(this.options.url, protocols, {
      open: ifCurrent(() => this.opened()),
      message: ifCurrent((data: unknown) => this.received(data)),
      close: ifCurrent((code: number, reason: string) => this.closed(code, reason)),
    });
    return socket;
  }

  private opened(): void {
    this.attempt = 0;
    this.setOnline(true);
    for (const id of this.watched) this.sendWatch(id);
    this.stopKeepAlive();
    this.pingTimer = this.timers.setInterval(() => this.ping(), PING_MS);
  }

  private received(data: unknown): void {
    this.clearPong();
    const message = parseRtMessage(data);
    if (message) this.deliver(message);
  }

  private closed(code: number, reason: string): void {
    this.socket = null;
    this.stopKeepAlive();
    this.setOnline(false);
    if (code === CLOSE_REVOKED) {
      this.halt(false);
      this.options.onRevoked(revokedReasonOf(reason));
      return;
    }
    this.scheduleRetry();
  }

  private deliver(message: RtMessage): void {
    switch (message.type) {
      case 'bus.status':
        if (typeof message.ok === 'boolean') this.setBus(message.ok);
        return;
      case 'pong':
        if (typeof message.bus_ok === 'boolean') this.setBus(message.bus_ok);
        break;
      case 'session.revoked':
        this.revoked(message.reason);
        return;
    }
    if (this.isStale(message)) return;
    this.options.onMessage(message);
  }

  private revoked(reason: unknown): void {
    this.stop();
    const text = typeof reason === 'string' ? reason.trim() : '';
    this.options.onRevoked(text === '' ? 'UNAUTHENTICATED' : text.toUpperCase());
  }

  /** Versions only grow per session; an older or repeated one is a notice already acted upon. */
  private isStale({ session_id: id, version }: RtMessage): boolean {
    if (id === undefined || version === undefined) return false;
    const seen = this.versions.get(id);
    if (seen !== undefined && version <= seen) return true;
    this.versions.set(id, version);
    return false;
  }

  private ping(): void {
    this.send({ type: 'ping' });
    const socket = this.socket;
    if (this.pongTimer !== null || socket === null) return;
    this.pongTimer = this.timers.setTimeout(() => {
      this.pongTimer = null;
      if (this.socket === socket) this.dropDead(socket);
    }, PONG_WAIT_MS);
  }

  /** A silent socket is dropped at once: the web view may take tens of seconds to notice. */
  private dropDead(socket: RtSocket): void {
    this.socket = null;
    this.stopKeepAlive();
    this.setOnline(false);
    socket.close(CLOSE_PONG_TIMEOUT, 'pong timeout');
    this.scheduleRetry();
  }

  private scheduleRetry(): void {
    if (this.stopped) return;
    this.clearRetry();
    this.attempt += 1;
    const delay = reconnectDelayMs(this.attempt, this.random());
    this.retryTimer = this.timers.setTimeout(() => {
      this.retryTimer = null;
      void this.connect();
    }, delay);
  }

  private pageHidden(): void {
    this.closedByPage = true;
    // The server closes this machine's attendance at once instead of waiting for a timeout.
    this.send({ type: 'bye' });
    this.halt(true);
  }

  private pageShown(restored: boolean): void {
    if (!restored || !this.closedByPage) return;
    this.closedByPage = false;
    this.start();
  }

  private sendWatch(id: string): void {
    this.send({ type: 'watch', session_id: id, caps: [CHAT_MESSAGE_CAP] });
  }

  /** Frames are sent only while the socket is open; otherwise they are dropped. */
  private send(frame: Record<string, unknown>): void {
    if (this.online && this.socket) this.socket.send(JSON.stringify(frame));
  }

  private setOnline(online: boolean): void {
    if (!online) this.setBus(null);
    if (this.online === online) return;
    this.online = online;
    this.options.onStatus(online);
  }

  private setBus(ok: boolean | null): void {
    if (this.bus === ok) return;
    this.bus = ok;
    this.options.onBus(ok);
  }

  private stopKeepAlive(): void {
    if (this.pingTimer !== null) this.timers.clearInterval(this.pingTimer);
    this.pingTimer = null;
    this.clearPong();
  }

  private clearPong(): void {
    if (this.pongTimer !== null) this.timers.clearTimeout(this.pongTimer);
    this.pongTimer = null;
  }

  private clearRetry(): void {
    if (this.retryTimer !== null) this.timers.clearTimeout(this.retryTimer);
    this.retryTimer = null;
  }
}
