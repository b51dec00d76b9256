#!/bin/sh
# The manual page renders without a warning and names every long option of the program.
# Usage: man_page_check.sh SOURCE_DIR
set -eu
page="$1/man/plotrast.1"
warnings=$(groff -ww -z -man "$page" 2>&1)
if [ -n "$warnings" ]; then
  echo "$warnings"
  exit 1
fi
status=0
for option in $(sed -n 's/^ *{"\([a-z-]*\)", .*_argument.*/\1/p' "$1/src/cli/main.cc"); do
  if ! grep -q -- "\\\\-\\\\-$(echo "$option" | sed 's/-/\\\\-/g')" "$page"; then
    echo "--$option is not in $page"
    status=1
  fi
done
exit $status
