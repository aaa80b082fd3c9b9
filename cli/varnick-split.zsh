#compdef varnick-split

_arguments -s -S \
  '--main=[split the main-code source file]:main-code source file:_files' \
  '--page-hi=[split the page-Hi source file (0x6000)]:page-Hi source file:_files' \
  '--sound=[split the sound-code source file]:sound-code source file:_files' \
  '--target=[the directory that receives the ROM files]:ROM directory:_files -/' \
  '--names=[the ROM files'"'"' names]:names:((auto\:"as the ROM files in the directory are named" mame\:"today'"'"'s MAME names" design\:"the classic names"))' \
  '--watch[split again whenever source files change, in rounds]' \
  '--settle=[milliseconds the changed files must be quiet before a round]:milliseconds' \
  '--trigger=[start a round of --watch only when this file is written]:trigger file:_files' \
  '--run=[run a command after each run that wrote every ROM file]:command:_command_names -e' \
  '--hashes[print name, size, CRC32 and SHA-1 of each ROM file written]' \
  '--compare=[compare each ROM file written with a reference set]:reference set (directory or zip):_files' \
  '--strict[exit with 1 when a split gives a warning or a ROM file differs]' \
  '(-q --quiet)'{-q,--quiet}'[print only warnings and errors]' \
  '(- *)'{-h,--help}'[show the help text]' \
  '(- *)--version[show the version]'
