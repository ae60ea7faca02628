# bash completion for plovex-cli                           -*- shell-script -*-
#
# Self-contained: it needs nothing from the bash-completion package, so it can
# also be sourced directly from ~/.bashrc.

# Short IDs of the signed-in user's instances, one a line. A list that fails,
# prints something other than its table or takes longer than two seconds
# gives nothing, and nothing it writes to standard error reaches the terminal.
# The IDs come from the service: one that is not a plain word of letters,
# digits, ".", "_" and "-" is left out, so that nothing a shell would expand,
# run or read as a flag gets onto the command line.
_plovex_cli_instances() {
  command -v timeout >/dev/null 2>&1 || return 0
  local table
  table=$(timeout -k 1 2 plovex-cli list 2>/dev/null </dev/null) || return 0
  printf '%s\n' "$table" | awk 'NR == 1 && $1 != "ID" { exit }
      NR > 1 && $1 ~ /^[A-Za-z0-9][A-Za-z0-9._-]*$/ { print $1 }'
}

# Sets COMPREPLY to the words after $1 that begin with $1. Plain matching
# rather than compgen -W, which would expand the words: instance IDs come from
# the service.
_plovex_cli_matching() {
  local prefix=$1 word
  shift
  COMPREPLY=()
  for word; do
    [[ $word == "$prefix"* ]] && COMPREPLY+=("$word")
  done
}

# Sets COMPREPLY to the instance IDs that begin with $1.
_plovex_cli_instance_words() {
  local ids
  mapfile -t ids < <(_plovex_cli_instances)
  _plovex_cli_matching "$1" "${ids[@]}"
}

# Sets COMPREPLY to the flags named in $1, with one dash when the word being
# completed has one and with two otherwise: the program takes both. A name
# written with its dash (a one-letter flag) is offered as written.
_plovex_cli_flags() {
  local dashes=-- name words=()
  [[ $2 == -* && $2 != --* ]] && dashes=-
  for name in $1; do
    if [[ $name == -* ]]; then
      words+=("$name")
    else
      words+=("$dashes$name")
    fi
  done
  _plovex_cli_matching "$2" "${words[@]}"
}

# The arguments of a command, read as the program reads them: flags with one
# or two dashes, anywhere; a value after "=" or, for the flags that take one,
# in the next word; "--" ends the flags. Only the first argument is a
# directory (deploy) or an instance.
_plovex_cli_arguments() {
  local cmd=$1 cur=$2 flags="help" text_flags=" "
  case $cmd in
    deploy)
      flags="allow-secrets dry-run help host json key site timeout wait yes"
      text_flags=" host key site timeout "
      ;;
    logs)
      flags="follow help host json timeout"
      text_flags=" host timeout "
      ;;
    login)
      flags="device-code help host password"
      text_flags=" host "
      ;;
    delete | rm)
      flags="help host json yes -y"
      text_flags=" host "
      ;;
    link | open)
      flags="help host"
      text_flags=" host "
      ;;
    list | ls | show | info | create | rename | deployments | deps | whoami | claim)
      flags="help host json"
      text_flags=" host "
      ;;
  esac

  local i word name pending="" ended=0 positionals=0
  for ((i = 2; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if ((ended)); then
      ((positionals++))
    elif [[ -n $pending ]]; then
      # bash splits "--site=abc" into "--site", "=" and "abc".
      [[ $word == = ]] || pending=""
    elif [[ $word == -- ]]; then
      ended=1
    elif [[ $word != -* || $word == - || $word =~ ^-[0-9]+$ ]]; then
      ((positionals++))
    else
      name=${word#-}
      name=${name#-}
      if [[ ${COMP_WORDS[i + 1]} == = ]]; then
        pending=$name
      elif [[ $name != *=* && $text_flags == *" $name "* ]]; then
        pending=$name
      fi
    fi
  done

  if [[ -n $pending ]]; then
    [[ $cur == = ]] && cur=""
    [[ $pending == site ]] && _plovex_cli_instance_words "$cur"
  elif ((!ended)) && [[ $cur == -*=* ]]; then
    # The whole "--site=ab" arrives when "=" is not a word break.
    name=${cur%%=*}
    if [[ $cmd == deploy && (${name#-} == site || ${name#--} == site) ]]; then
      _plovex_cli_instance_words "${cur#*=}"
      for i in "${!COMPREPLY[@]}"; do
        COMPREPLY[i]="$name=${COMPREPLY[i]}"
      done
    fi
  elif ((!ended)) && [[ $cur == -* || $cmd == login && -z $cur ]]; then
    _plovex_cli_flags "$flags" "$cur"
  elif ((positionals == 0)); then
    case $cmd in
      deploy | unlink) _plovex_cli_directories "$cur" ;;
      show | info | open | link | delete | rm | rename | deployments | deps | logs)
        _plovex_cli_instance_words "$cur"
        ;;
    esac
  fi
}

_plovex_cli_directories() {
  # Quotes and slashes as for file names; only possible inside a completion.
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -d -- "$1")
}

_plovex_cli() {
  COMPREPLY=()
  local cur=${COMP_WORDS[COMP_CWORD]}

  if ((COMP_CWORD == 1)); then
    if [[ $cur == -* ]]; then
      _plovex_cli_matching "$cur" -h --help --version -V
    else
      _plovex_cli_matching "$cur" login logout deploy link unlink list ls show info open \
        create delete rm rename deployments deps logs whoami claim version help
    fi
    return 0
  fi

  [[ ${COMP_WORDS[1]} == help ]] || _plovex_cli_arguments "${COMP_WORDS[1]}" "$cur"
  return 0
}

complete -F _plovex_cli plovex-cli
