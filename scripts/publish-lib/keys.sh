# scripts/publish: the secret key, its password and its key id; signing.

minisign_errors() { grep -v '^Password' "$scratch" | tr '\n' ' '; }

# The key id of a minisign public key (the second line of a .pub, "RW..."),
# as minisign prints it: the eight bytes after the algorithm, little-endian.
key_id_of_public() {  # base64 key
  base64 -d <<<"$1" 2>/dev/null | od -An -tx1 -j2 -N8 | tr -d ' \n' | sed 's/\(..\)/\1 /g' |
    awk '{ for (i = NF; i >= 1; i--) printf "%s", toupper($i); print "" }'
}
# The key id that signed a .minisig (its second line: algorithm, key id, signature).
key_id_of_signature() {  # file
  key_id_of_public "$(sed -n 2p "$1")"
}

# The secret key's kind from its first bytes: 0 when a password protects it.
key_is_encrypted() {  # key file
  [[ -f $1 && -r $1 ]] || die "no readable secret key at '$1'"
  [[ $(head -n1 "$1") != *"minisign public key"* ]] ||
    die "'$1' is a public key; --key takes the secret key (inst.key)"
  case $(sed -n 2p "$1" | cut -c1-8 | base64 -d 2>/dev/null | od -An -tx1 -N4 | tr -d ' \n') in
    45645363) return 0 ;;  # "EdSc": Ed25519, scrypt
    45640000) return 1 ;;  # "Ed", no key derivation
    *) die "'$1' is no minisign secret key" ;;
  esac
}

# The first line of the password file; a pipe (<(...)) is read like a file, once.
password=
password_from_file() {
  [[ -r $password_file && ! -d $password_file ]] || die "cannot read the password file '$password_file'"
  IFS= read -r password <"$password_file" || true
  [[ -n $password ]] || die "the password file '$password_file' holds no password on its first line"
}

read_password() {  # key file
  key_is_encrypted "$1" || return 0
  if [[ -n $password_file ]]; then
    password_from_file
  elif [[ -t 0 ]]; then
    IFS= read -rs -p "password of $1: " password
    echo >&2
  else
    IFS= read -r password || [[ -n $password ]] || die "no password on standard input for $1"
  fi
}

# Signs a scratch file with the key before anything is copied or hashed: a
# wrong password fails here, and the signature names the key's id.
key_id=
probe_key() {  # key file
  local probe
  probe=$(mktemp "$out/.probe.XXXXXX")
  echo probe >"$probe"
  scratch=$(mktemp "$out/.minisign.XXXXXX")
  run minisign -S -s "$1" -m "$probe" -x "$probe.minisig" -t probe <<<"$password" >/dev/null 2>"$scratch" ||
    { rm -f "$probe" "$probe.minisig"; die "minisign could not sign with $1: $(minisign_errors)"; }
  rm -f "$scratch"
  scratch=
  key_id=$(key_id_of_signature "$probe.minisig")
  rm -f "$probe" "$probe.minisig"
}

