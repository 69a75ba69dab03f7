#!/usr/bin/env bash
# Lays out every C, C++ and header file of the repository with clang-format
# and the root .clang-format.
#   scripts/format.sh          rewrites the files that differ
#   scripts/format.sh --check  changes nothing; lists the files that differ
#                              and exits 1 when there is one
# Only files tracked by git (or staged) are considered, so build trees and
# generated sources are left alone.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

mode=fix
case "${1:-}" in
  --check) mode=check ;;
  "") ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

format="${CLANG_FORMAT:-clang-format}"
if ! command -v "$format" >/dev/null; then
  echo "format: $format is not installed (Debian package clang-format; scripts/setup.sh installs it)" >&2
  exit 2
fi

mapfile -t files < <(git ls-files --cached -- '*.c' '*.cpp' '*.h')
if [ "$mode" = fix ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -r -P "$(nproc)" -n 16 "$format" -i --style=file
  echo "format: ${#files[@]} files laid out"
  exit 0
fi

# One clang-format per file, in parallel; a file whose output differs from
# its contents is named on stdout.
unformatted="$(printf '%s\0' "${files[@]}" | xargs -0 -r -P "$(nproc)" -I{} \
  sh -c '"$1" --style=file --dry-run --Werror "$2" >/dev/null 2>&1 || echo "$2"' sh "$format" {} | sort)"
if [ -n "$unformatted" ]; then
  count=$(printf '%s\n' "$unformatted" | wc -l)
  echo "format: $count of ${#files[@]} files are not laid out as .clang-format says:"
  printf '%s\n' "$unformatted" | sed 's/^/  /'
  echo "format: run bash scripts/format.sh to fix them"
  exit 1
fi
echo "format: all ${#files[@]} files laid out as .clang-format says"
