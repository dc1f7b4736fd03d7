// Turns the class session's Focus setting into a real lock of the student's window, keeps the
// capture block in step, watches the control channel, and delivers every focus report through the
// outbox in order. Pure logic: the window lock, the outbox, the server call and the clock are ports.
//
// Three serialisers keep the order of things: the command chain (bridge calls, one at a time, each
// reading the state when it runs), the push chain (reports reach the outbox in the order they were
// made) and a single drain.

import type { FocusBridge, FocusBridgeEvent, FocusCapability } from '../shell/focus';
import { systemTimers, type TimerHandle, type Timers } from '../timers';
import {
  INITIAL_LINK_WATCH,
  msUntilOfflineUnlock,
  nextLinkWatch,
  type LinkWatch,
} from './link-watch';
import { memoryOutbox, type FocusOutbox, type FocusReport } from './outbox';

export const OUTBOX_RETRY_MIN_MS = 5_000;
export const OUTBOX_RETRY_MAX_MS = 60_000;
export const OUTBOX_MAX_SERVER_FAILS = 20;

export interface FocusRoom {
  sessionId: string;
  focusOn: boolean;
  captureBlock: boolean;
}

export type StudentFocus = 'off' | 'locking' | 'on' | 'unlockedOffline';

export interface FocusView {
  focus: StudentFocus;
  /** The bridge has really locked the window. */
  locked: boolean;
  /** Focus is on but locking failed (and was reported). */
  failed: boolean;
}

/** How a failed send is handled: wait for the network, count a server fault, or drop a refusal. */
export type SendFailure = 'network' | 'server' | 'refused';

export interface FocusControllerDeps {
  bridge: FocusBridge;
  report: (sessionId: string, report: FocusReport) => Promise<unknown>;
  outbox?: FocusOutbox;
  /** Whether sending may start at all (a session token exists). */
  canSend?: () => boolean | Promise<boolean>;
  classify?: (error: unknown) => SendFailure;
  timers?: Timers;
}

const OFF_VIEW: FocusView = { focus: 'off', locked: false, failed: false };

const settle = (promise: Promise<unknown>): Promise<void> =>
  promise.then(
    () => undefined,
    () => undefined,
  );

export class FocusController {
  private readonly bridge: FocusBridge;
  private readonly sendReport: FocusControllerDeps['report'];
  private readonly outbox: FocusOutbox;
  private readonly canSend: () => boolean | Promise<boolean>;
  private readonly classify: (error: unknown) => SendFailure;
  private readonly timers: Timers;

  private room: FocusRoom | null = null;
  private locked = false;
  private locking = false;
  private failed = false;
  private captureOn = false;
  private wsOnline = true;
  private watch: LinkWatch = INITIAL_LINK_WATCH;
  private offlineAt: number | null = null;
  private gqlOkAt = -Infinity;
  private offlineTimer: TimerHandle | null = null;
  private commandChain: Promise<void> = Promise.resolve();
  private pushChain: Promise<void> = Promise.resolve();
  private draining: Promise<void> | null = null;
  private drainAgain = false;
  private retryTimer: TimerHandle | null = null;
  private retryDelay = OUTBOX_RETRY_MIN_MS;
  private readonly serverFails = new Map<number, number>();
  private unsubscribe: (() => void) | null = null;
  private readonly listeners = new Set<() => void>();
  private lastView: FocusView = OFF_VIEW;
  private caps: Promise<FocusCapability[]> | null = null;

  constructor(deps: FocusControllerDeps) {
    this.bridge = deps.bridge;
    this.sendReport = deps.report;
    this.outbox = deps.outbox ?? memoryOutbox();
    this.canSend = deps.canSend ?? (() => true);
    this.classify = deps.classify ?? (() => 'network');
    this.timers = deps.timers ?? systemTimers;
  }

  // ---- what the room and the app call ----

  enter(room: FocusRoom): void {
    const previous = this.room;
    if (previous?.sessionId !== room.sessionId) this.failed = false;
    if (room.focusOn && !previous?.focusOn) this.failed = false;
    this.room = { ...room };
    this.unsubscribe ??= this.bridge.subscribe((event) => this.onBridgeEvent(event));
    void this.reconcile();
    this.drain();
  }

  setWsOnline(online: boolean): void {
    this.wsOnline = online;
    this.tick(online);
  }

