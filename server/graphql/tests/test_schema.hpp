/*
 * Holds the school SDL that the GraphQL tests share, plus a helper that parses it into a Schema.
 * Query gathers the argument and result shapes the validation tests need: every built-in scalar,
 * an enum, a custom scalar, nested lists, non-null values and two input objects, one with a
 * required field.
 */
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "graphql/schema.hpp"

namespace veltra::server::graphql::testing {

// A small school: interfaces, unions, enums, input objects with defaults, lists and non-null.
inline constexpr std::string_view school_sdl = R"(
"""Reads."""
schema { query: Query mutation: Mutation }

scalar DateTime

enum Role { STUDENT TEACHER }

interface Person { id: ID! name: String! }

"A student"
type Student implements Person { id: ID! name: String! grade: Int classes: [Class!]! }

type Teacher implements Person { id: ID! name: String! subject: String }

union Member = Student | Teacher

type Class {
  id: ID!
  title: String!
  members(role: Role): [Member!]!
  startsAt: DateTime
  teacher: Teacher!
}

input ClassFilter { titleContains: String, limit: Int = 10, roles: [Role!] }

input Page { size: Int!, after: ID }

type Query {
  me: Person
  student(id: ID!): Student
  classes(filter: ClassFilter, first: Int = 5): [Class!]!
  echo(int: Int, float: Float, string: String, bool: Boolean, id: ID, role: Role,
       list: [Int], nested: [[Int!]], filter: ClassFilter, page: Page, when: DateTime): String
  required(id: ID!, page: Page): String
  ids: [ID!]
  roles: [Role]
  count: Int
  ratio: Float
  flag: Boolean!
  anything: DateTime
}

type Mutation {
  join(classId: ID!): Boolean!
  log(entry: String!): [String!]!
}
)";

inline Schema school_schema() {
    auto parsed = parse_schema(school_sdl);
    // ADD_FAILURE records the parser's own message, so the report shows why parsing failed and not
    // only that the next line threw.
    if (const auto* error = std::get_if<Error>(&parsed)) ADD_FAILURE() << error->message;
    return std::get<Schema>(std::move(parsed));  // throws, failing the test, when parsing failed
}

}  // namespace veltra::server::graphql::testing
