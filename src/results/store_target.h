#pragma once
// What --db names: a PostgreSQL server (a "postgresql://" or "postgres://" URI) or a file.

#include <string>
#include <string_view>

namespace pyrelle::results {

bool isServerTarget(std::string_view target);

// The target as messages may show it: a password in the URI's user part or in a query
// parameter whose name ends in "password" is replaced by "***". A file name is unchanged.
std::string maskedTarget(std::string_view target);

// Whether the target carries a password (which `ps` would then show to every user).
bool targetHasPassword(std::string_view target);

}  // namespace pyrelle::results
