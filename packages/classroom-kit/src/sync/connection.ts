// The socket of one board: dialing, telling a refusal from a loss, and trying again after a
// jittered back-off.

import { CLOSE_DEAD, CLOSE_NORMAL, CLOSE_REVOKED, FATAL_CLOSE } from './constants';
import { TimerSlot, type SocketLike, type SyncEnv } from './env';
import { Backoff } from './outage';

export interface ConnectionHost {
  /** Runs before each dial; the first one loads the durable queue. */
  beforeDial(): Promise<void>;
  protocols(): string[] | Promise<string[]>;
  opened(): void;
  received(data: unknown): void;
  /** The socket is gone (closed, failed, abandoned or stopped): whatever belonged to it ends. */
  forgotten(): void;
  /** The connection was lost and another will be tried; `at` is when it most likely went. */
  lost(at: number): void;
  /** Closed with a code after which trying again is pointless. */
  refused(code: number, reason: string): void;
}

export class Connection {
  private socket: SocketLike | null = null;
  private dialing = false;
  private stopped = true;
  private fatalCode: number | null = null;
  /** Counts sockets, so that a step that awaited can tell whether its socket is still the one. */
  private opened = 0;
  private readonly backoff = new Backoff();
  private readonly retry: TimerSlot;

  constructor(
    private readonly env: SyncEnv,
    private readonly url: string,
    private readonly host: ConnectionHost,
  ) {
    this.retry = new TimerSlot(env.timers);
  }

  get running(): boolean {
    return !this.stopped;
  }

  /** Which socket is current; changes with every new socket. */
  get generation(): number {
    return this.opened;
  }

  /** Stopped by a refusal that a retry may overcome (a revoked session never does). */
  get restartable(): boolean {
    return this.stopped && this.fatalCode !== null && this.fatalCode !== CLOSE_REVOKED;
  }

  start(): void {
    if (!this.stopped) return;
    this.stopped = false;
    this.fatalCode = null;
    this.backoff.reset();
    void this.dial();
  }

  stop(): void {
    const socket = this.socket;
    this.halt();
    socket?.close(CLOSE_NORMAL, 'bye');
  }

  /** The server answered the greeting: the next loss waits the shortest time again. */
  greeted(): void {
    this.backoff.reset();
  }

  /** Dials at once unless a socket exists; the back-off starts again. */
  retryNow(): void {
    this.backoff.reset();
    this.retry.clear();
    void this.dial();
  }

  send(bytes: Uint8Array): boolean {
    if (!this.socket) return false;
    try {
      this.socket.send(bytes);
      return true;
    } catch {
      return false;
    }
  }

  /** Gives up on a socket that went silent; its own close event will be ignored. */
  abandon(lostAt: number): void {
    const socket = this.socket;
    this.forget();
    socket?.close(CLOSE_DEAD, 'dead');
    this.lose(lostAt);
  }

  private async dial(): Promise<void> {
    if (this.socket || this.dialing) return;
    this.dialing = true;
    try {
      await this.host.beforeDial();
      const protocols = await this.host.protocols();
      if (this.stopped || this.socket) return;
      this.use(this.env.socket(this.url, protocols));
    } catch {
      this.tryLater();
    } finally {
      this.dialing = false;
    }
  }

  private use(socket: SocketLike): void {
    socket.binaryType = 'arraybuffer';
    this.socket = socket;
    this.opened += 1;
    const current = () => this.socket === socket;
    socket.onopen = () => current() && this.host.opened();
    socket.onmessage = (event) => current() && this.host.received(event.data);
    socket.onclose = (event) => current() && this.closed(event.code, event.reason);
    socket.onerror = () => current() && this.lose(this.env.clock.now());
  }

  private closed(code: number, reason: string): void {
    if (!FATAL_CLOSE.has(code)) {
      this.lose(this.env.clock.now());
      return;
    }
    this.halt();
    this.fatalCode = code;
    this.host.refused(code, reason);
  }

  private lose(at: number): void {
    this.forget();
    this.host.lost(at);
    this.tryLater();
  }

  private forget(): void {
    if (this.socket) this.host.forgotten();
    this.socket = null;
  }

  private halt(): void {
    this.stopped = true;
    this.retry.clear();
    this.forget();
  }

  private tryLater(): void {
    if (this.stopped) return;
    this.retry.arm(this.backoff.next(this.env.random), () => void this.dial());
  }
}
