// The toy language's tables, for the runtime's tests.
#pragma once

#include "lex_table.h"
#include "toy_grammar.h"

extern const SSLexTableData toyLexTable;
