/*
 * Runs one GraphQL request from its JSON body to its JSON response. parse_request checks the
 * body's shape. ExecutionEngine::execute then hands the request to run_request, which parses,
 * validates, chooses the operation and coerces variables, and answers with errors alone if any of
 * these steps fails. Execution collects each selection set into groups by response key, resolves
 * each group with a registered resolver or the parent's property of the same name, and completes
 * the value against the field's type, recursing into objects and lists. A missing value travels up
 * as std::nullopt until a nullable field or list item turns it into null, and a counter of
 * resolved fields cuts off runaway requests.
 */
#include "graphql/executor.hpp"

#include <unordered_set>

#include "graphql/document_parser.hpp"
#include "graphql/validation.hpp"
#include "input_coercion.hpp"

namespace veltra::server::graphql {
namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;  // responses keep the selection order

// The fields of one response key, merged from every selection that names it.
struct FieldGroup {
    std::string_view key;
    // Kept in the order collected; front() supplies the name, arguments and location used for the
    // whole group.
    std::vector<const Selection*> fields;
};

class GroupedFields {
  public:
    // Returns the group for a key and creates it at the end the first time the key is seen, so
    // groups keep the order in which keys first appear. For example, selections a, b, a give group
    // a with two fields, then group b.
    FieldGroup& group(std::string_view key) {
        const auto [found, inserted] = index_.emplace(key, groups_.size());
        if (inserted) groups_.push_back(FieldGroup{key, {}});
        return groups_[found->second];
    }
    const std::vector<FieldGroup>& groups() const { return groups_; }

  private:
    std::vector<FieldGroup> groups_;
    // Maps each key to its position in groups_; the views borrow the keys' own storage.
    std::unordered_map<std::string_view, std::size_t> index_;
};

// Builds {"errors": [...]} with no "data" member, which is the shape of a request that never ran;
// run() adds "data" after it.
ordered_json errors_response(const std::vector<Error>& errors) {
    ordered_json list = ordered_json::array();
    for (const Error& error : errors) list.push_back(error.to_json());
    return ordered_json{{"errors", std::move(list)}};
}

// A response with a single error whose extensions carry only the given code.
ordered_json request_error(std::string message, std::vector<Location> locations, const char* code) {
    return errors_response(
        {Error{std::move(message), std::move(locations), nullptr, json{{"code", code}}}});
}

// The work of one request: collecting fields, resolving them, completing values, and the
// errors met on the way. A completion that gives no value (std::nullopt) means an error is
// travelling up to the nearest field or list item that may be null.
class Execution {
  public:
    Execution(const Schema& schema,
              const std::unordered_map<const FieldDef*, ExecutionEngine::Resolver>& resolvers,
              const Document& document, json variables, void* context)
        : schema_(schema),
          resolvers_(resolvers),
          document_(document),
          variables_(std::move(variables)),
          context_(context) {}

    // The root type pointer is dereferenced unchecked, so a mutation must only get here when the
    // schema has a mutation type, since mutation_type() is null otherwise.
    ordered_json run(const Operation& operation) {
        const TypeDef& root = operation.type == OperationType::mutation ? *schema_.mutation_type()
                                                                        : *schema_.query_type();
        GroupedFields fields;
        std::unordered_set<std::string_view> visited;
        collect_fields(root, operation.selections, fields, visited);
        // Root fields see a null parent, so a root field without a resolver resolves to null.
        const json root_value = nullptr;
        std::optional<ordered_json> data = execute_fields(root, root_value, fields);
        // When there are errors, "errors" comes before "data". A failure that reaches the root,
        // such as a non-null root field or a cut-off, leaves "data" null.
        ordered_json response = errors_.empty() ? ordered_json::object() : errors_response(errors_);
        response["data"] = data ? std::move(*data) : ordered_json(nullptr);
        return response;
    }

  private:
    // Records an error at a copy of path_ as it stands now, located at the group's first
    // selection.
    void field_error(const FieldGroup& group, std::string message, json extensions = nullptr) {
        errors_.push_back(Error{
            std::move(message), {group.fields.front()->location}, path_, std::move(extensions)});
    }

    // Reads a directive's "if" argument as a non-null Boolean, with variables allowed. When the
    // argument is absent or does not coerce to a boolean, `otherwise` decides, so a broken @skip
    // skips nothing and a broken @include keeps the selection.
    bool condition(const Directive& directive, bool otherwise) const {
        static const TypeRef boolean{"Boolean", {Wrapper::non_null}, {}};
        for (const Argument& argument : directive.arguments) {
            if (argument.name != "if") continue;
            const Coerced coerced =
                coerce_literal(schema_, argument.value, boolean.use(), &variables_);
            if (coerced.ok() && coerced.value && coerced.value->is_boolean()) {
                return coerced.value->get<bool>();
            }
        }
        return otherwise;
    }

