# fish completion for quarnel-load
complete -c quarnel-load -l image -r -F -d 'Write the whole image to this file'
complete -c quarnel-load -s h -l help -d 'Show the help text'
complete -c quarnel-load -l version -d 'Show the version'
