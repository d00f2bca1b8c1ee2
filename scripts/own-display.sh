#!/bin/sh
# Runs a GUI test on the X server ctest gave it (one per parallel slot, see run-tests.sh), so
# tests run side by side never take window focus from each other. Outside that, the current
# display is used.
case "$CTEST_RESOURCE_GROUP_0_DISPLAYS" in
  id:*) id=${CTEST_RESOURCE_GROUP_0_DISPLAYS#id:}; DISPLAY=":${id%%,*}"; export DISPLAY ;;
esac
exec "$@"