    bool included(const Selection& selection) const {
        for (const Directive& directive : selection.directives) {
            // @skip(if: true) and @include(if: false) each drop the selection; when both are
            // present, either one can drop it.
            if (directive.name == "skip" && condition(directive, false)) return false;
            if (directive.name == "include" && !condition(directive, true)) return false;
        }
        return true;
    }

    // An unknown type name applies to no object.
    bool applies(const std::string& type_condition, const TypeDef& object) const {
        const TypeDef* type = schema_.type(type_condition);
        return type != nullptr && schema_.is_possible(*type, object);
    }

    // Flattens a selection set for one object type into response-key groups and expands only the
    // fragments whose type condition fits that object.
    void collect_fields(const TypeDef& object, const std::vector<Selection>& selections,
                        GroupedFields& out, std::unordered_set<std::string_view>& visited) const {
        for (const Selection& selection : selections) {
            if (!included(selection)) continue;
            switch (selection.kind) {
                case Selection::Kind::field:
                    out.group(selection.response_key()).fields.push_back(&selection);
                    break;
                case Selection::Kind::inline_fragment:
                    if (!selection.type_condition || applies(*selection.type_condition, object)) {
                        collect_fields(object, selection.selections, out, visited);
                    }
                    break;
                case Selection::Kind::fragment_spread: {
                    // Each named fragment is expanded at most once per collection, even when it is
                    // spread twice or into itself, which also stops cycles. Inline fragments are
                    // not tracked, since they are nested finitely in the document.
                    if (!visited.insert(selection.name).second) break;
                    const FragmentDefinition* fragment = document_.fragment(selection.name);
                    if (fragment != nullptr && applies(fragment->type_condition, object)) {
                        collect_fields(object, fragment->selections, out, visited);
                    }
                    break;
                }
            }
        }
    }

    // Runs the groups in order, with path_ extended by each key while its field runs. One field
    // that gives no value makes the whole object give none, which passes the error on to the
    // parent.
    std::optional<ordered_json> execute_fields(const TypeDef& object, const json& parent,
                                               const GroupedFields& fields) {
        ordered_json result = ordered_json::object();
        for (const FieldGroup& group : fields.groups()) {
            path_.push_back(group.key);
            std::optional<ordered_json> value = execute_field(object, parent, group);
            path_.get_ref<json::array_t&>().pop_back();
            if (!value) return std::nullopt;
            // Response keys are unique within `fields`: append instead of the ordered map's search.
            result.get_ref<ordered_json::object_t&>().emplace_back(std::string(group.key),
                                                                   std::move(*value));
        }
        return result;
    }

    std::optional<ordered_json> execute_field(const TypeDef& object, const json& parent,
                                              const FieldGroup& group) {
        const Selection& first = *group.fields.front();
        // __typename is answered from the object type itself, without resolving it or counting it.
        if (first.name == "__typename") return ordered_json(object.name);
        const FieldDef* definition = object.field(first.name);
        if (definition == nullptr)
            return ordered_json(nullptr);  // validation lets only `__typename` through here
        // Every resolved field counts toward max_resolved_fields. The first field over the limit
        // records a single error, and every later field returns no value at once, so the cut-off
        // reaches the root and "data" becomes null.
        if (aborted_ || ++resolved_fields_ > max_resolved_fields) {
            if (!aborted_)
                field_error(group, "The request needs more work than one answer may take.");
            aborted_ = true;
            return std::nullopt;
        }
        // resolve gives no value when arguments fail to coerce or the resolver returns a
        // FieldError; in both cases the error is already recorded.
        const std::optional<json> value = resolve(object, *definition, parent, group);
        std::optional<ordered_json> completed;
        if (value) completed = complete(definition->type.use(), object, *definition, group, *value);
        // A nullable field stops an error from travelling further, unless the request was cut off.
        if (!completed && !aborted_ && !definition->type.use().is_non_null())
            return ordered_json(nullptr);
        return completed;
    }

