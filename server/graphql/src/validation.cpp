/*
 * Checks a parsed executable document against a schema and returns the errors it finds, with
 * locations. A single Validator walks each fragment definition and then each operation, reporting
 * local errors and, through the current_ pointer, recording into one Usage per definition the
 * fragment spreads and variable uses it contains directly. After that walk, a fragment-graph pass
 * reports spread cycles and unused fragments and computes each fragment's nesting extent. A
 * per-operation pass then matches variable uses, including those in reachable fragments, against
 * the operation's definitions and enforces the depth and field-count limits. Field merging is
 * checked last, and only when nothing earlier failed.
 */
#include "graphql/validation.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "field_merging.hpp"
#include "graphql/document_parser.hpp"
#include "input_coercion.hpp"

namespace veltra::server::graphql {
namespace {

struct VariableUsage {
    std::string name;
    Location location;
    // Left empty for unknown arguments, unknown directives, fields of unknown types and object
    // fields that the input type does not define; check_variables skips the type comparison for
    // such uses.
    std::optional<TypeUse> expected;  // none when the position's type is unknown
    // True when the argument or input field at this position has a default value, which lets a
    // nullable variable without a default fill a non-null position.
    bool position_has_default = false;
};

struct FragmentSpreadUse {
    std::string name;
    Location location;
};

// What one operation or fragment refers to, directly.
struct Usage {
    // Only spreads of fragments that exist are recorded, so every name here resolves in
    // document_.fragment_index.
    std::vector<FragmentSpreadUse> spreads;
    std::vector<VariableUsage> variables;
};

// The kind of definition a directive is attached to; only selection is a valid place for @skip and
// @include.
enum class DirectivePlace : std::uint8_t { selection, operation, fragment, variable };

// Names the place for the misplacement message; it is reached only for places other than
// selection, so the operation form gets a non-null operation.
const char* place_name(DirectivePlace place, const Operation* operation) {
    switch (place) {
        case DirectivePlace::fragment:
            return "FRAGMENT_DEFINITION";
        case DirectivePlace::variable:
            return "VARIABLE_DEFINITION";
        default:
            break;
    }
    if (operation == nullptr) return "FIELD";
    return operation->type == OperationType::mutation ? "MUTATION" : "QUERY";
}

// Yields an empty suffix for anonymous operations, so the message reads "is not defined.".
std::string operation_label(const Operation& operation) {
    return operation.name ? " by operation \"" + *operation.name + "\"" : "";
}

// Whether a variable of type `variable` may be passed where `expected` is wanted.
bool is_subtype(TypeUse variable, TypeUse expected) {
    // A non-null position accepts only a non-null variable whose inner type fits. For example,
    // [Int!]! into [Int] drops the outer non-null, matches the lists, then passes Int! into Int
    // and compares names: allowed. [Int] into [Int]! fails at once.
    if (expected.is_non_null()) {
        return variable.is_non_null() && is_subtype(variable.unwrapped(), expected.unwrapped());
    }
    if (variable.is_non_null()) return is_subtype(variable.unwrapped(), expected);
    // A list fits only a list and a named type only a named type, so Int into [Int] is rejected
    // here even though input coercion would accept it.
    if (expected.is_list() || variable.is_list()) {
        return expected.is_list() && variable.is_list() &&
               is_subtype(variable.unwrapped(), expected.unwrapped());
    }
    return variable.name == expected.name;
}

class Validator {
  public:
    Validator(const Schema& schema, const Document& document)
        : schema_(schema), document_(document), fragment_usage_(document.fragments.size()) {}

