#!/bin/sh
# Fails when units of src/ (foo.h with foo.cc, gerber.l and gerber.y: one unit per
# basename) include each other's headers in a cycle; tsort names the units of a loop.
cd "$1/src" || exit 2
for f in *; do
  unit=${f%.*}
  echo "$unit $unit"
  sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$f" |
    while read -r header; do
      [ -e "$header" ] && [ "${header%.*}" != "$unit" ] && echo "$unit ${header%.*}"
    done
done | tsort >/dev/null
