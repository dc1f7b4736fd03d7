/*
 * Checks, for each operation, that all fields answering under one response key could be merged
 * into one result. run flattens an operation's top-level selections into a list of field
 * occurrences, expanding inline fragments and named spreads and recording the type each field is
 * read on. check_within compares occurrences that share a key through check_pair, then recurses
 * into each composite field's own selections. check_pair compares names, arguments and return
 * shape, then matches the two fields' subselections through check_between, carrying forward
 * whether the two parents are exclusive. All steps draw on one shared work budget, and each
 * conflict is reported once per pair of source locations.
 */
#include "field_merging.hpp"

#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "input_coercion.hpp"

namespace veltra::server::graphql {
namespace {

// Comparing merged selections can multiply with every fragment spread; past this much work the
// document is refused instead.
constexpr std::size_t max_merge_work = 100'000;

// A field selection found while flattening, paired with the type it is read on: the type condition
// of the fragment it came from, or else the enclosing type.
struct Occurrence {
    const Selection* field;
    const TypeDef* parent;
};

// Thrown by spend once the budget is used up. run catches it and appends a single error, keeping
// any conflicts already recorded.
struct TooComplex {};

// Compares arguments without regard to order. The counts must match, then each argument of a needs
// one in b with the same name and the same printed value. So (x: 1, y: "a") matches (y: "a", x:
// 1), but (x: 1) does not match (x: 2). Values compare as text, so a variable matches only the
// same variable.
bool same_arguments(const Selection& a, const Selection& b) {
    if (a.arguments.size() != b.arguments.size()) return false;
    for (const Argument& argument : a.arguments) {
        bool found = false;
        for (const Argument& other : b.arguments) {
            found = found || (other.name == argument.name &&
                              print_value(other.value) == print_value(argument.value));
        }
        if (!found) return false;
    }
    return true;
}

class MergeChecker {
  public:
    MergeChecker(const Schema& schema, const Document& document)
        : schema_(schema), document_(document) {}

    std::vector<Error> run() {
        try {
            for (const Operation& operation : document_.operations) {
                // Mutations start from the mutation root type; every other operation type starts
                // from the query root.
                const TypeDef* root = operation.type == OperationType::mutation
                                          ? schema_.mutation_type()
                                          : schema_.query_type();
                check_within(gather(operation.selections, root));
            }
        } catch (const TooComplex&) {
            errors_.push_back(Error{"Document is too complex to validate.", {}, nullptr, nullptr});
        }
        // errors_ is left moved-from, so each checker runs once, as check_field_merging does.
        return std::move(errors_);
    }

  private:
    // Charges one unit per gathered selection and per compared pair. The 100,001st charge throws,
    // which unwinds the whole recursion back to run.
    void spend() {
        if (++work_ > max_merge_work) throw TooComplex{};
    }

    std::vector<Occurrence> gather(const std::vector<Selection>& selections,
                                   const TypeDef* parent) {
        std::vector<Occurrence> out;
        // visited is shared by the whole flattening of one selection set. A named fragment spread
        // several times, directly or through nested fragments, adds its fields only once, and a
        // spread cycle stops at the second visit.
        std::unordered_set<std::string_view> visited;
        gather_into(selections, parent, out, visited);
        return out;
    }

    void gather_into(const std::vector<Selection>& selections, const TypeDef* parent,
                     std::vector<Occurrence>& out, std::unordered_set<std::string_view>& visited) {
        for (const Selection& selection : selections) {
            spend();
            switch (selection.kind) {
                case Selection::Kind::field:
                    out.push_back({&selection, parent});
                    break;
                case Selection::Kind::inline_fragment:
                    gather_into(
                        selection.selections,
                        selection.type_condition ? schema_.type(*selection.type_condition) : parent,
                        out, visited);
                    break;
                case Selection::Kind::fragment_spread:
                    // insert(...).second is true only the first time this name is met during this
                    // gather.
                    if (visited.insert(selection.name).second) {
                        // The result is used without a null check; the header's precondition that
                        // every other rule passed means each spread names a defined fragment.
                        const FragmentDefinition* fragment = document_.fragment(selection.name);
                        gather_into(fragment->selections, schema_.type(fragment->type_condition),
                                    out, visited);
                    }
                    break;
            }
        }
    }

    TypeUse type_of(const Occurrence& occurrence) const {
        // A name the parent type does not define is treated as __typename and typed String!.
        // Earlier validation has already rejected other unknown names.
        static const TypeRef typename_type{"String", {Wrapper::non_null}, {}};
        const FieldDef* definition = occurrence.parent->field(occurrence.field->name);
        return definition != nullptr ? definition->type.use() : typename_type.use();
    }

    // Looks up the named type a field returns, after any wrappers are removed. It gives that type
    // when it is composite and null otherwise, so callers recurse only into fields that carry
    // subselections.
    const TypeDef* composite_type(const Occurrence& occurrence) const {
        const TypeDef* type = schema_.type(type_of(occurrence).name);
        return type->is_composite() ? type : nullptr;
    }

