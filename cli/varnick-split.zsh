#compdef varnick-split

_arguments -s -S \
  '--main=[split the main-code source file]:main-code source file:_files' \
  '--page-hi=[split the page-Hi source file (0x6000)]:page-Hi source file:_files' \
  '--sound=[split the sound-code source file]:sound-code source file:_files' \
  '--target=[the directory that receives the ROM files]:ROM directory:_files -/' \
  '--watch[split again whenever a source file changes]' \
  '--strict[exit with 1 when a split gives a warning]' \
  '(-q --quiet)'{-q,--quiet}'[print only warnings and errors]' \
  '(- *)'{-h,--help}'[show the help text]' \
  '(- *)--version[show the version]'
