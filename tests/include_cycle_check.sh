#!/bin/sh
# Fails when units of src/ (foo.h with foo.cc, gerber.l and gerber.y: one unit per path
# without its extension) include each other's headers in a cycle; tsort names the units
# of a loop.
cd "$1/src" || exit 2
find . -type f | sed 's|^\./||' | while read -r f; do
  unit=${f%.*}
  echo "$unit $unit"
  sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$f" |
    while read -r header; do
      [ -e "$header" ] && [ "${header%.*}" != "$unit" ] && echo "$unit ${header%.*}"
    done
done | tsort >/dev/null
