// Regenerates the TypeScript messages of proto/veltra/collab/v1 with protoc and protoc-gen-es.
// Usage: node packages/classroom-kit/scripts/gen-proto.mjs [outDir]
// Without outDir the committed tree under src/board/generated is replaced.
import { execFileSync } from 'node:child_process';
import { readdirSync, rmSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const kitDir = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const rootDir = resolve(kitDir, '../..');
const protoDir = join(rootDir, 'proto');
const sourceDir = join(protoDir, 'veltra/collab/v1');
const outDir = resolve(process.argv[2] ?? join(kitDir, 'src/board/generated'));
const plugin = join(rootDir, 'node_modules/.bin/protoc-gen-es');

const sources = readdirSync(sourceDir)
  .filter((name) => name.endsWith('.proto'))
  .sort()
  .map((name) => join(sourceDir, name));

rmSync(join(outDir, 'veltra'), { recursive: true, force: true });
execFileSync(
  'protoc',
  [
    `-I${protoDir}`,
    `--plugin=protoc-gen-es=${plugin}`,
    `--es_out=${outDir}`,
    '--es_opt=target=ts,import_extension=none',
    ...sources,
  ],
  { stdio: 'inherit' },
);
