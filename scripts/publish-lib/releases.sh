# scripts/publish: a release in the staged tree (its .torrent, its folder,
# its web seeds), the releases kept and pruned, the seeding box's list.

# The web seeds (BEP 19 url-list, one per server) go after the info
# dictionary, the last key mktorrent writes: mktorrent cannot name a path
# holding an info hash it has yet to compute.
add_url_list() {  # torrent urls (one a line)
  local LC_ALL=C url list=
  [[ $(tail -c2 "$1") == ee ]] || die "unexpected end of the .torrent mktorrent made"
  while IFS= read -r url; do list+="${#url}:$url"; done <<<"$2"
  truncate -s -1 "$1"
  printf '8:url-listl%se' "$list" >>"$1"
  printf 'e' >>"$1"
}

hash=
read_info_hash() {  # torrent
  hash=$(aria2c -S "$1" | sed -n 's/^Info Hash: //p')
  [[ $hash =~ ^[0-9a-f]{40}$ ]] || die "could not read the info hash of $1"
}

# The torrent's name, the program's web seed and .torrent for an architecture.
names_of() {  # arch
  case $1 in
    x64) name=VI2011_x64.exe fixed=VI2011/VI2011_X64.EXE ;;
    x86) name=VI2011_x86.exe fixed=VI2011/VI2011_X86.EXE ;;
    *) die "--arch is x64 or x86, not '$1'" ;;
  esac
}

# The releases of one architecture the staged tree keeps, newest first: "hash seconds".
# Each publish appends its release: of two in the same second, the later line
# is the newer.
releases_of() {  # arch
  record_releases | awk -v arch="$1" '$2 == arch { print $3, $4, NR }' | sort -k2,2nr -k3,3nr | cut -d' ' -f1,2
}

# Prunes what the policy gives up (publish_tool.py: the newest --keep, those
# younger than --keep-days, and any a tracker still counts leechers of, stay).
pruned=
prune_releases() {  # arch
  local trackers=() url list
  while IFS= read -r url; do [[ -z $url ]] || trackers+=(--tracker "$url"); done <<<"$tracker_list"
  list=$(mktemp "$out/.messages.XXXXXX")
  releases_of "$1" >"$list"
  pruned=$(tool prune --keep "$keep" --keep-days "$keep_days" --now "$(date +%s)" "${trackers[@]}" <"$list") ||
    die "could not decide what to prune"
  rm -f "$list"
  local gone lines
  lines=$(record_releases)
  for gone in $pruned; do
    # The .torrent stays outside the tree, for a restore.
    mkdir -p "$out/pruned/$gone"
    ln -f "$staged/releases/$gone/"*.torrent "$out/pruned/$gone/"
    rm -rf "${staged:?}/releases/$gone"
    lines=$(grep -v " $gone " <<<"$lines" || true)
    echo "pruned   releases/$gone"
  done
  printf '%s\n' "$lines" | write_record "$key_id"
}

# aria2c's input file: each kept release's .torrent, seeded from its folder.
write_seeding_list() {
  local list=$staged/seeding-box.txt torrent
  rm -f "$list"
  for torrent in "$staged"/releases/*/*.torrent; do
    [[ -f $torrent ]] || continue
    torrent=${torrent#"$staged"/}
    printf '%s\n  dir=%s\n' "$torrent" "${torrent%/*}"
  done >"$list.tmp"
  mv "$list.tmp" "$list"
}
