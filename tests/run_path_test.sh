#!/usr/bin/env bash
# No binary carries a run path: every library is found where the system keeps it, and the
# transport module is loaded by its full path. An empty or relative entry is searched from the
# working folder, so a library planted where the program is started would run in it.
#
#   run_path_test.sh <folder>...      every ELF file below each folder (a build tree, an unpacked
#                                     package)
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 <folder>..." >&2; exit 2; }
checked=0
failed=0
while IFS= read -r -d '' file; do
    # ELF files only, by their magic.
    [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' \n')" = 7f454c46 ] || continue
    checked=$((checked + 1))
    paths=$(readelf -d "$file" 2>/dev/null | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]$/\1 \2/p')
    [ -z "$paths" ] && continue
    while read -r kind value; do
        why="a run path nothing needs"
        # Entries as the loader splits them (the ':' added keeps a trailing empty entry).
        IFS=: read -r -a entries <<<"$value:"
        for entry in "${entries[@]}"; do
            case $entry in
            /* | '$ORIGIN'*) ;;
            *) why="an entry searched from the working folder ('$entry')" ;;
            esac
        done
        echo "FAIL: $file has $kind [$value]: $why" >&2
        failed=$((failed + 1))
    done <<<"$paths"
done < <(find "$@" -type f -print0)
[ "$checked" -gt 0 ] || { echo "FAIL: no ELF file found in $*" >&2; exit 1; }
[ "$failed" -eq 0 ] || exit 1
echo "no run path in $checked ELF files"
