# bash completion for kestrix-cli: commands, options, and the application and
# site names of the workspace the line names (else the default one).
_kestrix_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]} prog=${COMP_WORDS[0]}
    local -a ws=() words=("${COMP_WORDS[@]:1:COMP_CWORD-1}")
    local i
    for ((i = 0; i < ${#words[@]}; i++)); do
        case ${words[i]} in
            --workspace) ws=(--workspace "${words[i+1]}") ;;
            --workspace=*) ws=(--workspace "${words[i]#--workspace=}") ;;
        esac
    done
    COMPREPLY=()
    local line name
    local -a names=()
    while IFS= read -r line; do
        case $line in
            :apps | :sites)
                # A workspace named on the line is only read when it exists.
                if [[ ${#ws[@]} -eq 0 || -d ${ws[1]} ]]; then
                    while IFS= read -r name; do
                        [[ $name == "$cur"* ]] && names+=("$name")
                    done < <("$prog" "${ws[@]}" "${line#:}" 2>/dev/null)
                fi
                ;;
            :files) compopt -o filenames 2>/dev/null; while IFS= read -r name; do COMPREPLY+=("$name"); done < <(compgen -f -- "$cur") ;;
            :dirs) compopt -o filenames 2>/dev/null; while IFS= read -r name; do COMPREPLY+=("$name"); done < <(compgen -d -- "$cur") ;;
            *) [[ $line == "$cur"* ]] && COMPREPLY+=("$line") ;;
        esac
    done < <("$prog" complete -- "${words[@]}" "$cur" 2>/dev/null)
    # Names with blanks come back quoted, so each stays one word.
    for name in "${names[@]}"; do COMPREPLY+=("$(printf '%q' "$name")"); done
}
complete -F _kestrix_cli kestrix-cli