    // The order matters. Each definition's Usage must be filled before check_fragment_graph reads
    // the spreads, and fragment_extent_ must be filled there before check_variables measures
    // operations. A Validator is meant to run once, since errors_ is moved out.
    std::vector<Error> run() {
        check_operation_names();
        check_fragment_definitions();
        for (std::size_t i = 0; i < document_.fragments.size(); ++i) {
            const FragmentDefinition& fragment = document_.fragments[i];
            // current_ must point at this fragment's Usage before any check that records spreads
            // or variables, or they would land in the wrong definition or dereference null.
            current_ = &fragment_usage_[i];
            const TypeDef* type = schema_.type(fragment.type_condition);
            check_directives(fragment.directives, DirectivePlace::fragment, nullptr);
            // A fragment on an unknown or non-composite type is still walked with a null parent,
            // so its spreads and variables are recorded even though its fields cannot be checked.
            check_selections(fragment.selections,
                             type != nullptr && type->is_composite() ? type : nullptr);
        }
        // Operation usage is only needed until the variable checks, unlike fragment_usage_, which
        // reachable_fragments reads for every operation.
        std::vector<Usage> operation_usage(document_.operations.size());
        for (std::size_t i = 0; i < document_.operations.size(); ++i) {
            current_ = &operation_usage[i];
            check_operation(document_.operations[i]);
        }
        check_fragment_graph(operation_usage);
        for (std::size_t i = 0; i < document_.operations.size(); ++i) {
            check_variables(document_.operations[i], operation_usage[i]);
        }
        // When anything earlier failed, only those errors are returned and the merging check never
        // runs.
        if (errors_.empty()) errors_ = check_field_merging(schema_, document_);
        return std::move(errors_);
    }

  private:
    void add(std::string message, std::vector<Location> locations) {
        errors_.push_back(Error{std::move(message), std::move(locations), nullptr, nullptr});
    }

    void check_operation_names() {
        std::unordered_map<std::string, Location> seen;
        for (const Operation& operation : document_.operations) {
            if (!operation.name) {
                // An anonymous operation is an error only when it is not alone; each anonymous one
                // in a multi-operation document gets its own error.
                if (document_.operations.size() > 1) {
                    add("This anonymous operation must be the only defined operation.",
                        {operation.location});
                }
                continue;
            }
            // The map keeps the first location, so a third operation with the same name is
            // reported against the first one, not the second.
            const auto [first, inserted] = seen.emplace(*operation.name, operation.location);
            if (!inserted) {
                add("There can be only one operation named \"" + *operation.name + "\".",
                    {first->second, operation.location});
            }
        }
    }

    void check_fragment_definitions() {
        for (const FragmentDefinition& fragment : document_.fragments) {
            // document_.fragment resolves a name to one definition; any other definition with that
            // name is reported as a duplicate, with both locations.
            const FragmentDefinition* first = document_.fragment(fragment.name);
            if (first != &fragment) {
                add("There can be only one fragment named \"" + fragment.name + "\".",
                    {first->location, fragment.location});
            }
            const TypeDef* type = schema_.type(fragment.type_condition);
            if (type == nullptr) {
                add("Unknown type \"" + fragment.type_condition + "\".", {fragment.type_location});
            } else if (!type->is_composite()) {
                add("Fragment \"" + fragment.name + "\" cannot condition on non composite type \"" +
                        type->name + "\".",
                    {fragment.type_location});
            }
        }
    }

    void check_operation(const Operation& operation) {
        const TypeDef* root = schema_.query_type();
        if (operation.type == OperationType::subscription) {
            add("Subscriptions are not supported.", {operation.location});
            // With a null root, the selections are still walked to record spreads and variables,
            // but no fields are checked.
            root = nullptr;
        } else if (operation.type == OperationType::mutation) {
            root = schema_.mutation_type();
            if (root == nullptr) {
                add("Schema is not configured to execute mutation operation.",
                    {operation.location});
            }
        }
        check_directives(operation.directives, DirectivePlace::operation, &operation);
        check_variable_definitions(operation);
        check_selections(operation.selections, root);
    }

    void check_variable_definitions(const Operation& operation) {
        std::unordered_set<std::string> seen;
        for (const VariableDefinition& variable : operation.variables) {
            // A duplicate is reported but still checked, so its type and default are validated as
            // well.
            if (!seen.insert(variable.name).second) {
                add("There can be only one variable named \"$" + variable.name + "\".",
                    {variable.location});
            }
            check_directives(variable.directives, DirectivePlace::variable, nullptr);
            const TypeDef* type = schema_.type(variable.type.name);
            if (type == nullptr) {
                add("Unknown type \"" + variable.type.name + "\".", {variable.type.location});
            } else if (!type->is_input()) {
                add("Variable \"$" + variable.name + "\" cannot be non-input type \"" +
                        variable.type.use().to_string() + "\".",
                    {variable.type.location});
            } else if (variable.default_value) {
                check_literal(*variable.default_value, variable.type.use());
            }
        }
    }