    // Coerces arguments first, so a resolver only runs with valid ones. Without a resolver, the
    // field reads the parent's property of its own name, and a non-object parent or a missing
    // property gives null.
    std::optional<json> resolve(const TypeDef& object, const FieldDef& definition,
                                const json& parent, const FieldGroup& group) {
        std::optional<json> arguments = coerce_arguments(definition, group);
        if (!arguments) return std::nullopt;
        const auto resolver = resolvers_.find(&definition);
        if (resolver == resolvers_.end()) {
            if (parent.is_object()) {
                const auto found = parent.find(definition.name);
                if (found != parent.end()) return *found;
            }
            return json(nullptr);
        }
        FieldResult result;
        // Any std::exception from a resolver becomes an INTERNAL field error, and its message is
        // not passed to the client.
        try {
            result = resolver->second(
                ResolveInfo{parent, *arguments, object.name, definition.name, path_}, context_);
        } catch (const std::exception&) {
            result = FieldError{"Internal server error.", json{{"code", "INTERNAL"}}};
        }
        if (auto* error = std::get_if<FieldError>(&result)) {
            field_error(group, std::move(error->message), std::move(error->extensions));
            return std::nullopt;
        }
        return std::move(std::get<json>(result));
    }

    // Builds the arguments object in the definition's order, using only the group's first
    // selection. A given literal is coerced with the variables; an argument that is absent, or
    // that coerced to no value, takes its default; a required argument still without a value is an
    // error. Arguments left without a value are left out of the object.
    std::optional<json> coerce_arguments(const FieldDef& definition, const FieldGroup& group) {
        const Selection& field = *group.fields.front();
        json arguments = json::object();
        for (const InputValueDef& argument : definition.arguments) {
            const auto given =
                std::find_if(field.arguments.begin(), field.arguments.end(),
                             [&](const Argument& a) { return a.name == argument.name; });
            Coerced coerced;
            if (given != field.arguments.end()) {
                coerced = coerce_literal(schema_, given->value, argument.type.use(), &variables_);
            }
            if (coerced.ok() && !coerced.value && argument.default_value) {
                coerced =
                    coerce_literal(schema_, *argument.default_value, argument.type.use(), nullptr);
            }
            if (coerced.ok() && !coerced.value && argument.type.use().is_non_null()) {
                coerced.error = "Argument \"" + argument.name + "\" of required type \"" +
                                argument.type.use().to_string() + "\" was not provided.";
            }
            if (!coerced.ok()) {
                field_error(group, coerced.error);
                return std::nullopt;
            }
            if (coerced.value) arguments[argument.name] = std::move(*coerced.value);
        }
        return arguments;
    }

    std::optional<ordered_json> complete(TypeUse type, const TypeDef& owner,
                                         const FieldDef& definition, const FieldGroup& group,
                                         const json& value) {
        // A non-null type is checked after its inner type completes: a null result becomes an
        // error and no value. For example, String! given null records the "Cannot return null"
        // error and returns std::nullopt.
        if (type.is_non_null()) {
            std::optional<ordered_json> completed =
                complete(type.unwrapped(), owner, definition, group, value);
            if (completed && completed->is_null()) {
                field_error(group, "Cannot return null for non-nullable field " + owner.name + "." +
                                       definition.name + ".");
                return std::nullopt;
            }
            return completed;
        }
        // Under any nullable type, a null value stays null without further checks.
        if (value.is_null()) return ordered_json(nullptr);
        if (type.is_list()) return complete_list(type.unwrapped(), owner, definition, group, value);
        // The named type is dereferenced unchecked, relying on parse_schema having checked that
        // every named type exists.
        const TypeDef& named = *schema_.type(type.name);
        switch (named.kind) {
            case TypeKind::scalar:
            case TypeKind::enum_:
                return complete_leaf(named, group, value);
            case TypeKind::object:
                return complete_object(named, group, value);
            default:
                break;
        }
        // An interface or union needs the value to name, in "__typename", an object type that the
        // schema accepts in this position.
        const TypeDef* concrete = concrete_type(named, value);
        if (concrete == nullptr) {
            field_error(group,
                        "Abstract type \"" + named.name +
                            "\" must resolve to an object type at runtime for field \"" +
                            owner.name + "." + definition.name +
                            "\"; give the object a \"__typename\" of one of its object types.");
            return std::nullopt;
        }
        return complete_object(*concrete, group, value);
    }

    const TypeDef* concrete_type(const TypeDef& abstract, const json& value) const {
        if (!value.is_object()) return nullptr;
        const auto name = value.find("__typename");
        if (name == value.end() || !name->is_string()) return nullptr;
        const TypeDef* type = schema_.type(name->get_ref<const std::string&>());
        if (type == nullptr || type->kind != TypeKind::object ||
            !schema_.is_possible(abstract, *type))
            return nullptr;
        return type;
    }

