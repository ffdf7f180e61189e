// A Field over one cell of a SQLite table (a BLOB, TEXT or NULL value).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/automation/field.h"

namespace vellumark {

// Opens the cell (`table`.`column` of the row `rowid`) of the existing
// database file `path`. Null with a reason in `error` when the file, the
// table, the column or the row is missing. Appends are kept until Commit()
// or until the field goes away, and then written in one transaction.
std::shared_ptr<Field> OpenSqliteField(const std::string& path, const std::string& table, const std::string& column,
                                       int64_t rowid, std::string& error);

// Writes the pending appends of a field made by OpenSqliteField now; false
// when that fails (the cell keeps its previous value).
bool CommitSqliteField(Field& field);

}  // namespace vellumark