    // Checks a selection set; with `parent` null (its type is unknown) only the fragments and
    // variables it refers to are recorded.
    void check_selections(const std::vector<Selection>& selections, const TypeDef* parent) {
        for (const Selection& selection : selections) {
            check_directives(selection.directives, DirectivePlace::selection, nullptr);
            switch (selection.kind) {
                case Selection::Kind::field:
                    check_field(selection, parent);
                    break;
                case Selection::Kind::inline_fragment:
                    check_inline_fragment(selection, parent);
                    break;
                case Selection::Kind::fragment_spread:
                    check_spread(selection, parent);
                    break;
            }
        }
    }

    void check_field(const Selection& field, const TypeDef* parent) {
        // With an unknown parent, arguments are recorded without expected types and the
        // sub-selections are walked the same way.
        if (parent == nullptr) {
            record_argument_variables(field.arguments);
            check_selections(field.selections, nullptr);
            return;
        }
        const FieldDef* definition = parent->field(field.name);
        // __typename is handled before the unknown-field test, accepts no arguments (any given is
        // reported as unknown) and is treated as a String leaf.
        if (field.name == "__typename") {
            check_arguments(field, nullptr);
            check_leaf_selection(field, *schema_.type("String"), "String");
            return;
        }
        if (definition == nullptr) {
            add("Cannot query field \"" + field.name + "\" on type \"" + parent->name + "\".",
                {field.location});
            record_argument_variables(field.arguments);
            check_selections(field.selections, nullptr);
            return;
        }
        check_arguments(field, definition);
        const TypeDef* type = schema_.type(definition->type.name);
        check_leaf_selection(field, *type, definition->type.use().to_string());
        // Sub-selections of a leaf type were already reported above and are walked only to record
        // usage.
        check_selections(field.selections, type->is_composite() ? type : nullptr);
    }

    void check_leaf_selection(const Selection& field, const TypeDef& type,
                              const std::string& shown) {
        // A leaf with sub-selections, or a composite type without any, is an error; the message
        // shows the field's full type, such as "[User!]".
        if (type.is_leaf() && !field.selections.empty()) {
            add("Field \"" + field.name + "\" must not have a selection since type \"" + shown +
                    "\" has no subfields.",
                {field.location});
        } else if (!type.is_leaf() && field.selections.empty()) {
            add("Field \"" + field.name + "\" of type \"" + shown +
                    "\" must have a selection of subfields. Did you mean \"" + field.name +
                    " { ... }\"?",
                {field.location});
        }
    }

    void check_arguments(const Selection& field, const FieldDef* definition) {
        const std::string owner = "field \"" + (definition ? definition->name : field.name) + "\"";
        check_argument_list(field.arguments, definition ? &definition->arguments : nullptr, owner,
                            "Field \"" + field.name + "\"", field.location);
    }

    void check_argument_list(const std::vector<Argument>& given,
                             const std::vector<InputValueDef>* defined, const std::string& owner,
                             const std::string& subject, Location location) {
        // The set holds views into the given arguments, which outlive this call, and it also
        // serves the required-argument test below.
        std::unordered_set<std::string_view> seen;
        for (const Argument& argument : given) {
            if (!seen.insert(argument.name).second) {
                add("There can be only one argument named \"" + argument.name + "\".",
                    {argument.location});
            }
            const InputValueDef* definition = nullptr;
            if (defined != nullptr) {
                const auto found =
                    std::find_if(defined->begin(), defined->end(),
                                 [&](const InputValueDef& d) { return d.name == argument.name; });
                // The lookup is a linear search over the defined arguments, which are usually few.
                if (found != defined->end()) definition = &*found;
            }
            if (definition == nullptr) {
                add("Unknown argument \"" + argument.name + "\" on " + owner + ".",
                    {argument.location});
                // An unknown argument's literal is not coerced, but its variables are still
                // recorded as uses.
                record_variables(argument.value, std::nullopt, false);
                continue;
            }
            record_variables(argument.value, definition->type.use(),
                             definition->default_value.has_value());
            // Variables inside the literal are recorded before coercion, so a use reaches
            // check_variables even when the literal itself is reported here.
            check_literal(argument.value, definition->type.use());
        }
        if (defined == nullptr) return;
        // A required argument is one that is non-null and has no default. A duplicate or
        // misspelled argument still counts as given only under its own spelling.
        for (const InputValueDef& definition : *defined) {
            if (definition.type.use().is_non_null() && !definition.default_value &&
                !seen.contains(definition.name)) {
                add(subject + " argument \"" + definition.name + "\" of type \"" +
                        definition.type.use().to_string() +
                        "\" is required, but it was not provided.",
                    {location});
            }
        }
    }

