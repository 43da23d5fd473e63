# scripts/publish: options from the command line and from a config file
# (--config F), which an unattended run reads instead of flags. A line of the
# file is "name = value" (or "name value"), with the long name of an option;
# '#' starts a comment. The command line wins over the file; the options that
# may be given more than once (tracker, server, trust) are replaced whole.

declare -A cli=() cfg=()
readonly list_options=" tracker server trust "
readonly value_options=" key arch tracker server expires-days floor piece-kib keep keep-days password-file config whitelist tracker-reload tree trust warn-days seeding-box "
readonly switch_options=" no-password no-floor force dry-run rotate all-pieces "
# What each command reads; a flag it would ignore is refused.
declare -A accepts=(
  [publish]="key arch tracker server expires-days floor piece-kib keep keep-days password-file force dry-run config
    whitelist tracker-reload tree"
  [resign]="key expires-days floor no-floor password-file force dry-run rotate config tree trust"
  [keygen]="no-password password-file"
  [restore]="whitelist tracker-reload config tree"
  [check]="arch server tracker trust warn-days seeding-box all-pieces config tree"
  [status]="tracker whitelist config tree"
)

# Stores a value of an option into one of the tables.
store() {  # table name value
  local -n table=$1
  if [[ $list_options == *" $2 "* && -v table[$2] ]]; then
    table[$2]+=$'\n'"$3"
  else
    table[$2]=$3
  fi
}

# The option's value: the command line's, else the config file's, else the default.
opt() {  # name [default]
  if [[ -v cli[$1] ]]; then
    printf '%s' "${cli[$1]}"
  elif [[ -v cfg[$1] ]]; then
    printf '%s' "${cfg[$1]}"
  else
    printf '%s' "${2-}"
  fi
}
given() { [[ -v cli[$1] || -v cfg[$1] ]]; }

# The config names a command to run (tracker-reload), so only its owner may write it.
read_config() {  # file
  local file=$1 line name value number=0 mode
  [[ -f $file && -r $file ]] || die "cannot read the config file '$file'"
  mode=$(stat -c %a "$file")
  (((8#$mode & 8#022) == 0)) || die "the config file '$file' is writable by others (mode $mode): chmod go-w '$file'"
  while IFS= read -r line || [[ -n $line ]]; do
    number=$((number + 1))
    line=${line%%#*}
    [[ $line =~ ^[[:space:]]*$ ]] && continue
    [[ $line =~ ^[[:space:]]*([a-z-]+)[[:space:]]*(=[[:space:]]*|[[:space:]]+)(.*[^[:space:]])[[:space:]]*$ ]] ||
      die "$file:$number: not 'name = value': $line"
    name=${BASH_REMATCH[1]} value=${BASH_REMATCH[3]}
    [[ $value_options == *" $name "* && $name != config ]] || die "$file:$number: no option '$name' takes a value there"
    store cfg "$name" "$value"
  done <"$file"
}

mode=publish
positional=()
parse_arguments() {  # arguments...
  case ${1-} in
    check | status | resign | keygen | restore) mode=$1; shift ;;
  esac
  local name
  while (($#)); do
    case $1 in
      --resign) mode=resign ;;
      --keygen) mode=keygen ;;
      -h | --help) usage ;;
      --*)
        name=${1#--}
        if [[ $value_options == *" $name "* ]]; then
          (($# >= 2)) || die "$1 needs a value"
          store cli "$name" "$2"
          shift
        elif [[ $switch_options == *" $name "* ]]; then
          cli[$name]=1
        else
          die "unknown option $1 (scripts/publish --help lists them)"
        fi
        ;;
      -*) die "unknown option $1 (scripts/publish --help lists them)" ;;
      *) positional+=("$1") ;;
    esac
    shift
  done
  for name in "${!cli[@]}"; do
    [[ " ${accepts[$mode]//$'\n'/ } " =~ [[:space:]]$name[[:space:]] ]] ||
      die "--$name does nothing in ${mode}; leave it out"
  done
  [[ ! -v cli[config] ]] || read_config "${cli[config]}"
}

# OUTDIR: the last word of the command line, else the config's tree.
outdir_argument() {  # words the command takes before OUTDIR
  local before=$1
  if ((${#positional[@]} == before + 1)); then
    printf '%s' "${positional[before]}"
  elif ((${#positional[@]} == before)) && given tree; then
    opt tree
  else
    return 1
  fi
}
