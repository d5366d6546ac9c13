#include "results/result_columns.h"

#include <array>
#include <charconv>
#include <cstdio>

namespace pyrelle::results {
namespace {

using K = ColumnKind;
using R = AttemptRow;

const std::array<Column, 21> kColumns = {{
    {"id", K::Id, &R::id},
    {"station", K::Text, &R::station},
    {"port", K::Text, &R::port},
    {"device", K::Text, &R::device},
    {"adapter_serial", K::OptionalText, &R::adapterSerial},
    {"image_path", K::Text, &R::imagePath},
    {"sha256", K::OptionalText, &R::sha256},
    {"target_id", K::OptionalText, &R::targetId},
    {"subdevice_id", K::OptionalText, &R::subdeviceId},
    {"records", K::Integer, &R::records},
    {"bytes", K::Integer, &R::bytes},
    {"attempt", K::Integer, &R::attempt},
    {"result", K::Text, &R::result},
    {"exit_status", K::Integer, &R::exitStatus},
    {"device_code", K::OptionalText, &R::deviceCode},
    {"message", K::Text, &R::message},
    {"records_sent", K::Integer, &R::recordsSent},
    {"started", K::Time, &R::started},
    {"ended", K::Time, &R::ended},
    {"seconds", K::Real, &R::seconds},
    {"log", K::Text, &R::log},
}};

template <typename T>
bool readNumber(std::string_view text, T& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::span<const Column> resultColumns() { return kColumns; }

std::string columnList() {
  std::string list;
  for (const Column& column : kColumns) {
    if (!list.empty()) list += ", ";
    list += column.name;
  }
  return list;
}

std::string fieldText(const AttemptRow& row, const Column& column) {
  struct Visitor {
    const AttemptRow& row;
    std::string operator()(std::string AttemptRow::*field) const { return row.*field; }
    std::string operator()(std::int64_t AttemptRow::*field) const {
      return std::to_string(row.*field);
    }
    std::string operator()(int AttemptRow::*field) const { return std::to_string(row.*field); }
    std::string operator()(double AttemptRow::*field) const {
      char text[64];
      std::snprintf(text, sizeof text, "%.6f", row.*field);
      return text;
    }
  };
  return std::visit(Visitor{row}, column.field);
}

bool setFieldText(AttemptRow& row, const Column& column, std::string_view text) {
  struct Visitor {
    AttemptRow& row;
    std::string_view text;
    bool operator()(std::string AttemptRow::*field) const {
      row.*field = std::string(text);
      return true;
    }
    bool operator()(std::int64_t AttemptRow::*field) const { return readNumber(text, row.*field); }
    bool operator()(int AttemptRow::*field) const { return readNumber(text, row.*field); }
    bool operator()(double AttemptRow::*field) const { return readNumber(text, row.*field); }
  };
  return std::visit(Visitor{row, text}, column.field);
}

}  // namespace pyrelle::results
