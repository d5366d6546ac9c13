#include "results/row_json.h"

#include <cstdint>
#include <string>
#include <variant>

#include "results/result_columns.h"

namespace pyrelle::results {

nlohmann::ordered_json rowJson(const AttemptRow& row) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const Column& column : resultColumns()) {
    std::visit(
        [&](auto field) {
          const auto& value = row.*field;
          if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>) {
            if (column.kind == ColumnKind::OptionalText && value.empty()) {
              object[std::string(column.name)] = nullptr;
              return;
            }
          }
          object[std::string(column.name)] = value;
        },
        column.field);
  }
  return object;
}

std::optional<AttemptRow> rowFromJson(const nlohmann::json& object) {
  if (!object.is_object()) return std::nullopt;
  AttemptRow row;
  for (const Column& column : resultColumns()) {
    const auto found = object.find(std::string(column.name));
    if (found == object.end()) return std::nullopt;
    const nlohmann::json& value = *found;
    const bool ok = std::visit(
        [&](auto field) {
          using T = std::decay_t<decltype(row.*field)>;
          if constexpr (std::is_same_v<T, std::string>) {
            if (value.is_null() && column.kind == ColumnKind::OptionalText) return true;
            if (!value.is_string()) return false;
            row.*field = value.get<std::string>();
          } else if constexpr (std::is_same_v<T, double>) {
            if (!value.is_number()) return false;
            row.*field = value.get<double>();
          } else {
            if (!value.is_number_integer()) return false;
            row.*field = value.get<T>();
          }
          return true;
        },
        column.field);
    if (!ok) return std::nullopt;
  }
  return row;
}

}  // namespace pyrelle::results
