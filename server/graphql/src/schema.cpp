/*
 * Implements the lookups and conversions of the schema model: error serialisation to JSON,
 * printing of wrapped type references, and name lookups on fields, arguments, input fields, enum
 * values and types. Field-level lookups scan vectors linearly. Schema::type goes through index_,
 * which maps each name to a position in types_.
 */
#include "graphql/schema.hpp"

#include <algorithm>

#include "graphql/ast.hpp"
#include "graphql/error.hpp"

namespace veltra::server::graphql {
namespace {

// Returns the first item with the name, so among duplicates the earliest wins. The pointer points
// into the vector and stays valid only while the vector is not resized.
template <class T>
const T* find_named(const std::vector<T>& items, std::string_view name) {
    const auto found = std::find_if(items.begin(), items.end(),
                                    [name](const T& item) { return item.name == name; });
    return found == items.end() ? nullptr : &*found;
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// Keys are written in the order message, locations, path, extensions. locations is left out when
// empty, and path and extensions are left out when null.
nlohmann::ordered_json Error::to_json() const {
    nlohmann::ordered_json out = {{"message", message}};
    if (!locations.empty()) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const Location& location : locations) {
            list.push_back({{"line", location.line}, {"column", location.column}});
        }
        out["locations"] = std::move(list);
    }
    if (!path.is_null()) out["path"] = path;
    if (!extensions.is_null()) out["extensions"] = extensions;
    return out;
}

// wrappers lists the outermost wrapper first. Each list wrapper opens a bracket on the left, and
// every wrapper prepends its closing mark. So [list, non_null] prints "[Name!]" and [non_null,
// list] prints "[Name]!".
std::string TypeUse::to_string() const {
    std::string out;
    std::string closing;
    for (const Wrapper wrapper : wrappers) {
        if (wrapper == Wrapper::list) {
            out += '[';
            closing.insert(closing.begin(), ']');
        } else {
            closing.insert(closing.begin(), '!');
        }
    }
    return out + std::string(name) + closing;
}

const InputValueDef* FieldDef::argument(std::string_view wanted) const {
    return find_named(arguments, wanted);
}

const FieldDef* TypeDef::field(std::string_view wanted) const {
    return find_named(fields, wanted);
}

const InputValueDef* TypeDef::input_field(std::string_view wanted) const {
    return find_named(input_fields, wanted);
}

bool TypeDef::has_enum_value(std::string_view wanted) const {
    return contains(enum_values, wanted);
}

bool TypeDef::is_composite() const {
    return kind == TypeKind::object || kind == TypeKind::interface || kind == TypeKind::union_;
}

bool TypeDef::is_input() const {
    return kind == TypeKind::scalar || kind == TypeKind::enum_ || kind == TypeKind::input_object;
}

const TypeDef* Schema::type(std::string_view name) const {
    const auto found = index_.find(name);
    return found == index_.end() ? nullptr : &types_[found->second];
}

// True when object is the type itself, a member of the union, or names the interface directly
// among its own interfaces. Any other kind of type accepts only itself.
bool Schema::is_possible(const TypeDef& type, const TypeDef& object) const {
    if (type.name == object.name) return true;
    if (type.kind == TypeKind::union_) return contains(type.members, object.name);
    if (type.kind == TypeKind::interface) return contains(object.interfaces, type.name);
    return false;
}

}  // namespace veltra::server::graphql