    void check_literal(const Value& value, TypeUse type) {
        const Coerced coerced = coerce_literal(schema_, value, type, nullptr);
        if (!coerced.ok()) add(coerced.error, {value.location});
    }

    void record_argument_variables(const std::vector<Argument>& arguments) {
        for (const Argument& argument : arguments)
            record_variables(argument.value, std::nullopt, false);
    }

    // Records every variable inside a literal with the type expected where it stands.
    void record_variables(const Value& value, std::optional<TypeUse> expected, bool has_default) {
        if (value.kind == Value::Kind::variable) {
            current_->variables.push_back({value.text, value.location, expected, has_default});
            return;
        }
        // Non-null is stripped first because a literal list or object sits in the nullable form of
        // its position. For example, [$a] against [Int!]! unwraps to [Int!], and $a is recorded as
        // expecting Int!.
        const std::optional<TypeUse> nullable =
            expected ? std::optional<TypeUse>(expected->nullable()) : std::nullopt;
        if (value.kind == Value::Kind::list) {
            // A list literal in a non-list position passes the same type to each item, and items
            // never carry the position's default flag.
            const bool is_list = nullable && nullable->is_list();
            for (const Value& item : value.items) {
                record_variables(item,
                                 is_list ? std::optional<TypeUse>(nullable->unwrapped()) : nullable,
                                 false);
            }
        } else if (value.kind == Value::Kind::object) {
            // Fields of an object literal take their expected type and default flag from the named
            // input type; an unknown type or field records them as untyped.
            const TypeDef* type =
                nullable && nullable->is_named() ? schema_.type(nullable->name) : nullptr;
            for (const ObjectField& field : value.fields) {
                const InputValueDef* definition =
                    type != nullptr ? type->input_field(field.name) : nullptr;
                record_variables(
                    field.value,
                    definition ? std::optional<TypeUse>(definition->type.use()) : std::nullopt,
                    definition != nullptr && definition->default_value.has_value());
            }
        }
    }

    void check_directives(const std::vector<Directive>& directives, DirectivePlace place,
                          const Operation* operation) {
        // @skip and @include share one argument list: a required non-null Boolean named "if" with
        // no default, built once.
        static const std::vector<InputValueDef> condition = {
            InputValueDef{"if", TypeRef{"Boolean", {Wrapper::non_null}, {}}, std::nullopt}};
        std::unordered_set<std::string_view> seen;
        for (const Directive& directive : directives) {
            const std::string shown = "\"@" + directive.name + "\"";
            // Unknown directives get no argument checks, but their variables are still recorded.
            if (directive.name != "skip" && directive.name != "include") {
                add("Unknown directive " + shown + ".", {directive.location});
                record_argument_variables(directive.arguments);
                continue;
            }
            if (place != DirectivePlace::selection) {
                add("Directive " + shown + " may not be used on " + place_name(place, operation) +
                        ".",
                    {directive.location});
            }
            // A directive repeated in the same list is reported once for each repeat after the
            // first.
            if (!seen.insert(directive.name).second) {
                add("The directive " + shown + " can only be used once at this location.",
                    {directive.location});
            }
            check_argument_list(directive.arguments, &condition, "directive " + shown,
                                "Directive " + shown, directive.location);
        }
    }

