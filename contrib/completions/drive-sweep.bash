# bash completion for drive-sweep. Installed where bash-completion looks for it
# (share/bash-completion/completions/drive-sweep), which loads it on first use and
# provides _init_completion and _filedir.
#
# The options, in the order -h prints them, with what each one's value is; a switch has none;
# then -h itself. scripts/check-completions keeps this list equal to `drive-sweep -h`. Each
# is offered with two dashes as well, when the word being completed begins with them.
_drive_sweep_options=(
  -apply:file
  -batch:number
  -check:
  -days:number
  -deep:
  -dry-run:
  -keep-going:
  -keep-newest:number
  -list:folder
  -log:file
  -max-delete:number
  -metrics:file
  -ping:url
  -plan:file
  -protect:patterns
  -restore:run
  -retries:number
  -src:directory
  -timeout:duration
  -trash:
  -verbose:
  -version:
  -h:
)

_drive_sweep() {
  local cur prev words cword
  _init_completion -n = || return
  # -src=DIR: the value after the sign, as if it were the next word.
  local given_apart=true
  if [[ $cur == -*=* ]]; then
    prev=${cur%%=*}
    cur=${cur#*=}
    given_apart=false
  fi

  # The options end at the first word that is not one (or at --); nothing after it is
  # taken as an option, so nothing is offered there.
  local i word kind
  for ((i = 1; i < cword; i++)); do
    word=${words[i]}
    [[ $word == -- || $word == - || $word != -* ]] && return
    kind=$(_drive_sweep_kind "$word")
    # A value given apart (-src DIR) is the next word; -src=DIR holds it.
    [[ $word != *=* && -n $kind ]] && ((i++))
  done

  kind=$(_drive_sweep_kind "$prev")
  if [[ -n $kind ]] || ! $given_apart; then
    case $kind in
      directory) _filedir -d ;;
      file) _filedir ;;
      folder) COMPREPLY=($(compgen -W root -- "$cur")) ;;
      # Numbers, durations, addresses and patterns are the user's to type.
      *) COMPREPLY=() ;;
    esac
    return
  fi

  if [[ $cur == -* || -z $cur ]]; then
    local names=("${_drive_sweep_options[@]%%:*}")
    [[ $cur == --* ]] && names=("${names[@]/#/-}")
    COMPREPLY=($(compgen -W "${names[*]}" -- "$cur"))
  fi
}

# The kind of value OPTION (one dash or two) takes; empty for a switch or an unknown word.
_drive_sweep_kind() {
  local name=${1#-} entry
  name=-${name#-}
  for entry in "${_drive_sweep_options[@]}"; do
    if [[ ${entry%%:*} == "$name" ]]; then
      printf '%s' "${entry#*:}"
      return
    fi
  done
}

complete -F _drive_sweep drive-sweep
