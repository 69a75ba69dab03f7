#!/usr/bin/env bash
# comma-locale.sh FOLDER PROGRAM [ARGUMENT]...: runs the program under a
# decimal-comma locale (de_DE.UTF-8), made with localedef into FOLDER, so
# that the window's numbers (frame rates, sizes, SSIM, the options and
# filter chains it hands the libraries) are checked to read and convert as
# under the C locale. Exit 77 (a skip) when the locale cannot be made; in
# CI (CI=true) that fails instead: scripts/setup.sh installs its sources.
set -u
folder="$1"
shift
locale_name=de_DE.UTF-8
if [ ! -f "$folder/$locale_name/LC_NUMERIC" ]; then
  mkdir -p "$folder"
  localedef -i de_DE -f UTF-8 "$folder/$locale_name" >/dev/null 2>&1
fi
if [ "$(LOCPATH="$folder" LC_ALL="$locale_name" locale decimal_point 2>/dev/null)" != "," ]; then
  echo "comma-locale: localedef could not make $locale_name (is the locales package installed?)"
  [ "${CI:-}" = "true" ] && exit 1
  exit 77
fi
LOCPATH="$folder" LC_ALL="$locale_name" LANG="$locale_name" exec "$@"
