# scripts/publish: the checks of what a run is given, all made before the tree
# is touched.

readonly default_expires_days=90 longest_plain_expiry=365 seconds_per_day=86400
readonly default_keep=2 default_keep_days=7
readonly max_floor_kib=2000000  # the build's own bound (cmake/options.cmake)

# An http(s) URL that mktorrent takes as one address (it splits on commas).
check_url() {  # what url
  [[ $2 =~ ^https?://[^[:space:],]+$ ]] || die "$1 is not an http(s) URL without blanks or commas: '$2'"
}

# The --tracker or --server addresses into a variable, one a line, each checked.
read_addresses() {  # option variable
  local -n list=$2
  local url
  list=$(opt "$1")
  [[ -n $list ]] || die "no --$1: give the address the release build has compiled in (or '$1 = URL' in the config)"
  while IFS= read -r url; do check_url "--$1" "$url"; done <<<"$list"
  list=$(sed 's:/*$::' <<<"$list")
}

# The Machine of a PE file's COFF header as four hex digits; nothing for
# anything else.
pe_machine() {  # file
  local size offset
  size=$(stat -c %s "$1")
  ((size >= 64)) && [[ $(od -An -tx1 -N2 "$1" | tr -d ' ') == 4d5a ]] || return 0
  offset=$(od -An -tu4 --endian=little -j60 -N4 "$1" | tr -d ' ')
  ((offset + 6 <= size)) && [[ $(od -An -tx1 -j"$offset" -N4 "$1" | tr -d ' ') == 50450000 ]] || return 0
  od -An -tx2 --endian=little -j$((offset + 4)) -N2 "$1" | tr -d ' '
}

check_installer() {  # file arch
  [[ -f $1 && -r $1 ]] || die "the installer '$1' is no readable file"
  local want machine what
  case $2 in x64) want=8664 ;; x86) want=014c ;; esac
  machine=$(pe_machine "$1")
  [[ $machine == "$want" ]] && return 0
  case $machine in
    '') what="is not a Windows program (no PE header)" ;;
    8664) what="is an x64 program" ;;
    014c) what="is an x86 (32-bit) program" ;;
    *) what="is a PE file for machine 0x$machine" ;;
  esac
  ((force)) || die "the installer '$1' $what; the $2 release takes an $2 installer (PE machine 0x$want)"
  warn "the installer '$1' $what; published as the $2 release anyway (--force)"
}

check_days() {
  days=$(opt expires-days "$default_expires_days")
  [[ $days =~ ^[1-9][0-9]{0,4}$ ]] || die "--expires-days is a whole number of days from 1 to 99999, not '$days'"
  ((days <= longest_plain_expiry)) && return 0
  ((force)) || die "an expiry of $days days is more than a year: a captured release would work that long (--force signs it anyway)"
  warn "the signatures expire in $days days (--force)"
}

valid_floor() { [[ $1 =~ ^(0|[1-9][0-9]{0,6})$ ]] && (($1 <= max_floor_kib)); }

check_floor() {
  floor=$(opt floor)
  [[ -z $floor ]] || valid_floor "$floor" ||
    die "--floor is a whole number of KiB/s from 0 to $max_floor_kib, not '$floor'"
  [[ -z $floor || ! -v cli[no-floor] ]] || die "--floor and --no-floor exclude each other"
}

# mktorrent's -l: the piece size as a power of two. Without the option,
# mktorrent's own (256 KiB).
piece_args=()
check_piece_size() {
  local kib log=15
  kib=$(opt piece-kib)
  [[ -n $kib ]] || return 0
  [[ $kib =~ ^[1-9][0-9]{0,5}$ ]] && ((kib >= 32 && kib <= 16384 && (kib & (kib - 1)) == 0)) ||
    die "--piece-kib is a power of two from 32 to 16384 KiB, not '$kib'"
  while ((1 << (log - 10) < kib)); do log=$((log + 1)); done
  piece_args=(-l "$log")
}

check_keep() {
  keep=$(opt keep "$default_keep")
  keep_days=$(opt keep-days "$default_keep_days")
  [[ $keep =~ ^[1-9][0-9]?$ ]] || die "--keep is a whole number of releases from 1 to 99, not '$keep'"
  [[ $keep_days =~ ^(0|[1-9][0-9]{0,3})$ ]] || die "--keep-days is a whole number of days from 0 to 9999, not '$keep_days'"
}

# The vendor's command that makes the tracker read its whitelist again, as
# words: it runs without a shell, so nothing in it is expanded.
reload_words=()
check_tracker_files() {
  whitelist=$(opt whitelist)
  local reload
  reload=$(opt tracker-reload)
  [[ -z $reload || -n $whitelist ]] || die "--tracker-reload without --whitelist: there is nothing to reload"
  [[ -n $whitelist ]] || return 0
  [[ -f $whitelist ]] || die "the whitelist '$whitelist' is no file (make it empty at first)"
  [[ -w $whitelist || -w ${whitelist%/*} ]] || die "cannot write the whitelist '$whitelist'"
  read -r -a reload_words <<<"$reload"
  ((${#reload_words[@]} == 0)) || command -v "${reload_words[0]}" >/dev/null ||
    die "the --tracker-reload command '${reload_words[0]}' is not found"
}
