# Bash completion of x12-deidentify: its options, the profiles after --profile, folders after
# -o, and files and folders otherwise. Loaded by bash-completion when the command is first
# completed.

_x12_deidentify() {
  local cur prev words cword split
  _init_completion -s || return

  # After --, every word is a path.
  local i
  for ((i = 1; i < cword; i++)); do
    if [[ ${words[i]} == -- ]]; then
      _filedir
      return
    fi
  done

  case $prev in
    --profile)
      mapfile -t COMPREPLY < <(compgen -W 'as-specified safe-harbor' -- "$cur")
      return
      ;;
    -o | --output-dir)
      _filedir -d
      return
      ;;
    --key | --new-key)
      _filedir
      return
      ;;
    -j | --jobs)
      return
      ;;
  esac
  $split && return

  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W '-r --recursive -o --output-dir --no-date --no-time --keep-text
      --keep-numbers --profile --count-kept -j --jobs --key --shift-dates --new-key --json -q --quiet
      -h --help --version' -- "$cur")
    return
  fi
  _filedir
}
complete -F _x12_deidentify x12-deidentify
