// A plain observable holder: every change replaces the object and tells the subscribers.

export class StateCell<T extends object> {
  private readonly subscribers = new Set<(value: T) => void>();

  constructor(private value: T) {}

  get(): T {
    return this.value;
  }

  patch(change: Partial<T>): void {
    if (Object.keys(change).length === 0) return;
    this.value = { ...this.value, ...change };
    for (const subscriber of [...this.subscribers]) subscriber(this.value);
  }

  subscribe(subscriber: (value: T) => void): () => void {
    this.subscribers.add(subscriber);
    return () => this.subscribers.delete(subscriber);
  }
}
