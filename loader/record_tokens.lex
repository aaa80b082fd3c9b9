# Token rules of the record language. Each record marker switches to a state that accepts only
# the record's next field, at that field's width, so the lexer alone cuts a line into fields.
#
#   STATE            PATTERN              TOKEN            NEXT STATE

%states lineStart headerLength dataLength longDataLength intelLength endLength shortAddress longAddress intelAddress intelRecordType recordBody

# Blanks may stand only before a record's marker.
lineStart        [\x20\t]+            %skip
lineStart        \n                   endOfLine
lineStart        S0                   header           headerLength
lineStart        S1                   dataline         dataLength
lineStart        S3                   longdataline     longDataLength
# Count (S5, S6) and end (S7, S8, S9) records carry no data; they share the end record's shape.
lineStart        S[5-9]               enddata          endLength
lineStart        :                    inteldataline    intelLength

headerLength     [0-9A-Fa-f]{2}       linelength       shortAddress
dataLength       [0-9A-Fa-f]{2}       linelength       shortAddress
longDataLength   [0-9A-Fa-f]{2}       linelength       longAddress
intelLength      [0-9A-Fa-f]{2}       linelength       intelAddress
endLength        [0-9A-Fa-f]{2}       linelength       recordBody

shortAddress     [0-9A-Fa-f]{4}       hexaddress       recordBody
longAddress      [0-9A-Fa-f]{8}       longhexaddress   recordBody
intelAddress     [0-9A-Fa-f]{4}       intelhexaddress  intelRecordType
intelRecordType  [0-9A-Fa-f]{2}       recordtype       recordBody

# Everything behind the fixed fields: data bytes and checksum, up to the end of the line.
recordBody       [0-9A-Fa-f]{2,}      hexdata
recordBody       \n                   endOfLine        lineStart
