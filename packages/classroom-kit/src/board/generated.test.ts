import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, describe, expect, it } from 'vitest';

const here = dirname(fileURLToPath(import.meta.url));
const committed = join(here, 'generated');
const script = resolve(here, '../../scripts/gen-proto.mjs');

function listFiles(dir: string): string[] {
  return readdirSync(dir, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => relative(dir, join(entry.parentPath, entry.name)))
    .sort();
}

describe('generated board messages', () => {
  const fresh = mkdtempSync(join(tmpdir(), 'veltra-proto-'));
  afterAll(() => rmSync(fresh, { recursive: true, force: true }));

  // The model and every operation builder read the committed messages; a .proto change without
  // `npm run proto` would leave clients encoding the old wire format.
  it('match the current .proto files', () => {
    execFileSync(process.execPath, [script, fresh], { stdio: 'pipe' });
    const files = listFiles(fresh);
    expect(files.length).toBeGreaterThan(0);
    expect(listFiles(committed), 'generated files differ: run npm run proto').toEqual(files);
    for (const file of files) {
      const same =
        readFileSync(join(fresh, file), 'utf8') === readFileSync(join(committed, file), 'utf8');
      expect(same, `${file} is stale: run npm run proto`).toBe(true);
    }
  }, 60_000);
});