  gqlOk(): void {
    this.gqlOkAt = this.timers.now();
    this.tick(true);
    // With the socket still down the minute starts again from this read.
    if (!this.wsOnline) this.tick(false);
  }

  retryLock(): void {
    this.failed = false;
    void this.reconcile();
  }

  /** Releases everything and keeps draining; resolves once the window is unlocked. */
  unlockAll(options: { offline?: boolean } = {}): Promise<void> {
    const room = this.room;
    const channelDown = options.offline === true || this.watch.downSince !== null;
    if (room && (this.locked || this.locking) && this.offlineAt === null && channelDown) {
      // Leaving while the channel is down still tells the teacher when the lock ended.
      void this.push(room.sessionId, { event: 'UNLOCKED_OFFLINE', occurredAt: this.isoNow() });
    }
    this.room = null;
    this.failed = false;
    this.offlineAt = null;
    this.wsOnline = true;
    this.watch = INITIAL_LINK_WATCH;
    this.clearOfflineTimer();
    this.unsubscribe?.();
    this.unsubscribe = null;
    return this.command(async () => {
      await settle(this.bridge.setCaptureBlock(false));
      this.captureOn = false;
      await settle(this.bridge.unlock());
      this.locked = false;
      this.drain();
    });
  }

  view(): FocusView {
    return this.lastView;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  /** Resolves when the command chain, the push chain and the drain are all idle. */
  async settled(): Promise<void> {
    for (;;) {
      const commands = this.commandChain;
      const pushes = this.pushChain;
      const drain = this.draining;
      await commands;
      await pushes;
      if (drain) await drain;
      if (commands === this.commandChain && pushes === this.pushChain && !this.draining) return;
    }
  }

  // ---- the view ----

  private computeView(): FocusView {
    const focusOn = this.room?.focusOn === true;
    let focus: StudentFocus = 'off';
    if (this.offlineAt !== null) focus = 'unlockedOffline';
    else if (focusOn) focus = this.locked || this.failed ? 'on' : 'locking';
    return { focus, locked: this.locked, failed: this.failed && focusOn };
  }

  private publish(): void {
    const next = this.computeView();
    const last = this.lastView;
    if (next.focus === last.focus && next.locked === last.locked && next.failed === last.failed) {
      return;
    }
    this.lastView = next;
    for (const listener of [...this.listeners]) listener();
  }

  // ---- the command chain ----

  private command(job: () => Promise<void>): Promise<void> {
    const run = settle(this.commandChain.then(job)).then(() => this.publish());
    this.commandChain = run;
    return run;
  }

  private capabilities(): Promise<FocusCapability[]> {
    this.caps ??= this.bridge.capabilities().catch(() => []);
    return this.caps;
  }

  private reconcile(): Promise<void> {
    return this.command(async () => {
      const caps = await this.capabilities();
      const room = this.room;
      const want = room !== null && room.focusOn && this.offlineAt === null && !this.failed;
      if (want && !this.locked && !caps.includes('FOCUS_LOCK')) {
        // No report: the server already knows this device cannot lock from its join.
        this.failed = true;
      } else if (want && !this.locked) {
        await this.lockFor(room);
      }
      if (this.locked && !(this.room?.focusOn === true && this.offlineAt === null)) {
        await settle(this.bridge.unlock());
        this.locked = false;
      }
      const wantCapture = this.room?.captureBlock === true && caps.includes('CAPTURE_BLOCK');
      if (wantCapture !== this.captureOn) {
        try {
          await this.bridge.setCaptureBlock(wantCapture);
          this.captureOn = wantCapture;
        } catch {
          // The next session read tries again.
        }
      }
    });
  }

  private async lockFor(room: FocusRoom): Promise<void> {
    this.locking = true;
    this.publish();
    const lockingQueued = this.push(room.sessionId, { state: 'LOCKING' });
    try {
      await this.bridge.lock();
      this.locked = true;
      await lockingQueued;
      const current = this.room;
      if (current?.sessionId === room.sessionId && current.focusOn) {
        void this.push(room.sessionId, { state: 'LOCKED', occurredAt: this.isoNow() });
      }
    } catch {
      this.failed = true;
      await lockingQueued;
      void this.push(room.sessionId, {
        state: 'FAILED',
        reason: 'OS_ERROR',
        event: 'LOCK_FAILED',
        occurredAt: this.isoNow(),
      });
    } finally {
      this.locking = false;
    }
  }

  private onBridgeEvent(event: FocusBridgeEvent): void {
    const room = this.room;
    if (!room || !this.locked) return;
    const occurredAt = event.at.toISOString();
    if (event.type === 'lost') {
      void this.push(room.sessionId, { state: 'LOST', event: event.cause, occurredAt });
    } else if (event.type === 'returned') {
      void this.push(room.sessionId, { state: 'LOCKED', event: 'RETURNED', occurredAt });
    } else {
      void this.push(room.sessionId, { event: 'MULTI_MONITOR', occurredAt });
    }
  }

  // ---- the link watch ----

  private tick(healthy: boolean): void {
    const now = this.timers.now();
    const before = this.watch;
    this.watch = nextLinkWatch(before, healthy, now);
    this.clearOfflineTimer();
    if (healthy) this.channelBack();
    else if (!before.unlocked && this.watch.unlocked) this.offlineUnlock();
    const wait = msUntilOfflineUnlock(this.watch, now);
    if (wait !== null) {
      this.offlineTimer = this.timers.setTimeout(() => {
        this.offlineTimer = null;
        this.tick(this.wsOnline);
      }, wait);
    }
  }

  private clearOfflineTimer(): void {
    if (this.offlineTimer !== null) this.timers.clearTimeout(this.offlineTimer);
    this.offlineTimer = null;
  }

  private offlineUnlock(): void {
    const room = this.room;
    if (!room || !(this.locked || this.locking)) return;
    this.offlineAt = this.timers.now();
    // Waits in the outbox until the network is back, even if the student leaves or quits.
    void this.push(room.sessionId, { event: 'UNLOCKED_OFFLINE', occurredAt: this.isoNow() });
    void this.reconcile();
  }

  private channelBack(): void {
    if (this.offlineAt !== null) {
      this.offlineAt = null;
      void this.reconcile();
    }
    this.drain();
  }

  private linkDown(): boolean {
    const downSince = this.watch.downSince;
    return this.room !== null && downSince !== null && this.gqlOkAt < downSince;
  }

  // ---- reports: push and drain ----

  private push(sessionId: string, report: FocusReport): Promise<void> {
    const queued = settle(this.pushChain.then(() => this.outbox.push(sessionId, report)));
    this.pushChain = queued;
    void queued.then(() => this.drain());
    return queued;
  }

  private drain(): void {
    if (this.draining) {
      this.drainAgain = true;
      return;
    }
    this.draining = this.runDrain()
      .catch(() => this.retryLater())
      .finally(() => {
        this.draining = null;
        if (this.drainAgain) {
          this.drainAgain = false;
          this.drain();
        }
      });
  }

  private async runDrain(): Promise<void> {
    await this.pushChain;
    for (;;) {
      const [head] = await this.outbox.list();
      if (!head) {
        this.retryDelay = OUTBOX_RETRY_MIN_MS;
        return;
      }
      if (this.linkDown() || !(await this.canSend())) {
        this.retryLater();
        return;
      }
      try {
        await this.sendReport(head.sessionId, head.report);
      } catch (error) {
        if (!this.keepsAfterFailure(head.id, this.classify(error))) {
          await this.outbox.ack(head.id);
          continue;
        }
        this.retryLater();
        return;
      }
      this.serverFails.delete(head.id);
      this.retryDelay = OUTBOX_RETRY_MIN_MS;
      await this.outbox.ack(head.id);
    }
  }

  /** True when the item stays for a later try; false when it is given up. */
  private keepsAfterFailure(id: number, failure: SendFailure): boolean {
    if (failure === 'network') return true;
    const fails = (this.serverFails.get(id) ?? 0) + 1;
    if (failure === 'server' && fails < OUTBOX_MAX_SERVER_FAILS) {
      this.serverFails.set(id, fails);
      return true;
    }
    this.serverFails.delete(id);
    return false;
  }

  private retryLater(): void {
    if (this.retryTimer !== null) this.timers.clearTimeout(this.retryTimer);
    this.retryTimer = this.timers.setTimeout(() => {
      this.retryTimer = null;
      this.drain();
    }, this.retryDelay);
    this.retryDelay = Math.min(this.retryDelay * 2, OUTBOX_RETRY_MAX_MS);
  }

  private isoNow(): string {
    return new Date(this.timers.now()).toISOString();
  }
}
