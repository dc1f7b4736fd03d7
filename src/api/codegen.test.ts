import { readFileSync } from 'node:fs';
import { generate } from '@graphql-codegen/cli';
import { describe, expect, it } from 'vitest';
import config from './codegen';

interface GeneratedFile {
  filename: string;
  content: string;
}

describe('generated operation types', () => {
  // Screens import their documents and result types from the generated file; a schema or
  // document change without `npm run codegen` would leave them typed against the old contract.
  it('match the current schema and documents', async () => {
    const outputs = (await generate({ ...config, silent: true }, false)) as GeneratedFile[];
    expect(outputs.length).toBeGreaterThan(0);
    for (const { filename, content } of outputs) {
      const onDisk = readFileSync(filename, 'utf8');
      expect(onDisk === content, `${filename} is stale: run npm run codegen`).toBe(true);
    }
  }, 60_000);
});
