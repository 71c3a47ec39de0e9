# bash completion for orvaadmin-cli
_orvaadmin_cli() {
    local cur prev words cword
    _init_completion 2>/dev/null || {
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD-1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    }
    local commands="firms status remove login sync service schedule unlock export connection
        database"
    local switches="-gold -dev -test1 -test2 -ledgerwell -seattle -junk -staging -custom
        -showurl -uploadinfo -ForceFile -q --quiet -v --verbose --yes --no --insecure-http
        --help --version"
    local common="-q --quiet -v --verbose -h --help"

    # The command is the first word that is no switch (and no -custom address).
    local i command="" action="" position=0
    for ((i = 1; i < cword; i++)); do
        if [[ -z $command ]]; then
            case ${words[i]} in
                -custom) ((i++)) ;;
                -*) ;;
                *) command=${words[i]} ;;
            esac
        elif [[ ${words[i]} != -* ]]; then
            ((position++ == 0)) && action=${words[i]}
        fi
    done

    if [[ -z $command ]]; then
        case $prev in
            -custom) COMPREPLY=($(compgen -W "https://" -- "$cur")); compopt -o nospace 2>/dev/null; return ;;
        esac
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "$switches" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return
    fi

    case $command in
        firms | status) COMPREPLY=($(compgen -W "--json $common" -- "$cur")) ;;
        remove) COMPREPLY=($(compgen -W "$common" -- "$cur")) ;;
        login)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "--yes --no $common" -- "$cur"))
            elif ((position == 0)); then
                COMPREPLY=($(compgen -d -- "$cur"))
            fi
            ;;
        sync) COMPREPLY=($(compgen -W "--yes --no --silent $common" -- "$cur")) ;;
        service) COMPREPLY=($(compgen -W "$common" -- "$cur")) ;;
        unlock) COMPREPLY=($(compgen -W "--yes --no $common" -- "$cur")) ;;
        schedule)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "$common" -- "$cur"))
            elif ((position == 1)); then
                COMPREPLY=($(compgen -W "daily weekly none" -- "$cur"))
            elif ((position == 2)) && [[ $prev == weekly ]]; then
                COMPREPLY=($(compgen -W "Sunday Monday Tuesday Wednesday Thursday Friday Saturday" -- "$cur"))
            fi
            ;;
        export)
            if [[ $prev == --out ]]; then
                COMPREPLY=($(compgen -d -- "$cur"))
            elif [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "--out $common" -- "$cur"))
            else
                COMPREPLY=($(compgen -d -- "$cur"))
            fi
            ;;
        database)
            if ((position == 0)) && [[ $cur != -* ]]; then
                COMPREPLY=($(compgen -W "move password" -- "$cur"))
            elif [[ $prev == --to-server ]]; then
                COMPREPLY=($(compgen -W "service= host= dbname=" -- "$cur"))
                compopt -o nospace 2>/dev/null
            elif [[ $cur == -* && $action == password ]]; then
                COMPREPLY=($(compgen -W "--clear $common" -- "$cur"))
            elif [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "--to-server --to-file $common" -- "$cur"))
            elif ((position == 1)); then
                COMPREPLY=($(compgen -d -- "$cur"))
            fi
            ;;
        connection)
            if ((position == 0)) && [[ $cur != -* ]]; then
                COMPREPLY=($(compgen -W "show set clear" -- "$cur"))
            elif [[ $prev == --firewall-type ]]; then
                COMPREPLY=($(compgen -W "none socks4 socks5 tunnel" -- "$cur"))
            else
                COMPREPLY=($(compgen -W "--proxy-host --proxy-port --proxy-user --proxy-password
                    --proxy-password-stdin --firewall-type --firewall-host --firewall-port
                    --firewall-user --firewall-password --firewall-password-stdin --firewall-data
                    --yes --no $common" -- "$cur"))
            fi
            ;;
    esac
}
complete -F _orvaadmin_cli orvaadmin-cli
