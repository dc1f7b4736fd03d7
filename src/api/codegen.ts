import type { CodegenConfig } from '@graphql-codegen/cli';

// Typed documents for every operation of the catalogue, generated from the schema and the .graphql
// files beside this one (npm run codegen). Paths are relative to the repository root, where npm
// runs its scripts and Vitest its tests.
const config: CodegenConfig = {
  schema: 'schema/classroom.graphql',
  documents: 'src/api/*.graphql',
  ignoreNoDocuments: false,
  generates: {
    'src/generated/gql/graphql.ts': {
      plugins: ['typescript-operations', 'typed-document-node'],
      config: {
        // String unions erase at build time and compare with the server's texts directly.
        enumsAsTypes: true,
        useTypeImports: true,
        // Each document carries the fragments it spreads, once, so it can be sent as it is.
        dedupeFragments: true,
      },
    },
  },
};

export default config;
