# fish completion for varnick-split
complete -c varnick-split -f
complete -c varnick-split -l main -r -F -d 'Split the main-code source file'
complete -c varnick-split -l page-hi -r -F -d 'Split the page-Hi source file (0x6000)'
complete -c varnick-split -l sound -r -F -d 'Split the sound-code source file'
complete -c varnick-split -l target -x -a '(__fish_complete_directories (commandline -ct))' -d 'Directory that receives the ROM files'
complete -c varnick-split -l watch -d 'Split again whenever a source file changes'
complete -c varnick-split -l run -x -a '(__fish_complete_command)' -d 'Run a command after each run that wrote every ROM file'
complete -c varnick-split -l hashes -d 'Print name, size, CRC32 and SHA-1 of each ROM file written'
complete -c varnick-split -l compare -r -F -d 'Compare each ROM file written with a reference set'
complete -c varnick-split -l strict -d 'Exit with 1 when a split gives a warning or a ROM file differs'
complete -c varnick-split -s q -l quiet -d 'Print only warnings and errors'
complete -c varnick-split -s h -l help -d 'Show the help text'
complete -c varnick-split -l version -d 'Show the version'
