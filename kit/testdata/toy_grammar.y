/* A toy language for the runtime's own tests: assignments of sums, with error recovery. */
%define lr.default-reduction accepting
%expect 0

%token ID 1 NUM 2 ASSIGN 3 SEMI 4 PLUS 5 LET 6
/* Tokens of the lexer's tests only: a fixed-width field and a run. */
%token HEX 7 DATA 8

%%

program:    statements ;
statements: statements statement
          | statement
          ;
statement:  LET ID ASSIGN sum SEMI
          | ID ASSIGN sum SEMI
          | error SEMI
          ;
sum:        sum PLUS NUM
          | NUM
          ;
