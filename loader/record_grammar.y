/* The record language: a file is one or more lines, each an S-record, an Intel HEX record
 * or an empty line. The lexer cuts every record into its fixed fields, so a rule only checks
 * their order. The rules keep the numbers 0 to 10 and the tokens 2 to 13 in the order written
 * here (the build checks them), so the tables number the language as it has always been
 * numbered; no code selects on a number: the record actions use the rules' generated names.
 * Only the accepting state reduces by default, so a line is reduced only when the token after
 * it can begin a line or the input ends. */
%define lr.default-reduction accepting
%expect 0

%token endOfLine 2 header 3 dataline 4 longdataline 5 enddata 6 inteldataline 7
%token linelength 8 hexaddress 9 longhexaddress 10 intelhexaddress 11 recordtype 12 hexdata 13

%start hexfile

%%

hexfile:  hexlines ;                                                      /* 1 */

hexlines: hexlines hexline                                                /* 2 */
        | hexline                                                         /* 3 */
        ;

hexline:  header linelength hexaddress hexdata endOfLine                  /* 4: S0 header */
        | dataline linelength hexaddress hexdata endOfLine                /* 5: S1 data, 16-bit address */
        | longdataline linelength longhexaddress hexdata endOfLine        /* 6: S3 data, 32-bit address */
        | inteldataline linelength intelhexaddress recordtype hexdata endOfLine  /* 7: Intel HEX */
        | enddata linelength hexdata endOfLine                            /* 8: S5 to S9, no data */
        | error endOfLine                                                 /* 9: a line that does not fit */
        | endOfLine                                                       /* 10: empty line */
        ;
