# Token rules of the toy language: keywords before names, bounded numbers, block comments in a
# state of their own.
%states code comment

code     [\x20\t\n]+                 %skip
code     let                         LET
code     [A-Za-z_][A-Za-z0-9_]*      ID
code     [0-9]{1,4}                  NUM
code     =                           ASSIGN
code     ;                           SEMI
code     \+                          PLUS
code     /\*                         %skip     comment
comment  ([^*]|\*+[^*/])*\*+/        %skip     code
