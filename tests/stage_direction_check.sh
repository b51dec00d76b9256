#!/bin/sh
# Fails when a unit of src/ includes a header of a stage it may not use. The stages of a
# run use each other one way only:
#   cli      uses every stage
#   read     uses geometry and scan (apertures are prescanned as they are defined)
#   raster   uses scan, geometry and output
#   scan     uses geometry
#   geometry and output use only the shared basics in src/ itself
# and nothing uses cli. Every stage may use the shared basics.
cd "$1/src" || exit 2
allowed() {
  case "$1" in
    cli) echo "read geometry scan raster output" ;;
    read) echo "geometry scan" ;;
    raster) echo "scan geometry output" ;;
    scan) echo "geometry" ;;
    *) echo "" ;;
  esac
}
status=0
for f in $(find . -mindepth 2 -type f | sed 's|^\./||' | sort) $(find . -maxdepth 1 -type f | sed 's|^\./||' | sort); do
  case "$f" in */*) stage=${f%%/*} ;; *) stage=basics ;; esac
  for header in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$f"); do
    [ -e "$header" ] || continue
    case "$header" in */*) used=${header%%/*} ;; *) continue ;; esac
    [ "$used" = "$stage" ] && continue
    ok=no
    for a in $(allowed "$stage"); do [ "$a" = "$used" ] && ok=yes; done
    [ $ok = yes ] && continue
    echo "$f includes $header: $stage may not use $used"
    status=1
  done
done
exit $status
