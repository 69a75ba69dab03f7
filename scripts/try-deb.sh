#!/usr/bin/env bash
# Tries the Debian package on a clean Debian 12 root: makes a minimal root
# with debootstrap, installs the package there with apt-get (which brings
# every dependency the package names), then runs the three programs inside
# with chroot: --version, a real conversion with vexlune-batch, the window
# on the offscreen platform for a few seconds. Slow (a few minutes, mostly
# downloads) and needs root and the Debian mirror: not part of the tests.
#
#   bash scripts/try-deb.sh [PACKAGE.deb] [ROOT]
#
# PACKAGE defaults to the one in build/ (made by `cpack -G DEB` there);
# ROOT to a fresh folder under ${TMPDIR:-/tmp}. An existing ROOT is removed
# first, so every run starts clean. The Debian mirror is the one this
# machine's apt uses for the main archive (see apt_mirror below); MIRROR
# picks another.
set -euo pipefail
root_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
deb="${1:-$(ls "$root_dir"/build/vexlune_*.deb 2>/dev/null | head -1)}"
target="${2:-${TMPDIR:-/tmp}/vexlune-try-deb}"

# The first URI in this machine's apt sources for the Debian archive itself:
# a binary entry with the main component and a Debian release for suite
# (bookworm, stable, ... not bookworm-security, -updates or a third party's
# suite), in the order apt reads the files: sources.list, then those of
# sources.list.d by name, one-line ".list" and deb822 ".sources" alike.
# Comments and disabled stanzas are left out. Prints nothing when there is
# none.
apt_mirror() {
  local release='^(bookworm|bullseye|trixie|forky|sid|stable|oldstable|testing|unstable)$'
  local files=() file
  for file in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] && files+=("$file")
  done
  local ordered=()
  [ -f /etc/apt/sources.list ] && ordered+=(/etc/apt/sources.list)
  if [ "${#files[@]}" -gt 0 ]; then
    while IFS= read -r file; do ordered+=("$file"); done < <(printf '%s\n' "${files[@]}" | LC_ALL=C sort)
  fi
  for file in "${ordered[@]}"; do
    case "$file" in
      *.sources) awk -v release="$release" '
        function flush(   n, i, s, u) {
          if (types ~ /(^|[ \t])deb([ \t]|$)/ && enabled != "no" && (" " comps " ") ~ /[ \t]main[ \t]/) {
            n = split(suites, s, /[ \t]+/)
            for (i = 1; i <= n; i++)
              if (s[i] ~ release) { split(uris, u, /[ \t]+/); if (u[1] != "") { print u[1]; done = 1 } break }
          }
          types = uris = suites = comps = enabled = ""
        }
        done { exit }
        /^[ \t]*#/ { next }
        /^[ \t]*$/ { flush(); next }
        /^[^ \t]/ {
          key = $0; sub(/:.*/, "", key); key = tolower(key)
          value = $0; sub(/^[^:]*:[ \t]*/, "", value); sub(/[ \t]+$/, "", value)
          if (key == "types") types = value; else if (key == "uris") uris = value
          else if (key == "suites") suites = value; else if (key == "components") comps = value
          else if (key == "enabled") enabled = tolower(value)
        }
        END { if (!done) flush() }' "$file" ;;
      *) awk -v release="$release" '
        { sub(/#.*/, "") }
        $1 == "deb" {
          i = 2
          if ($i ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
          if ($(i + 1) !~ release) next
          for (c = i + 2; c <= NF; c++) if ($c == "main") { print $i; exit }
        }' "$file" ;;
    esac | head -n 1 | grep . && return 0
  done
  return 0
}

mirror="${MIRROR:-$(apt_mirror)}"
media="$root_dir/../shared/media/avi-mpeg4-xvid-640x360-mp3.avi"

[ "$(id -u)" -eq 0 ] || { echo "try-deb: run as root (debootstrap and chroot need it)"; exit 2; }
[ -f "$deb" ] || { echo "try-deb: no package; make one with: cd build && cpack -G DEB"; exit 2; }
[ -n "$mirror" ] || {
  echo "try-deb: no Debian archive with its main component in /etc/apt/sources.list*; name a mirror with MIRROR=URL"
  exit 2
}
command -v debootstrap >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap

case "$target" in /|/usr|/home|/work) echo "try-deb: refusing ROOT $target"; exit 2;; esac
if mountpoint -q "$target/proc" 2>/dev/null; then umount "$target/proc"; fi
rm -rf "$target"
mkdir -p "$(dirname "$target")"
echo "try-deb: making a Debian 12 root in $target"
debootstrap --variant=minbase bookworm "$target" "$mirror" > "$target.debootstrap.log" 2>&1 ||
  { tail -20 "$target.debootstrap.log"; exit 1; }

mount -t proc proc "$target/proc"
trap 'umount "$target/proc" 2>/dev/null || true' EXIT
in_root() { chroot "$target" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"; }

cp "$deb" "$target/tmp/"
echo "try-deb: apt-get install ./$(basename "$deb")"
in_root apt-get update -qq
in_root /bin/sh -c "DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ./tmp/$(basename "$deb")" \
  > "$target.apt.log" 2>&1 || { tail -30 "$target.apt.log"; exit 1; }

echo "try-deb: the programs"
in_root vexlune --version
in_root vexlune-batch --version
in_root vexlune-transcode --version
in_root /bin/sh -c 'man -w vexlune-batch 2>/dev/null || ls /usr/share/man/man1/vexlune-batch.1'

if [ -f "$media" ]; then
  cp "$media" "$target/tmp/in.avi"
  mkdir -p "$target/tmp/out"
  in_root vexlune-batch --format "MP4 - MPEG4 Video (*.mp4)" --out /tmp/out /tmp/in.avi
  in_root vexlune-batch --format "MP3 - Mpeg Layer3 Audio (*.mp3)" --out /tmp/out /tmp/in.avi
  # The outputs open again: converted once more.
  mkdir -p "$target/tmp/again"
  in_root vexlune-batch --format "AVI - Audio Video Interleave (*.avi)" --out /tmp/again \
    /tmp/out/in.mp4 /tmp/out/in.mp3
  ls -l "$target/tmp/out" "$target/tmp/again"
else
  echo "try-deb: $media is absent; no conversion tried"
fi

# The window starts (offscreen) and stays up until the timeout ends it.
set +e
in_root /bin/sh -c 'QT_QPA_PLATFORM=offscreen timeout 8 vexlune /tmp/out/in.mp4'
status=$?
set -e
[ "$status" -eq 124 ] || { echo "try-deb: the window ended by itself with $status"; exit 1; }
echo "try-deb: the window ran until stopped"
echo "try-deb: all good"
