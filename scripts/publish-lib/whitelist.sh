# scripts/publish: the tracker's whitelist. A release's hash is on it, and the
# tracker has read it again, before the release is served; a pruned one's hash
# leaves it after. Lines the script did not write stay as they are.

whitelist=

# Writes the whitelist with these hashes added and those removed, and has the
# tracker read it.
update_whitelist() {  # hashes to add (one a line), hashes to remove
  local add=$1 remove=$2 new added
  if [[ -z $whitelist ]]; then
    [[ -z $add ]] || warn "no --whitelist: until the tracker's whitelist has $(echo $add), clients get 'not authorized' and take the web seed alone"
    return 0
  fi
  added=$(grep -vxF -f "$whitelist" <<<"$add" || true)
  [[ -s $whitelist ]] || added=$add
  new=$( { grep -vxF -f <(printf '%s\n' "$remove" "$add" | grep .) "$whitelist" || true; printf '%s\n' "$add" | grep . || true; })
  [[ $new != "$(cat "$whitelist")" ]] || return 0
  if [[ -w ${whitelist%/*} ]]; then
    # A new file and a rename: the tracker never reads half a list.
    printf '%s\n' "$new" >"$whitelist.publish"
    chmod --reference="$whitelist" "$whitelist.publish"
    mv -f "$whitelist.publish" "$whitelist"
  else
    printf '%s\n' "$new" >"$whitelist"
  fi
  echo "tracker  whitelist $whitelist:${added:+ added $(echo $added)}${remove:+ removed $(echo $remove)}"
  reload_tracker
  [[ -n $added ]] && ((${#reload_words[@]})) && ! ((live)) || return 0
  # A reload may take effect a moment later: the release goes live once the trackers take it.
  local trackers=() url refusal
  while IFS= read -r url; do [[ -z $url ]] || trackers+=(--tracker "$url"); done <<<"$tracker_list"
  refusal=$(tool await-trackers "${trackers[@]}" $added) ||
    die "after the reload, $refusal, so nothing was switched (is the --whitelist the one the tracker reads?)"
}

reload_tracker() {
  ((${#reload_words[@]})) || return 0
  local status=0
  scratch=$(mktemp "$out/.messages.XXXXXX")
  run timeout 60 "${reload_words[@]}" </dev/null >"$scratch" 2>&1 || status=$?
  if ((status == 0)); then
    rm -f "$scratch"
    scratch=
    echo "tracker  reloaded (${reload_words[*]})"
  elif ((live)); then
    warn "the tracker reload '${reload_words[*]}' failed ($status): $(tr '\n' ' ' <"$scratch")"
  else
    die "the tracker reload '${reload_words[*]}' failed ($status), so nothing was switched: $(tr '\n' ' ' <"$scratch")"
  fi
}
