// Reads the operation catalogue and the schema from disk, for the tests that check them against
// each other and against the development server.
import { readFileSync, readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Kind, buildSchema, parse, visit } from 'graphql';
import type {
  DocumentNode,
  FragmentDefinitionNode,
  GraphQLSchema,
  OperationDefinitionNode,
} from 'graphql';

// Paths from the module's own file name: under jsdom the global URL is not Node's.
const apiDir = join(dirname(fileURLToPath(import.meta.url)), '..');
const schemaFile = join(apiDir, '../../schema/classroom.graphql');

export interface Located<T> {
  file: string;
  node: T;
}

export interface Catalogue {
  operations: Located<OperationDefinitionNode>[];
  fragments: Located<FragmentDefinitionNode>[];
  fragmentsByName: Map<string, FragmentDefinitionNode>;
}

export function loadSchema(): GraphQLSchema {
  return buildSchema(readFileSync(schemaFile, 'utf8'));
}

export function loadCatalogue(): Catalogue {
  const files = readdirSync(apiDir)
    .filter((name) => name.endsWith('.graphql'))
    .sort();
  const operations: Located<OperationDefinitionNode>[] = [];
  const fragments: Located<FragmentDefinitionNode>[] = [];
  for (const file of files) {
    const document = parse(readFileSync(join(apiDir, file), 'utf8'));
    for (const definition of document.definitions) {
      if (definition.kind === Kind.OPERATION_DEFINITION)
        operations.push({ file, node: definition });
      else if (definition.kind === Kind.FRAGMENT_DEFINITION)
        fragments.push({ file, node: definition });
      else
        throw new Error(`${file}: only operations and fragments belong here (${definition.kind})`);
    }
  }
  const fragmentsByName = new Map(fragments.map(({ node }) => [node.name.value, node]));
  return { operations, fragments, fragmentsByName };
}

function spreadsOf(node: OperationDefinitionNode | FragmentDefinitionNode): string[] {
  const names: string[] = [];
  visit(node, {
    FragmentSpread(spread) {
      names.push(spread.name.value);
    },
  });
  return names;
}

/** The operation together with every fragment it spreads, directly or through other fragments. */
export function documentFor(
  operation: OperationDefinitionNode,
  fragmentsByName: Map<string, FragmentDefinitionNode>,
): DocumentNode {
  const needed = new Map<string, FragmentDefinitionNode>();
  const pending = spreadsOf(operation);
  for (let name = pending.pop(); name !== undefined; name = pending.pop()) {
    const fragment = fragmentsByName.get(name);
    if (!fragment || needed.has(name)) continue;
    needed.set(name, fragment);
    pending.push(...spreadsOf(fragment));
  }
  return { kind: Kind.DOCUMENT, definitions: [operation, ...needed.values()] };
}

/** The named operation of the catalogue with the fragments it needs, as the app sends it. */
export function operationDocument(catalogue: Catalogue, name: string): DocumentNode {
  const found = catalogue.operations.find(({ node }) => node.name?.value === name);
  if (!found) throw new Error(`no operation ${name}`);
  return documentFor(found.node, catalogue.fragmentsByName);
}