    void check_inline_fragment(const Selection& fragment, const TypeDef* parent) {
        // Without a type condition, an inline fragment keeps its parent's type, which may be null.
        const TypeDef* type = parent;
        if (fragment.type_condition) {
            type = schema_.type(*fragment.type_condition);
            if (type == nullptr) {
                add("Unknown type \"" + *fragment.type_condition + "\".", {fragment.location});
            } else if (!type->is_composite()) {
                add("Fragment cannot condition on non composite type \"" + type->name + "\".",
                    {fragment.location});
                // After a non-composite condition, the fragment's selections are walked as
                // untyped; an unknown condition leaves type null for the same effect.
                type = nullptr;
            } else if (parent != nullptr && !overlaps(*parent, *type)) {
                add("Fragment cannot be spread here as objects of type \"" + parent->name +
                        "\" can never be of type \"" + type->name + "\".",
                    {fragment.location});
            }
        }
        // A condition that cannot overlap the parent is reported, but the selections are still
        // checked against the condition's type.
        check_selections(fragment.selections, type);
    }

    void check_spread(const Selection& spread, const TypeDef* parent) {
        const FragmentDefinition* fragment = document_.fragment(spread.name);
        if (fragment == nullptr) {
            add("Unknown fragment \"" + spread.name + "\".", {spread.location});
            // An unknown fragment is not recorded as a spread, so it adds nothing to reachability,
            // cycles or extents.
            return;
        }
        current_->spreads.push_back({spread.name, spread.location});
        // The spread is only tested for overlap here; the fragment's own selections are checked
        // once, against its type condition, in run.
        const TypeDef* type = schema_.type(fragment->type_condition);
        if (parent != nullptr && type != nullptr && type->is_composite() &&
            !overlaps(*parent, *type)) {
            add("Fragment \"" + spread.name + "\" cannot be spread here as objects of type \"" +
                    parent->name + "\" can never be of type \"" + type->name + "\".",
                {spread.location});
        }
    }

    // Whether some object type can be both `a` and `b`.
    bool overlaps(const TypeDef& a, const TypeDef& b) const {
        // An abstract type stands for its possible types and any other type stands for itself.
        // Interface Pet with possible types Dog and Cat overlaps Dog but not Tree.
        const auto objects = [](const TypeDef& t) {
            return t.is_abstract() ? t.possible_types : std::vector<std::string>{t.name};
        };
        const std::vector<std::string> left = objects(a);
        const std::vector<std::string> right = objects(b);
        return std::any_of(left.begin(), left.end(), [&](const std::string& name) {
            return std::find(right.begin(), right.end(), name) != right.end();
        });
    }

    // One step of the iterative depth-first walk: the fragment being visited and the index of its
    // next spread to follow.
    struct SpreadFrame {
        std::size_t fragment;
        std::size_t next_spread;
    };

    // Unused fragments, cycles of spreads, and the nesting of each fragment with its spreads.
    void check_fragment_graph(const std::vector<Usage>& operation_usage);
    void report_cycle(const std::vector<SpreadFrame>& stack, std::size_t target, Location location);
    std::vector<std::size_t> reachable_fragments(const Usage& root) const;
    // How deep a selection set nests and how many fields it selects, fragments expanded.
    struct Extent {
        // Depth counts the selection sets below the given set: a field with a sub-selection adds
        // one, and a leaf adds none.
        int depth = 0;
        // The cap keeps repeated fragment expansion from growing the count without bound while
        // still comparing greater than the limit.
        std::size_t fields = 0;  // saturates just above max_selected_fields
    };
    Extent extent_of(const std::vector<Selection>& selections) const;
    void check_variables(const Operation& operation, const Usage& usage);
    static bool is_allowed(const VariableDefinition& definition, const VariableUsage& usage);

