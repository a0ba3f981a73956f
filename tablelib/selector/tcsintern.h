// Internals of the column selectors.
#pragma once

#include <string_view>

#include "tablelib/selector/tbselector.h"

namespace tbl {

// Makes the entry of one column with its section ("" for the whole column,
// else "(...)" without blanks).
ColumnSelector* tcsfit(Table* tp, Column* cp, std::string_view section);

// Append to list (count entries of cap) the entries a selector's name
// makes, each unless its column is listed already or the list is full:
// tcssth the column of a plain name (none when no column is so named),
// tcspah every column whose lower-cased name matches the anchored pattern
// ("Syntax error in wildcard pattern (...)" when it does not compile), and
// tcsals every column of the table, whole; each in table order.
void tcssth(Table* tp, std::string_view name, std::string_view section, ColumnSelector** list,
            int& count, int cap);
void tcspah(Table* tp, std::string_view pattern, std::string_view section, ColumnSelector** list,
            int& count, int cap);
void tcsals(Table* tp, ColumnSelector** list, int& count, int cap);

}  // namespace tbl
