/** Reads until the value equals `expected` (as JSON), failing with the last value after 40 s. */
export async function eventually<T>(
  what: string,
  read: () => Promise<T>,
  expected: T,
): Promise<void> {
  for (let waited = 0; ; waited += 100) {
    const value = await read();
    if (JSON.stringify(value) === JSON.stringify(expected)) return;
    if (waited > 40_000) throw new Error(`${what}: ${JSON.stringify(value)}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}
