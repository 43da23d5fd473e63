# scripts/publish: OUTDIR, its served tree and the one switch.
#   OUTDIR/current      the link the web server's root is, into trees/
#   OUTDIR/trees/<id>   the served tree; a run makes the next one beside it
#   OUTDIR/served.log   a line per switch
#   OUTDIR/pruned/<h>   the .torrent of each pruned release, for a restore
# In a tree, publish-record.txt (never served) records the key id the tree is
# signed with and when each kept release was published:
#   key <key id>
#   release <arch> <info hash> <Unix seconds>

readonly record_name=publish-record.txt

# Sets served to the served tree's physical path, however the link is
# spelled; to nothing when there is none. Anything else than a link into
# trees/ is refused, never removed.
find_served() {
  local link=$out/current target
  served=
  [[ -e $link || -L $link ]] || return 0
  [[ -L $link ]] || die "'$link' is not a link; move it away (a tree of an old publish goes to trees/)"
  target=$(readlink -f "$link") && [[ -d $target ]] ||
    die "'$link' points at nothing ($(readlink "$link")); point it at a tree under $out/trees/ by hand"
  [[ ${target%/*} == "$out/trees" ]] ||
    die "'$link' points outside $out/trees/ ($(readlink "$link")); point it at a tree there by hand"
  served=$target
}
is_served() {  # tree
  [[ -n $out && $(readlink -f "$out/current" 2>/dev/null) == "$(readlink -f "$1" 2>/dev/null)" ]]
}

# One run at a time per OUTDIR; leftovers of a killed run go first.
lock_tree() {  # outdir
  out=$1
  mkdir -p "$out" 2>/dev/null || die "cannot make the folder '$out'"
  [[ -w $out ]] || die "cannot write to '$out'"
  out=$(cd "$out" && pwd -P)
  [[ ! ( ${out%/*} == */trees && -L ${out%/*/*}/current ) ]] ||
    die "'$1' is a served tree; give the folder that holds current/ and trees/"
  check_owner
  exec {lock}>"$out/.lock"
  flock -n "$lock" || die "another publish is working on '$out'"
  remove_unserved_trees
  log_missed_switch
}

# Files of another account cannot be linked into the next tree
# (fs.protected_hardlinks), and would be left behind by every later run.
check_owner() {
  local owner stranger
  owner=$(stat -c %U "$out")
  [[ -O $out ]] || die "'$out' belongs to $owner; run scripts/publish as $owner (sudo -u $owner ...)"
  stranger=$(find "$out" ! -user "$(id -u)" -print -quit 2>/dev/null)
  [[ -z $stranger ]] ||
    die "'$stranger' belongs to $(stat -c %U "$stranger"), not to $owner (a run as another user?): chown -R $owner '$out'"
}

remove_unserved_trees() {
  local served tree
  find_served
  for tree in "$out"/trees/*; do
    [[ -e $tree && $tree != "$served" ]] && rm -rf "$tree"
  done
  rm -f "$out"/.current.* "$out"/.minisign.* "$out"/.probe.* "$out"/.messages.*
}

# A run killed right after its switch wrote no line: the log gets it now.
log_missed_switch() {
  local served last
  find_served
  [[ -n $served ]] || return 0
  last=$(tail -n1 "$out/served.log" 2>/dev/null | cut -d' ' -f2)
  [[ $last == "trees/${served##*/}" ]] ||
    echo "$(date -u '+%Y-%m-%dT%H:%M:%SZ') trees/${served##*/} switched by a run that was stopped" >>"$out/served.log"
}

# A new tree of hard links to the served one's files (an earlier publish's
# tree straight in OUTDIR also counts): nothing in it is ever written in
# place, each change is a new file.
begin_tree() {
  local served
  find_served
  mkdir -p "$out/trees" 2>/dev/null || die "cannot make the folder '$out/trees'"
  staged=$(mktemp -d "$out/trees/$(date -u +%Y%m%dT%H%M%SZ).XXXXXX" 2>/dev/null) ||
    die "cannot make a new tree in '$out/trees'"
  chmod 755 "$staged"
  if [[ -n $served ]]; then
    run_or_die "cannot link the served tree into the new one" cp -al "$served/." "$staged/"
  elif [[ -d $out/download/torrents ]]; then
    run_or_die "cannot link the old tree" cp -al "$out/download" "$staged/"
    [[ ! -d $out/VI2011 ]] || run_or_die "cannot link the old tree" cp -al "$out/VI2011" "$staged/"
  fi
  mkdir -p "$staged/download/torrents" "$staged/VI2011" "$staged/releases"
  complete_record
}

# The record's key line, or nothing.
recorded_key() {  # tree
  local tree=$1 signature
  [[ -n $tree ]] || return 0
  if [[ -f $tree/$record_name ]]; then
    sed -n 's/^key //p' "$tree/$record_name" | head -n1
    return 0
  fi
  # A tree from before the record: its signatures name the key.
  for signature in "$tree"/download/torrents/*.minisig; do
    [[ -f $signature ]] && { key_id_of_signature "$signature"; return 0; }
  done
  return 0
}

# Releases a tree from before the record holds get the time of their .torrent, once.
complete_record() {
  local file=$staged/$record_name torrent hash arch lines=
  for torrent in "$staged"/releases/*/VI2011_x*.exe.torrent; do
    [[ -f $torrent ]] || continue
    hash=${torrent%/*} hash=${hash##*/}
    ! grep -q " $hash " "$file" 2>/dev/null || continue
    arch=${torrent##*VI2011_} arch=${arch%%.*}
    lines+="release $arch $hash $(stat -c %Y "$torrent")"$'\n'
  done
  [[ -n $lines ]] || return 0
  { cat "$file" 2>/dev/null || true; printf '%s' "$lines"; } >"$file.tmp"
  rm -f "$file"
  mv "$file.tmp" "$file"
}

# Rewrites the staged tree's record (a new file, as the old is a link to the
# served one): the key line, then the releases given on standard input.
write_record() {  # key id
  local file=$staged/$record_name
  { echo "key $1"; grep '^release ' || true; } >"$file.tmp"
  chmod 644 "$file.tmp"
  rm -f "$file"
  mv "$file.tmp" "$file"
}
record_releases() { grep '^release ' "$staged/$record_name" 2>/dev/null || true; }

# One rename makes the staged tree the served one. From then on a stop only
# finishes the run, and served.log gets its line.
go_live() {  # what changed
  local id=${staged##*/}
  ln -s "trees/$id" "$out/.current.$id"
  live=1
  mv -T "$out/.current.$id" "$out/current"
  echo "served   $out/current -> trees/$id"
  echo "$(date -u '+%Y-%m-%dT%H:%M:%SZ') trees/$id $1" >>"$out/served.log"
  remove_unserved_trees
}

# The end of a run that switched: a stop that came after the switch is told,
# and does not make the run fail.
finish() {
  [[ -z $late_signal ]] || warn "stopped by $late_signal after the switch: the new tree is served and the run finished"
  exit 0
}
