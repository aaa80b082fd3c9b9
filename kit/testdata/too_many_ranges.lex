# A run whose bytes need four ranges, one more than the lexer's field and run shortcuts test:
# lexgen must refuse it rather than drop the shortcut.
%states code data

code     @                   %skip     data
data     [0-9A-Fa-fx]{2,}    DATA      code
