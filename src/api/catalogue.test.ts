import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  Kind,
  TypeInfo,
  buildSchema,
  getNamedType,
  isEnumType,
  isInputObjectType,
  isIntrospectionType,
  isObjectType,
  isSpecifiedScalarType,
  parse,
  validate,
  visit,
  visitWithTypeInfo,
} from 'graphql';
import type {
  DocumentNode,
  FragmentDefinitionNode,
  GraphQLNamedType,
  GraphQLSchema,
  OperationDefinitionNode,
} from 'graphql';
import { describe, expect, it } from 'vitest';

const apiDir = fileURLToPath(new URL('.', import.meta.url));
const schemaFile = fileURLToPath(new URL('../../schema/classroom.graphql', import.meta.url));

// The operations are the whole contract: the server logs and rate-limits by these names, and the
// schema must answer each of them as written.
const OPERATION_COUNT = 69;

interface Located<T> {
  file: string;
  node: T;
}

function loadCatalogue() {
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
  return { operations, fragments };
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
function documentFor(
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

const schema: GraphQLSchema = buildSchema(readFileSync(schemaFile, 'utf8'));
const catalogue = loadCatalogue();
const fragmentsByName = new Map(catalogue.fragments.map(({ node }) => [node.name.value, node]));

describe('operation catalogue', () => {
  it('has exactly the 69 operations, each named once', () => {
    const names = catalogue.operations.map(({ node }) => node.name?.value);
    expect(names).not.toContain(undefined);
    expect(names).toHaveLength(OPERATION_COUNT);
    const repeated = names.filter((name, index) => names.indexOf(name) !== index);
    expect(repeated).toEqual([]);
  });

  it('defines each fragment exactly once across all files', () => {
    const places = new Map<string, string[]>();
    for (const { file, node } of catalogue.fragments) {
      places.set(node.name.value, [...(places.get(node.name.value) ?? []), file]);
    }
    const repeated = [...places].filter(([, files]) => files.length > 1);
    expect(repeated).toEqual([]);
  });

  it('uses every fragment in some operation', () => {
    const used = new Set<string>();
    for (const { node } of catalogue.operations) {
      for (const definition of documentFor(node, fragmentsByName).definitions) {
        if (definition.kind === Kind.FRAGMENT_DEFINITION) used.add(definition.name.value);
      }
    }
    const unused = [...fragmentsByName.keys()].filter((name) => !used.has(name));
    expect(unused).toEqual([]);
  });

  it.each(
    catalogue.operations.map(({ file, node }) => [node.name?.value ?? '?', file, node] as const),
  )('%s (%s) is valid against the schema', (_name, _file, operation) => {
    const errors = validate(schema, documentFor(operation, fragmentsByName));
    expect(errors.map((error) => error.message)).toEqual([]);
  });
});

describe('schema', () => {
  // The schema describes exactly what the student app exchanges; a field, type or enum that no
  // operation reaches is a drift between the two (a renamed field, a forgotten selection).
  const selected = new Map<string, Set<string>>();
  const reachedTypes = new Set<string>();

  const reach = (type: GraphQLNamedType) => {
    if (reachedTypes.has(type.name)) return;
    reachedTypes.add(type.name);
    if (isInputObjectType(type)) {
      for (const field of Object.values(type.getFields())) reach(getNamedType(field.type));
    }
  };

  const typeInfo = new TypeInfo(schema);
  for (const { node } of catalogue.operations) {
    visit(
      documentFor(node, fragmentsByName),
      visitWithTypeInfo(typeInfo, {
        Field() {
          const parent = typeInfo.getParentType();
          const field = typeInfo.getFieldDef();
          if (!parent || !field) return;
          const names = selected.get(parent.name) ?? new Set<string>();
          names.add(field.name);
          selected.set(parent.name, names);
          reach(parent);
          reach(getNamedType(field.type));
          for (const argument of field.args) reach(getNamedType(argument.type));
        },
        VariableDefinition(definition) {
          const type = typeInfo.getInputType();
          if (type) reach(getNamedType(type));
          else throw new Error(`unknown variable type in ${definition.variable.name.value}`);
        },
      }),
    );
  }

  const ownTypes = Object.values(schema.getTypeMap()).filter(
    (type) => !isIntrospectionType(type) && !isSpecifiedScalarType(type),
  );

  it('has only fields that some operation selects', () => {
    const unselected = ownTypes.filter(isObjectType).flatMap((type) =>
      Object.keys(type.getFields())
        .filter((field) => !selected.get(type.name)?.has(field))
        .map((field) => `${type.name}.${field}`),
    );
    expect(unselected).toEqual([]);
  });

  it('has only enums and input types that some operation reaches', () => {
    const unreached = ownTypes
      .filter((type) => isEnumType(type) || isInputObjectType(type))
      .map((type) => type.name)
      .filter((name) => !reachedTypes.has(name));
    expect(unreached).toEqual([]);
  });

  it('uses no scalars beyond the built-in ones', () => {
    expect(
      ownTypes.filter(
        (type) => !isObjectType(type) && !isEnumType(type) && !isInputObjectType(type),
      ),
    ).toEqual([]);
  });
});