    // Each item is completed with its index on path_. A failed item becomes null, unless the item
    // type is non-null or the request was cut off, in which case the whole list gives no value.
    // For example, [Int] with a failing second item gives [1, null] and one error, while [Int!]
    // gives no value.
    std::optional<ordered_json> complete_list(TypeUse item_type, const TypeDef& owner,
                                              const FieldDef& definition, const FieldGroup& group,
                                              const json& value) {
        if (!value.is_array()) {
            field_error(
                group, "Expected a list for field \"" + owner.name + "." + definition.name + "\".");
            return std::nullopt;
        }
        ordered_json result = ordered_json::array();
        for (std::size_t i = 0; i < value.size(); ++i) {
            path_.push_back(i);
            std::optional<ordered_json> item =
                complete(item_type, owner, definition, group, value[i]);
            path_.get_ref<json::array_t&>().pop_back();
            if (!item && (aborted_ || item_type.is_non_null())) return std::nullopt;
            result.push_back(item ? std::move(*item) : ordered_json(nullptr));
        }
        return result;
    }

    std::optional<ordered_json> complete_leaf(const TypeDef& type, const FieldGroup& group,
                                              const json& value) {
        // Enum values pass only as strings that name one of the enum's values; other scalars go
        // through coerce_scalar, whose error message is reported as it is.
        if (type.kind == TypeKind::enum_) {
            if (value.is_string() && type.has_enum_value(value.get_ref<const std::string&>())) {
                return ordered_json(value);
            }
            field_error(group,
                        "Enum \"" + type.name + "\" cannot represent value: " + value.dump());
            return std::nullopt;
        }
        Coerced coerced = coerce_scalar(type.name, value);
        if (!coerced.ok()) {
            field_error(group, coerced.error);
            return std::nullopt;
        }
        return ordered_json(*coerced.value);
    }

    // Merges the sub-selections of every selection in the group, so { a { x } a { y } } completes
    // a once with both x and y. visited is fresh for each object, so a fragment may expand again
    // inside another object.
    std::optional<ordered_json> complete_object(const TypeDef& type, const FieldGroup& group,
                                                const json& value) {
        GroupedFields fields;
        std::unordered_set<std::string_view> visited;
        for (const Selection* field : group.fields)
            collect_fields(type, field->selections, fields, visited);
        return execute_fields(type, value, fields);
    }

