// The compiled tables of the record language, built from record.y and record_tokens.lex.
#pragma once

#include "lex_table.h"
#include "record_grammar.h"

/// The lexer table of the record tokens.
extern const SSLexTableData recordLexTable;
