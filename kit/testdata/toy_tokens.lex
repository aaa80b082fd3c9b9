# Token rules of the toy language: keywords before names, bounded numbers, block comments in a
# state of their own, a fixed-width hex field after "$" and a run of hex digits after "@", each in
# a state of its own, so the lexer's field and run shortcuts are tried on them.
%states code comment hex data

code     [\x20\t\n]+                 %skip
code     let                         LET
code     [A-Za-z_][A-Za-z0-9_]*      ID
code     [0-9]{1,4}                  NUM
code     =                           ASSIGN
code     ;                           SEMI
code     \+                          PLUS
code     /\*                         %skip     comment
comment  ([^*]|\*+[^*/])*\*+/        %skip     code
code     \$                          %skip     hex
code     @                           %skip     data
hex      [0-9A-Fa-f]{4}              HEX       code
data     [0-9A-Fa-f]{2,}             DATA      code
