# fish completion for kestrix-cli: commands, options, and the application and
# site names of the workspace the line names (else the default one).
function __kestrix_cli_complete
    set -l before (commandline -opc)
    set -l prog $before[1]
    set -e before[1]
    set -l ws
    for i in (seq (count $before))
        switch $before[$i]
            case --workspace
                set ws --workspace $before[(math $i + 1)]
            case '--workspace=*'
                set ws --workspace (string replace -- --workspace= '' $before[$i])
        end
    end
    for line in ($prog complete -- $before (commandline -ct) 2>/dev/null)
        switch $line
            case :apps :sites
                if test (count $ws) -eq 0; or test -d $ws[2]
                    $prog $ws (string sub -s 2 -- $line) 2>/dev/null
                end
            case :files
                __fish_complete_path (commandline -ct)
            case :dirs
                __fish_complete_directories (commandline -ct)
            case '*'
                echo $line
        end
    end
end
complete -c kestrix-cli -f -a '(__kestrix_cli_complete)'
