// Checks that a GraphQL answer carries exactly what its document selected: the selected
// response names in selection order, nothing else, and values of the declared types.
import {
  Kind,
  OperationTypeNode,
  getNullableType,
  isEnumType,
  isListType,
  isNonNullType,
  isObjectType,
  typeFromAST,
} from 'graphql';
import type {
  DocumentNode,
  FragmentDefinitionNode,
  GraphQLObjectType,
  GraphQLOutputType,
  GraphQLSchema,
  OperationDefinitionNode,
  SelectionSetNode,
} from 'graphql';

interface Walk {
  schema: GraphQLSchema;
  fragments: Map<string, FragmentDefinitionNode>;
  problems: string[];
  /** Whether keys must come in selection order, as the server writes them. */
  ordered: boolean;
}

/** Response name → field name of the selections that apply to an object of `type`. */
function collectFields(walk: Walk, type: GraphQLObjectType, set: SelectionSetNode) {
  const fields = new Map<string, { name: string; set?: SelectionSetNode }[]>();
  const visit = (selections: SelectionSetNode) => {
    for (const selection of selections.selections) {
      if (selection.kind === Kind.FIELD) {
        const key = selection.alias?.value ?? selection.name.value;
        const entry = { name: selection.name.value, set: selection.selectionSet };
        fields.set(key, [...(fields.get(key) ?? []), entry]);
        continue;
      }
      const fragment =
        selection.kind === Kind.FRAGMENT_SPREAD
          ? walk.fragments.get(selection.name.value)
          : selection;
      if (!fragment) continue;
      const condition = fragment.typeCondition
        ? typeFromAST(walk.schema, fragment.typeCondition)
        : type;
      const applies =
        condition === type ||
        (condition !== undefined &&
          !isObjectType(condition) &&
          walk.schema.isSubType(condition as never, type));
      if (applies) visit(fragment.selectionSet);
    }
  };
  visit(set);
  return fields;
}

function checkValue(
  walk: Walk,
  path: string,
  type: GraphQLOutputType,
  value: unknown,
  sets: SelectionSetNode[],
) {
  if (value === null) {
    if (isNonNullType(type)) walk.problems.push(`${path}: null for a non-null field`);
    return;
  }
  const inner = getNullableType(type);
  if (isListType(inner)) {
    if (!Array.isArray(value)) walk.problems.push(`${path}: not a list`);
    else value.forEach((item, i) => checkValue(walk, `${path}[${i}]`, inner.ofType, item, sets));
    return;
  }
  if (isEnumType(inner)) {
    if (!inner.getValues().some((v) => v.name === value)) {
      walk.problems.push(`${path}: ${JSON.stringify(value)} is not a ${inner.name}`);
    }
    return;
  }
  if (isObjectType(inner)) {
    checkObject(walk, path, inner, value, sets);
    return;
  }
  const expected: Record<string, string> = {
    String: 'string',
    ID: 'string',
    Int: 'number',
    Float: 'number',
    Boolean: 'boolean',
  };
  const kind = expected[inner.toString()];
  if (kind && typeof value !== kind) walk.problems.push(`${path}: not a ${inner.toString()}`);
}

function checkObject(
  walk: Walk,
  path: string,
  type: GraphQLObjectType,
  value: unknown,
  sets: SelectionSetNode[],
) {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) {
    walk.problems.push(`${path}: not an object`);
    return;
  }
  const fields = new Map<string, { name: string; set?: SelectionSetNode }[]>();
  for (const set of sets) {
    for (const [key, entries] of collectFields(walk, type, set)) {
      fields.set(key, [...(fields.get(key) ?? []), ...entries]);
    }
  }
  const record = value as Record<string, unknown>;
  const keys = Object.keys(record);
  if (!walk.ordered) keys.sort();
  const selected = [...fields.keys()];
  if (!walk.ordered) selected.sort();
  if (keys.join() !== selected.join()) {
    walk.problems.push(`${path}: keys ${keys.join()} instead of ${selected.join()}`);
  }
  for (const [key, entries] of fields) {
    const first = entries[0];
    if (!first || !(key in record)) continue;
    if (first.name === '__typename') {
      if (record[key] !== type.name) walk.problems.push(`${path}.${key}: not ${type.name}`);
      continue;
    }
    const field = type.getFields()[first.name];
    if (!field) continue;
    const subSets = entries.flatMap((entry) => (entry.set ? [entry.set] : []));
    checkValue(walk, `${path}.${key}`, field.type, record[key], subSets);
  }
}

/**
 * Problems of `data` as the answer to the single operation of `document`; empty when it fits.
 * Key order is checked unless `ordered` is false (hand-written answers, where order means nothing
 * to the client).
 */
export function answerShapeProblems(
  schema: GraphQLSchema,
  document: DocumentNode,
  data: unknown,
  { ordered = true }: { ordered?: boolean } = {},
): string[] {
  const operation = document.definitions.find(
    (d): d is OperationDefinitionNode => d.kind === Kind.OPERATION_DEFINITION,
  );
  const fragments = new Map(
    document.definitions
      .filter((d): d is FragmentDefinitionNode => d.kind === Kind.FRAGMENT_DEFINITION)
      .map((d) => [d.name.value, d]),
  );
  const root =
    operation?.operation === OperationTypeNode.MUTATION
      ? schema.getMutationType()
      : schema.getQueryType();
  if (!operation || !root) return ['no operation'];
  const walk: Walk = { schema, fragments, problems: [], ordered };
  checkObject(walk, 'data', root, data, [operation.selectionSet]);
  return walk.problems;
}
