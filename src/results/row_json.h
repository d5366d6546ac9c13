#pragma once
// A row as a JSON object keyed by its column names: one line of a JSON-lines store and one
// element of `--results --format json`.

#include <nlohmann/json.hpp>

#include <optional>

#include "results/attempt_row.h"

namespace pyrelle::results {

// Ordered, so an object reads in table order. Empty optional texts are null.
nlohmann::ordered_json rowJson(const AttemptRow& row);
// The row an object holds; nothing when a column is missing or of the wrong type.
std::optional<AttemptRow> rowFromJson(const nlohmann::json& object);

}  // namespace pyrelle::results
