// A seed file with a larger class: the demo school plus `size` more students in Toán 4A (user
// names "hs1", "hs2", … with the password "hocsinh123").
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

export const BIG_CLASS_SUBJECT = 'sub-toan-4a';
export const BIG_CLASS_OPEN_SESSION = 'ses-toan-4a-open';
export const BIG_CLASS_PASSWORD = 'hocsinh123';

interface Seed {
  accounts: Record<string, unknown>[];
  subjects: { id: string; students: string[] }[];
}

export interface SeedFile {
  file: string;
  /** Account id of each added student, "hs<n>" at index n − 1. */
  accountIds: string[];
  remove: () => Promise<void>;
}

export async function bigClassSeed(size: number): Promise<SeedFile> {
  const demo = path.resolve(import.meta.dirname, '../seed/demo.json');
  const seed = JSON.parse(await readFile(demo, 'utf8')) as Seed;
  const subject = seed.subjects.find((s) => s.id === BIG_CLASS_SUBJECT);
  const accountIds: string[] = [];
  for (let i = 1; i <= size; i += 1) {
    const id = `acc-bench-${i}`;
    seed.accounts.push({
      id,
      school: 'demo',
      username: `hs${i}`,
      password: BIG_CLASS_PASSWORD,
      fullName: `Học sinh ${i}`,
      givenName: `HS${i}`,
      kind: 'STUDENT',
      grade: 4,
    });
    subject?.students.push(id);
    accountIds.push(id);
  }
  const dir = await mkdtemp(path.join(tmpdir(), 'veltra-seed-'));
  const file = path.join(dir, 'big-class.json');
  await writeFile(file, JSON.stringify(seed));
  return { file, accountIds, remove: () => rm(dir, { recursive: true, force: true }) };
}