# The keys the shipped builds trust ("RW...;RW...", as INST_MINISIGN_PUBKEY, or
# .pub files), as key ids, one a line.
trusted_key_ids() {
  local entry key
  while IFS= read -r entry; do
    [[ -n $entry ]] || continue
    for key in ${entry//;/ }; do
      [[ ! -f $key ]] || key=$(sed -n 2p "$key")
      key_id_of_public "$key"
    done
  done <<<"$(opt trust)"
}

# Only the key the tree is signed with signs it, unless the vendor rotates;
# and, when the trusted keys are given, only a key the builds trust.
check_signing_key() {  # recorded key id (may be empty)
  local trusted
  trusted=$(trusted_key_ids)
  if [[ -n $trusted ]] && ! grep -qx "$key_id" <<<"$trusted"; then
    die "$key (key id $key_id) is not among the keys the builds trust ($(echo $trusted)): see README, 'Rotate the key'"
  fi
  [[ -z $1 || $1 == "$key_id" ]] && return 0
  [[ -v cli[rotate] ]] ||
    die "the tree is signed with key $1, and $key is key $key_id: give --rotate with --resign once the builds users run trust it (README, 'Rotate the key')"
  echo "rotate   from key $1 to key $key_id"
}

# Signs one .torrent of the staged tree: the trusted comment binds its file
# name, an expiry and, when given, the web-seed floor.
sign() {  # torrent-file floor
  local file=$1 name now expires until comment
  name=$(basename "$file")
  now=$(date +%s)
  expires=$((now + days * seconds_per_day))
  comment=$(printf 'timestamp:%s\tfile:%s\texpires:%s' "$now" "$name" "$expires")
  [[ -z $2 ]] || comment+=$(printf '\tfloor:%s' "$2")
  until=$(date -u -d "@$expires" '+%Y-%m-%d %H:%M UTC')
  rm -f "$file.minisig"  # a link to the served signature: never written through
  scratch=$(mktemp "$out/.minisign.XXXXXX")
  run minisign -S -s "$key" -m "$file" -x "$file.minisig" -t "$comment" -c "signature of $name, expires $until" \
    <<<"$password" >/dev/null 2>"$scratch" || die "minisign could not sign $name with $key: $(minisign_errors)"
  rm -f "$scratch"
  scratch=
  chmod 644 "$file.minisig"
  [[ $(key_id_of_signature "$file.minisig") == "$key_id" ]] || die "the new signature of $name is not by key $key_id"
  local pub=${key%.key}.pub
  if [[ $pub != "$key" && -f $pub ]]; then
    minisign -V -q -p "$pub" -m "$file" -x "$file.minisig" >/dev/null 2>&1 ||
      die "the new signature of $name does not verify with $pub"
  fi
  echo "signed   $name.minisig (key $key_id, expires $until${2:+, floor $2 KiB/s})"
}

# The floor a signature carries, or nothing.
floor_of() {  # signature file
  sed -n 's/^trusted comment: //p' "$1" | tr '\t' '\n' | sed -n 's/^floor://p' | head -n1
}

# A new password, asked twice on the terminal; an empty one is refused.
ask_new_password() {
  local again
  [[ -t 0 ]] || die "no terminal to ask the new password on (give --password-file F)"
  IFS= read -rs -p "password of the new key: " password
  echo >&2
  [[ -n $password ]] || die "an empty password protects nothing (--no-password makes a key without one, for tests)"
  IFS= read -rs -p "the same password again: " again
  echo >&2
  [[ $again == "$password" ]] || die "the two passwords differ"
}

keygen() {  # dir
  local dir=$1 flags=()
  need minisign minisign
  mkdir -p "$dir" 2>/dev/null || die "cannot make the folder '$dir'"
  [[ ! -e $dir/inst.key && ! -e $dir/inst.pub ]] || die "$dir already holds a key pair; it is not overwritten"
  if [[ -v cli[no-password] ]]; then
    [[ -z $password_file ]] || die "--no-password and --password-file exclude each other"
    flags=(-W)
  elif [[ -n $password_file ]]; then
    password_from_file
  else
    ask_new_password
  fi
  scratch=$(mktemp "$dir/.minisign.XXXXXX")
  run minisign -G "${flags[@]}" -p "$dir/inst.pub" -s "$dir/inst.key" <<<"$password"$'\n'"$password" \
    >/dev/null 2>"$scratch" || die "minisign could not make the key pair: $(minisign_errors)"
  rm -f "$scratch"
  scratch=
  chmod 600 "$dir/inst.key"
  echo "secret key $dir/inst.key (keep it off the download server)"
  echo "public key $dir/inst.pub"
  echo "key id     $(key_id_of_public "$(sed -n 2p "$dir/inst.pub")")"
  echo "build with -DINST_MINISIGN_PUBKEY=$(sed -n 2p "$dir/inst.pub")"
}
