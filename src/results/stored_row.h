#pragma once
// A row as every store writes it: with its id, and with texts a server accepts.

#include <string>
#include <string_view>

#include "results/attempt_row.h"

namespace pyrelle::results {

// A new random (version 4) UUID in lower case: "1b4e28ba-2fa1-41d2-883f-0016d3cca427".
std::string newRowId();

// `text` as well-formed UTF-8 without NUL: bad bytes and NUL become U+FFFD, as in the report.
std::string storableText(std::string_view text);

// Why a store must refuse the row (a time not in the form "2026-12-15T10:12:46Z"); "" when it
// can be kept. A server would refuse such a row for ever, so it is refused before it is held.
std::string rowProblem(const AttemptRow& row);

// "the result of COM3 (attempt 2)", for messages.
std::string rowName(const AttemptRow& row);

// The row with an id (a new one when it had none) and every text storable.
AttemptRow storedRow(const AttemptRow& row);

}  // namespace pyrelle::results
