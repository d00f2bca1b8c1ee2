#!/bin/sh
# run-tests.sh <build dir> <jobs> [ctest arguments...]
# Starts one Xvfb per parallel job and hands each GUI test a server of its own.
build=$1; jobs=$2; shift 2
dir=$(mktemp -d "${TMPDIR:-/tmp}/serevin-tests.XXXXXX") || exit 1
servers=""
displays=""
cleanup() { for p in $servers; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$dir"; }
trap 'cleanup; exit 143' TERM INT HUP
i=0
while [ $i -lt "$jobs" ]; do
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$dir/display$i" >/dev/null 2>&1 &
  servers="$servers $!"
  i=$((i + 1))
done
i=0
while [ $i -lt "$jobs" ]; do
  tries=0
  while ! grep -q '^[0-9][0-9]*$' "$dir/display$i" 2>/dev/null; do
    if [ $tries -ge 800 ]; then echo "run-tests: Xvfb did not start" >&2; cleanup; exit 1; fi
    tries=$((tries + 1)); sleep 0.025
  done
  n=$(cat "$dir/display$i")
  displays="$displays${displays:+,}{\"id\":\"$n\",\"slots\":1}"
  [ $i -eq 0 ] && first=$n
  i=$((i + 1))
done
printf '{"version":{"major":1,"minor":0},"local":[{"displays":[%s]}]}\n' "$displays" >"$dir/resources.json"
(cd "$build" && DISPLAY=":$first" ctest --output-on-failure -j "$jobs" --resource-spec-file "$dir/resources.json" "$@")
rc=$?
cleanup
exit $rc
