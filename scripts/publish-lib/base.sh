# scripts/publish: messages, the error and signal traps, and running the
# long commands so that a signal gets through and the lock stays ours.

# The script's own standard error: a message goes there even from a trap that
# runs while a command's error output is sent elsewhere.
exec {stderr}>&2
# A trace (bash -x) goes there too, not into a command's captured messages.
BASH_XTRACEFD=$stderr
die() { echo "publish: $*" >&"$stderr"; exit 2; }
warn() { echo "publish: warning: $*" >&"$stderr"; }

# An unforeseen failure still ends in one "publish:" line; a command
# substitution's subshell leaves the report to the script.
on_error() {  # command line
  local status=$?
  ((BASH_SUBSHELL == 0)) || exit "$status"
  die "failed: $1 (line $2)"
}
trap 'on_error "$BASH_COMMAND" "$LINENO"' ERR

# State the exit and signal traps clean up; none of it is ever served.
out=        # OUTDIR, once locked
lock=       # the descriptor that holds OUTDIR's lock
staged=     # the tree being made, until it is the served one
child=      # the long-running command in progress
scratch=    # a command's messages, minisign's password prompts among them
live=0      # 1 from the switch on: the new tree is served, a stop only finishes the run
late_signal=

cleanup() {
  if [[ -n $child ]]; then kill "$child" 2>/dev/null || true; wait "$child" 2>/dev/null || true; fi
  [[ -z $scratch ]] || rm -f "$scratch"
  if [[ -n $staged ]] && ! is_served "$staged"; then
    rm -rf "$staged" "$out/.current.${staged##*/}"
  fi
}
trap cleanup EXIT
# Before the switch a stop leaves the previous release served; after it the
# new one is served already, so the run finishes its bookkeeping and says so.
on_signal() {  # name
  ((live)) || die "stopped by $1"
  late_signal=$1
}
trap 'on_signal SIGINT' INT
trap 'on_signal SIGTERM' TERM

# Runs a command in the background and waits for it: bash runs a trap only
# between commands, and a wait is where a signal gets through at once. The
# command does not inherit the lock, so that one outliving a killed run
# (minisign deriving its key) does not hold OUTDIR.
run() {
  if [[ -n $lock ]]; then
    "$@" <&0 {lock}>&- &
  else
    "$@" <&0 &
  fi
  child=$!
  local status
  while true; do
    status=0
    wait "$child" || status=$?
    # A signal trapped after the switch interrupts the wait, not the command.
    ((status > 128)) && kill -0 "$child" 2>/dev/null || break
  done
  child=
  return "$status"
}

# Runs a command with its messages kept, and dies with them on its failure.
run_or_die() {  # what-failed command...
  local what=$1
  shift
  scratch=$(mktemp "${out:-${TMPDIR:-/tmp}}/.messages.XXXXXX")
  run "$@" 2>"$scratch" || die "$what: $(tr '\n' ' ' <"$scratch")"
  rm -f "$scratch"
  scratch=
}

need() { command -v "$1" >/dev/null || die "$1 is missing (Debian package $2; scripts/install-deps installs it)"; }

# The Python part (check, status, pruning) and its library.
# Debian's python3, which python3-libtorrent serves (not one a PATH puts first).
readonly python=/usr/bin/python3
tool() { run "$python" "$lib/publish_tool.py" "$@"; }
need_python() {
  "$python" -c 'import libtorrent' 2>/dev/null ||
    die "$python with libtorrent is missing (Debian package python3-libtorrent; scripts/install-deps installs it)"
}
