/* A toy language for the runtime's own tests: assignments of sums, with error recovery. */
%define lr.default-reduction accepting
%expect 0

%token ID 1 NUM 2 ASSIGN 3 SEMI 4 PLUS 5 LET 6

%%

program:    statements ;                       /* 1 */
statements: statements statement               /* 2 */
          | statement                          /* 3 */
          ;
statement:  LET ID ASSIGN sum SEMI             /* 4 */
          | ID ASSIGN sum SEMI                 /* 5 */
          | error SEMI                         /* 6 */
          ;
sum:        sum PLUS NUM                       /* 7 */
          | NUM                                /* 8 */
          ;
