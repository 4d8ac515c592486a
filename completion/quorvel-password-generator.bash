# bash completion for quorvel-password-generator and quorvel-password-verifier.
# Installed as completions/quorvel-password-generator, with the verifier's
# name a link to it, so that bash-completion loads it for either command.
#
# Options are offered only where an option can stand, and file names after
# the verifier's -file. Nothing is offered where a password or an entry
# goes, nor for a number or a user name.

# _quorvel_complete VALUED FLAGS: completes the current word for a command
# whose options taking a value are the names in VALUED and whose other
# options are the names in FLAGS (names without their dash).
_quorvel_complete() {
  local valued=" $1 "
  COMPREPLY=()

  # The arguments up to the cursor as the program will see them: bash splits
  # "-salt=16" into "-salt", "=" and "16" when "=" is a word break.
  local args=() word join=0 i
  for ((i = 1; i <= COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if ((${#args[@]})) && [[ $word == "=" || $join == 1 ]]; then
      args[-1]+=$word
    else
      args+=("$word")
    fi
    [[ $word == "=" ]] && join=1 || join=0
  done
  ((${#args[@]})) || return 0
  local last=$((${#args[@]} - 1)) cur=${args[-1]} name

  # The options end at "--", at a lone "-" or at the first argument that
  # does not begin with a dash; everything after them is not an option.
  for ((i = 0; i < last; i++)); do
    word=${args[i]}
    [[ $word == "--" || $word == "-" || $word != -* ]] && return 0
    name=${word#-}
    name=${name#-}
    if [[ $name != *=* && $valued == *" $name "* ]]; then
      if ((i + 1 == last)); then
        _quorvel_values "$name" "$cur" ""
        return 0
      fi
      i=$((i + 1))
    fi
  done

  if [[ $cur == -*=* ]]; then
    name=${cur%%=*}
    name=${name#-}
    name=${name#-}
    # Where "=" breaks words, bash replaces only what follows it.
    local prefix=${cur%%=*}=
    [[ $COMP_WORDBREAKS == *=* ]] && prefix=
    [[ $valued == *" $name "* ]] && _quorvel_values "$name" "${cur#*=}" "$prefix"
    return 0
  fi
  [[ $cur == -* ]] || return 0
  local dashes=-
  [[ $cur == --* ]] && dashes=--
  for name in $1 $2; do
    [[ $dashes$name == "$cur"* ]] && COMPREPLY+=("$dashes$name")
  done
  return 0
}

# _quorvel_values NAME CUR PREFIX: the values that option NAME can take:
# the algorithms, or for -file the file names, which bash quotes where they
# need it (a space, say) and ends with a slash when they are folders.
_quorvel_values() {
  if [[ $1 == file ]]; then
    compopt -o filenames 2>/dev/null
    local path
    while IFS= read -r path; do
      # Behind a prefix ("-file=") bash does not see the folder: marked here.
      [[ -n $3 && -d $path ]] && path+=/
      COMPREPLY+=("$3$path")
    done < <(compgen -f -- "$2")
    [[ ${#COMPREPLY[@]} == 1 && ${COMPREPLY[0]} == */ ]] && compopt -o nospace 2>/dev/null
    return 0
  fi
  [[ $1 == hash ]] || return 0
  local algorithm
  for algorithm in pbkdf2 bcrypt; do
    [[ $algorithm == "$2"* ]] && COMPREPLY+=("$3$algorithm")
  done
}

# The options of each command's help (completion_test.sh holds them to it),
# and -h and -help.
_quorvel_password_generator() {
  _quorvel_complete "user hash iterations cost key salt jobs" "stdin version h help"
}

_quorvel_password_verifier() {
  _quorvel_complete "user file" "version h help"
}

complete -F _quorvel_password_generator quorvel-password-generator
complete -F _quorvel_password_verifier quorvel-password-verifier
