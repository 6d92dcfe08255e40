#!/usr/bin/env bash
# Fails when a source file includes a header of a module above its own.
# Layers, lowest first; modules on one layer do not include each other:
#   util < markdown, frontmatter, walker, references < context
#        < postprocessors < lib < main
set -euo pipefail
cd "$(dirname "$0")/.."

layer() {  # layer MODULE: its rank, or nothing for a directory outside src/
  case "$1" in
    util) echo 0 ;;
    markdown | frontmatter | walker | references) echo 1 ;;
    context) echo 2 ;;
    postprocessors) echo 3 ;;
    lib) echo 4 ;;
    main) echo 5 ;;
  esac
}

status=0
for file in src/*/*.cpp src/*/*.hpp src/*/*.inc; do
  [ -e "$file" ] || continue
  module=${file#src/}; module=${module%%/*}
  own=$(layer "$module")
  if [ -z "$own" ]; then
    echo "check-layers: $file is in a module with no layer: $module" >&2
    status=1
    continue
  fi
  while IFS=: read -r line target; do
    included=${target%%/*}
    rank=$(layer "$included")
    [ -n "$rank" ] || continue  # a header of the same directory or the system
    if [ "$included" != "$module" ] && [ "$rank" -ge "$own" ]; then
      echo "check-layers: $file:$line includes $target, a $included header, from $module" >&2
      status=1
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
           sed 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1:\2/')
done
exit $status
