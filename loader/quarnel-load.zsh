#compdef quarnel-load

_arguments -s -S \
  '--image=[write the whole image to this file]:image file:_files' \
  '(- *)'{-h,--help}'[show the help text]' \
  '(- *)--version[show the version]' \
  '1:S-record or Intel HEX file:_files'
