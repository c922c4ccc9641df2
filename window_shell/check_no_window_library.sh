#!/bin/sh
# Fails when one of the given programs would load a window library (X11, FLTK): the
# run-time and the libraries under the programs must run where none is installed.
status=0
for program in "$@"; do
  if ! libraries=$(ldd "$program"); then
    echo "ldd cannot read $program"
    status=1
  elif found=$(printf '%s\n' "$libraries" | grep -E 'libX11|libfltk|libXft|libxcb'); then
    echo "$program loads:"
    printf '%s\n' "$found"
    status=1
  fi
done
exit $status
