import {
  Kind,
  TypeInfo,
  getNamedType,
  isEnumType,
  isInputObjectType,
  isIntrospectionType,
  isObjectType,
  isSpecifiedScalarType,
  validate,
  visit,
  visitWithTypeInfo,
} from 'graphql';
import type { GraphQLNamedType } from 'graphql';
import { describe, expect, it } from 'vitest';
import { documentFor, loadCatalogue, loadSchema } from './testing/catalogue';

// The operations are the whole contract: the server logs and rate-limits by these names, and the
// schema must answer each of them as written.
const OPERATION_COUNT = 69;

const schema = loadSchema();
const catalogue = loadCatalogue();
const { fragmentsByName } = catalogue;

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