    const Schema& schema_;
    const std::unordered_map<const FieldDef*, ExecutionEngine::Resolver>& resolvers_;
    const Document& document_;
    // The coerced variables, read by directive conditions and argument literals.
    const json variables_;
    void* context_;
    // The response path of the field or list item being worked on: each key or index is pushed on
    // entry and popped on exit.
    json path_ = json::array();
    std::vector<Error> errors_;
    std::size_t resolved_fields_ = 0;
    bool aborted_ = false;
};

// With a name, the first operation of that name wins and unnamed operations never match. Without a
// name, the document must hold exactly one operation.
std::variant<const Operation*, std::string> choose_operation(
    const Document& document, const std::optional<std::string>& name) {
    if (name) {
        for (const Operation& operation : document.operations) {
            if (operation.name == name) return &operation;
        }
        return "Unknown operation named \"" + *name + "\".";
    }
    if (document.operations.size() == 1) return &document.operations.front();
    if (document.operations.empty()) return std::string("Must provide an operation.");
    return std::string("Must provide operation name if query contains multiple operations.");
}

// Checks every declared variable and gathers all errors instead of stopping at the first. An
// absent variable takes its default; if it has no default, it is an error when non-null and
// otherwise left out of the result. An explicit null for a nullable type goes on to
// coerce_variable. Variables the operation does not declare are dropped.
std::variant<json, std::vector<Error>> coerce_variables(const Schema& schema,
                                                        const Operation& operation,
                                                        const json& given) {
    json values = json::object();
    std::vector<Error> errors;
    for (const VariableDefinition& definition : operation.variables) {
        const TypeUse type = definition.type.use();
        const std::string shown = "Variable \"$" + definition.name + "\"";
        const auto value = given.find(definition.name);
        Coerced coerced;
        if (value == given.end()) {
            if (definition.default_value) {
                coerced = coerce_literal(schema, *definition.default_value, type, nullptr);
            } else if (type.is_non_null()) {
                coerced.error =
                    shown + " of required type \"" + type.to_string() + "\" was not provided.";
            }
        } else if (value->is_null() && type.is_non_null()) {
            coerced.error =
                shown + " of non-null type \"" + type.to_string() + "\" must not be null.";
        } else {
            coerced = coerce_variable(schema, *value, type);
            if (!coerced.ok())
                coerced.error =
                    shown + " got invalid value " + value->dump() + "; " + coerced.error;
        }
        if (!coerced.ok()) {
            errors.push_back(Error{
                coerced.error, {definition.location}, nullptr, json{{"code", "BAD_USER_INPUT"}}});
        } else if (coerced.value) {
            values[definition.name] = std::move(*coerced.value);
        }
    }
    if (!errors.empty()) return errors;
    return values;
}

// Each stage has its own error code: GRAPHQL_PARSE_FAILED, GRAPHQL_VALIDATION_FAILED, BAD_REQUEST
// for the choice of operation, and BAD_USER_INPUT for variables. None of these responses carries
// "data".
ordered_json run_request(
    const Schema& schema,
    const std::unordered_map<const FieldDef*, ExecutionEngine::Resolver>& resolvers,
    const Request& request, void* context) {
    auto parsed = parse_document(request.query);
    if (auto* error = std::get_if<Error>(&parsed)) {
        return request_error(error->message, error->locations, "GRAPHQL_PARSE_FAILED");
    }
    const Document& document = std::get<Document>(parsed);
    if (std::vector<Error> errors = validate(schema, document); !errors.empty()) {
        // Replaces whatever extensions validation set with the code alone.
        for (Error& error : errors) error.extensions = json{{"code", "GRAPHQL_VALIDATION_FAILED"}};
        return errors_response(errors);
    }
    const auto chosen = choose_operation(document, request.operation_name);
    if (const auto* message = std::get_if<std::string>(&chosen)) {
        return request_error(*message, {}, "BAD_REQUEST");
    }
    const Operation& operation = *std::get<const Operation*>(chosen);
    auto variables = coerce_variables(schema, operation, request.variables);
    if (const auto* errors = std::get_if<std::vector<Error>>(&variables))
        return errors_response(*errors);
    return Execution(schema, resolvers, document, std::move(std::get<json>(variables)), context)
        .run(operation);
}

// Whether `value` nests arrays and objects more than `limit` levels deep, found without recursion:
// the value may come from a client that nested it far deeper than any stack allows.
bool nested_deeper_than(const json& value, int limit) {
    // A worklist of (value, depth) pairs: the top value is at depth 1 and each child is one
    // deeper. Only arrays and objects count, so {"a": [1]} has depth 2 and a scalar never fails
    // the check.
    std::vector<std::pair<const json*, int>> pending{{&value, 1}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (!node->is_structured()) continue;
        if (depth > limit) return true;
        for (const json& child : *node) pending.emplace_back(&child, depth + 1);
    }
    return false;
}

}  // namespace

// Absent or null variables keep the default empty object, and an absent or null operationName
// leaves none. The query is only checked to be a string here; its parsing waits for execute.
std::variant<Request, std::string> parse_request(const json& body) {
    if (!body.is_object()) return std::string("The request body must be a JSON object.");
    Request request;
    const auto query = body.find("query");
    if (query == body.end() || !query->is_string())
        return std::string("The request needs a \"query\" string.");
    request.query = query->get<std::string>();
    const auto variables = body.find("variables");
    if (variables != body.end() && !variables->is_null()) {
        if (!variables->is_object()) return std::string("\"variables\" must be a JSON object.");
        if (nested_deeper_than(*variables, max_nesting_depth)) {
            return std::string("\"variables\" are nested too deeply.");
        }
        request.variables = *variables;
    }
    const auto name = body.find("operationName");
    if (name != body.end() && !name->is_null()) {
        if (!name->is_string()) return std::string("\"operationName\" must be a string.");
        request.operation_name = name->get<std::string>();
    }
    return request;
}

// Only fields of object types can get resolvers. An unknown type, an interface or union, or an
// unknown field is recorded as a problem instead of throwing. Registering the same field twice
// keeps the later resolver. Resolvers are keyed by the address of the FieldDef inside schema_.
void ExecutionEngine::resolve(std::string_view type, std::string_view field, Resolver resolver) {
    const TypeDef* owner = schema_.type(type);
    const FieldDef* definition =
        owner != nullptr && owner->kind == TypeKind::object ? owner->field(field) : nullptr;
    if (definition == nullptr) {
        problems_.push_back("No field \"" + std::string(field) + "\" on object type \"" +
                            std::string(type) + "\".");
        return;
    }
    resolvers_[definition] = std::move(resolver);
}

// Any std::exception that escapes the pipeline becomes a single INTERNAL error without "data".
ordered_json ExecutionEngine::execute(const Request& request, void* context) const {
    try {
        return run_request(schema_, resolvers_, request, context);
    } catch (const std::exception&) {
        return request_error("Internal server error.", {}, "INTERNAL");
    }
}

}  // namespace veltra::server::graphql