    // Fields within one selection set, then each field's own selections.
    void check_within(const std::vector<Occurrence>& occurrences) {
        // Each occurrence is compared with every earlier one under the same response key. Four
        // fields under key "a" therefore give 6 checks. exclusive starts false here, and
        // check_pair works it out from the two parents.
        std::unordered_map<std::string_view, std::vector<const Occurrence*>> by_key;
        for (const Occurrence& occurrence : occurrences) {
            std::vector<const Occurrence*>& same = by_key[occurrence.field->response_key()];
            for (const Occurrence* earlier : same) check_pair(*earlier, occurrence, false);
            same.push_back(&occurrence);
        }
        // Second pass: each composite field's own selection set is flattened and checked by
        // itself. This finds conflicts nested inside one field even when no other field shares its
        // key.
        for (const Occurrence& occurrence : occurrences) {
            if (const TypeDef* type = composite_type(occurrence)) {
                check_within(gather(occurrence.field->selections, type));
            }
        }
    }

    // exclusive becomes true when the two fields sit on different object types, and it stays true
    // for every nested comparison, because one result object has only one type. For example, ...
    // on Dog { name } and ... on Cat { name: nickname } never meet. Exclusive pairs skip the name
    // and argument checks but must still agree in shape.
    void check_pair(const Occurrence& a, const Occurrence& b, bool exclusive) {
        spend();
        exclusive = exclusive || (a.parent != b.parent && a.parent->kind == TypeKind::object &&
                                  b.parent->kind == TypeKind::object);
        const std::string key(a.field->response_key());
        if (!exclusive && a.field->name != b.field->name) {
            return conflict(
                a, b, key,
                "\"" + a.field->name + "\" and \"" + b.field->name + "\" are different fields");
        }
        if (!exclusive && !same_arguments(*a.field, *b.field)) {
            return conflict(a, b, key, "they have differing arguments");
        }
        // Shape is checked even for exclusive pairs, because both values land under the same key
        // in the response.
        if (!same_shape(type_of(a), type_of(b))) {
            return conflict(a, b, key,
                            "they return conflicting types \"" + type_of(a).to_string() +
                                "\" and \"" + type_of(b).to_string() + "\"");
        }
        const TypeDef* a_type = composite_type(a);
        const TypeDef* b_type = composite_type(b);
        // Subselections are compared only when both fields return composite types. The flattened
        // children of a and b are matched by key and inherit exclusive.
        if (a_type != nullptr && b_type != nullptr) {
            check_between(gather(a.field->selections, a_type), gather(b.field->selections, b_type),
                          exclusive);
        }
    }

    // Indexes the right side by response key, then pairs each left occurrence with every right
    // occurrence that has its key. Fields on the same side are not compared with each other here;
    // check_within does that.
    void check_between(const std::vector<Occurrence>& left, const std::vector<Occurrence>& right,
                       bool exclusive) {
        std::unordered_map<std::string_view, std::vector<const Occurrence*>> by_key;
        for (const Occurrence& occurrence : right)
            by_key[occurrence.field->response_key()].push_back(&occurrence);
        for (const Occurrence& occurrence : left) {
            const auto same = by_key.find(occurrence.field->response_key());
            if (same == by_key.end()) continue;
            for (const Occurrence* other : same->second) check_pair(occurrence, *other, exclusive);
        }
    }

    // Removes wrappers in step: both types must have the same outer wrapper at every level until
    // both reach a named type. [Int]! against [Int] fails at the first step because only one
    // starts with non-null. Named types must be equal only when either one is a leaf; two
    // composite types such as Dog and Pet pass, because their subselections are compared
    // separately.
    bool same_shape(TypeUse a, TypeUse b) const {
        while (!a.is_named() || !b.is_named()) {
            if (a.wrappers.empty() || b.wrappers.empty() ||
                a.wrappers.front() != b.wrappers.front())
                return false;
            a = a.unwrapped();
            b = b.unwrapped();
        }
        const bool leaf = schema_.type(a.name)->is_leaf() || schema_.type(b.name)->is_leaf();
        return !leaf || a.name == b.name;
    }

    void conflict(const Occurrence& a, const Occurrence& b, const std::string& key,
                  const std::string& reason) {
        const Location first = a.field->location;
        const Location second = b.field->location;
        // The same pair can be reached through several paths, such as a fragment spread in several
        // places, so each (first, second) location pair is reported once.
        if (!reported_.insert({{first.line, first.column}, {second.line, second.column}}).second)
            return;
        errors_.push_back(Error{
            "Fields \"" + key + "\" conflict because " + reason +
                ". Use different aliases on the fields to fetch both if this was intentional.",
            {first, second},
            nullptr,
            nullptr});
    }

    const Schema& schema_;
    const Document& document_;
    std::vector<Error> errors_;
    std::set<
        std::pair<std::pair<std::uint32_t, std::uint32_t>, std::pair<std::uint32_t, std::uint32_t>>>
        reported_;
    // Shared across all operations, so the budget limits the whole document rather than each
    // operation.
    std::size_t work_ = 0;
};

}  // namespace

// Builds a fresh checker per call, so work and deduplication state never carry over between
// documents.
std::vector<Error> check_field_merging(const Schema& schema, const Document& document) {
    return MergeChecker(schema, document).run();
}

}  // namespace veltra::server::graphql