    const Schema& schema_;
    const Document& document_;
    std::vector<Usage> fragment_usage_;
    std::vector<Extent> fragment_extent_;
    Usage* current_ = nullptr;
    std::vector<Error> errors_;
};

std::vector<std::size_t> Validator::reachable_fragments(const Usage& root) const {
    // Breadth-first: the order vector doubles as the queue, and each fragment enters it once. The
    // root's own fragment is not added unless some spread reaches it.
    std::vector<std::size_t> order;
    std::vector<bool> seen(document_.fragments.size(), false);
    const auto visit = [&](const Usage& usage) {
        for (const FragmentSpreadUse& spread : usage.spreads) {
            const std::size_t index = document_.fragment_index.at(spread.name);
            if (!seen[index]) {
                seen[index] = true;
                order.push_back(index);
            }
        }
    };
    visit(root);
    for (std::size_t i = 0; i < order.size(); ++i) visit(fragment_usage_[order[i]]);
    return order;
}

Validator::Extent Validator::extent_of(const std::vector<Selection>& selections) const {
    Extent extent;
    // The set holds views into the selections' names, so it is only valid during this call.
    std::unordered_set<std::string_view> spread;  // a fragment spread twice here runs once
    for (const Selection& selection : selections) {
        Extent inner;
        if (selection.kind == Selection::Kind::fragment_spread) {
            const auto found = document_.fragment_index.find(selection.name);
            if (found == document_.fragment_index.end() || !spread.insert(selection.name).second) {
                // A spread of an unknown name is ignored, and a second spread of the same fragment
                // in one set adds neither depth nor fields.
                continue;
            }
            // The fragment's extent must already be stored. check_fragment_graph computes it in
            // post-order, but a fragment still open in a cycle reads the zeroed Extent set before
            // the walk.
            inner = fragment_extent_[found->second];
            extent.depth = std::max(extent.depth, 1 + inner.depth);
        } else {
            inner = extent_of(selection.selections);
            // Depth rises only for selections with children. For example, { a { b c } } gives a an
            // inner extent of depth 0 and 2 fields, so the result is depth 1 and 3 fields. An
            // inline fragment adds a level just as a field does.
            if (!selection.selections.empty())
                extent.depth = std::max(extent.depth, 1 + inner.depth);
        }
        const std::size_t own = selection.kind == Selection::Kind::field ? 1 : 0;
        // Only fields count, and inline fragments and spreads contribute the fields they contain.
        extent.fields = std::min(extent.fields + own + inner.fields, max_selected_fields + 1);
    }
    return extent;
}

void Validator::check_fragment_graph(const std::vector<Usage>& operation_usage) {
    const std::size_t count = document_.fragments.size();
    // Depth-first over the spreads without recursion: documents may chain thousands of fragments.
    enum class Mark : std::uint8_t { unvisited, open, done };
    std::vector<Mark> marks(count, Mark::unvisited);
    fragment_extent_.assign(count, Extent{});
    std::vector<SpreadFrame> stack;
    for (std::size_t start = 0; start < count; ++start) {
        // Only the first definition of each name starts a walk; later duplicates are left out of
        // the graph.
        if (marks[start] != Mark::unvisited ||
            document_.fragment(document_.fragments[start].name) != &document_.fragments[start]) {
            continue;
        }
        stack.push_back({start, 0});
        marks[start] = Mark::open;
        while (!stack.empty()) {
            // The frame is looked up again on each pass because push_back can reallocate the stack
            // and leave an old reference dangling.
            SpreadFrame& frame = stack.back();
            const std::vector<FragmentSpreadUse>& spreads = fragment_usage_[frame.fragment].spreads;
            if (frame.next_spread == spreads.size()) {
                marks[frame.fragment] = Mark::done;
                // An extent is stored when the fragment's last spread has been followed, so the
                // extent of every spread target that is done is already known.
                fragment_extent_[frame.fragment] =
                    extent_of(document_.fragments[frame.fragment].selections);
                stack.pop_back();
                continue;
            }
            const FragmentSpreadUse& spread = spreads[frame.next_spread++];
            const std::size_t target = document_.fragment_index.at(spread.name);
            if (marks[target] == Mark::unvisited) {
                marks[target] = Mark::open;
                stack.push_back({target, 0});
            } else if (marks[target] == Mark::open) {
                // An open target is on the current stack, so the spread closes a cycle; it is
                // reported at this spread's location and not followed.
                report_cycle(stack, target, spread.location);
            }
        }
    }

    std::vector<bool> used(count, false);
    for (const Usage& usage : operation_usage) {
        // A fragment counts as used only if some operation reaches it, directly or through other
        // fragments; fragments reached only from unused fragments are reported too.
        for (const std::size_t index : reachable_fragments(usage)) used[index] = true;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!used[i] &&
            document_.fragment(document_.fragments[i].name) == &document_.fragments[i]) {
            add("Fragment \"" + document_.fragments[i].name + "\" is never used.",
                {document_.fragments[i].location});
        }
    }
}

void Validator::report_cycle(const std::vector<SpreadFrame>& stack, std::size_t target,
                             Location location) {
    std::string via;
    bool after_target = false;
    // Only the frames after the target go into the path. With stack A, B, C and C spreading A, the
    // message reads "Cannot spread fragment "A" within itself via "B", "C"."; a fragment spreading
    // itself gets no "via" part.
    for (const SpreadFrame& frame : stack) {
        if (after_target)
            via += (via.empty() ? " via \"" : ", \"") + document_.fragments[frame.fragment].name +
                   "\"";
        after_target = after_target || frame.fragment == target;
    }
    add("Cannot spread fragment \"" + document_.fragments[target].name + "\" within itself" + via +
            ".",
        {location});
}

void Validator::check_variables(const Operation& operation, const Usage& usage) {
    std::vector<const VariableUsage*> usages;
    for (const VariableUsage& variable : usage.variables) usages.push_back(&variable);
    // Variables used inside reachable fragments count as uses of this operation, so a fragment
    // shared by two operations is checked against each operation's definitions.
    for (const std::size_t index : reachable_fragments(usage)) {
        for (const VariableUsage& variable : fragment_usage_[index].variables)
            usages.push_back(&variable);
    }
    std::unordered_set<std::string_view> used;
    for (const VariableUsage* variable : usages) {
        const auto definition =
            std::find_if(operation.variables.begin(), operation.variables.end(),
                         [&](const VariableDefinition& d) { return d.name == variable->name; });
        if (definition == operation.variables.end()) {
            add("Variable \"$" + variable->name + "\" is not defined" + operation_label(operation) +
                    ".",
                {variable->location, operation.location});
            continue;
        }
        used.insert(definition->name);
        // The type comparison is skipped when the position's type is unknown, and also when the
        // variable's type is unknown, since that was already reported.
        if (variable->expected && schema_.type(definition->type.name) != nullptr &&
            !is_allowed(*definition, *variable)) {
            add("Variable \"$" + variable->name + "\" of type \"" +
                    definition->type.use().to_string() + "\" used in position expecting type \"" +
                    variable->expected->to_string() + "\".",
                {definition->location, variable->location});
        }
    }
    for (const VariableDefinition& definition : operation.variables) {
        if (!used.contains(definition.name)) {
            add("Variable \"$" + definition.name + "\" is never used" +
                    (operation.name ? " in operation \"" + *operation.name + "\"" : "") + ".",
                {definition.location});
        }
    }
    // Depth and field limits use the expanded extent, which is why fragment_extent_ must be filled
    // first.
    const Extent extent = extent_of(operation.selections);
    if (extent.depth > max_nesting_depth) {
        add("Operation is nested too deeply.", {operation.location});
    }
    if (extent.fields > max_selected_fields) {
        add("Operation selects too many fields.", {operation.location});
    }
}

bool Validator::is_allowed(const VariableDefinition& definition, const VariableUsage& usage) {
    const TypeUse variable = definition.type.use();
    const TypeUse expected = *usage.expected;
    // A nullable variable may fill a non-null position only when the variable has a non-null
    // default or the position has a default. For example, $n: Int = 3 passed to Int! compares Int
    // with Int and is allowed; $n: Int = null is not.
    if (expected.is_non_null() && !variable.is_non_null()) {
        const bool has_default =
            definition.default_value && definition.default_value->kind != Value::Kind::null;
        return (has_default || usage.position_has_default) &&
               is_subtype(variable, expected.unwrapped());
    }
    return is_subtype(variable, expected);
}

}  // namespace

std::vector<Error> validate(const Schema& schema, const Document& document) {
    // Each call builds a fresh Validator, since run moves its errors out and can run only once.
    return Validator(schema, document).run();
}

}  // namespace veltra::server::graphql
