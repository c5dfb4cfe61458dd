#!/usr/bin/env bash
# Fails when an include in src/ runs against the layering
#   platform → core → (finder, the search helper) → state → widgets → visualisations | search | screens → shell
# A folder may include its own floor and every floor below it; visualisations, search and screens
# stand side by side and never include each other. The pure layout engines under
# visualisations/layout sit below the views: they include nothing above state.
set -euo pipefail
cd "$(dirname "$0")/.."

# Sets `floor` to the floor of a path below src/ ("core/scan/FileNode.h" → 10), empty for anything
# else. (No command substitution: a subshell per include made the check take half a minute.)
floor_of() {
  case "$1" in
    platform/*) floor=0 ;;
    core/*) floor=10 ;;
    finder/*) floor=15 ;;
    state/*) floor=20 ;;
    visualisations/layout/*) floor=25 ;;
    widgets/*) floor=30 ;;
    visualisations/* | search/* | screens/*) floor=40 ;;
    shell/*) floor=50 ;;
    *) floor="" ;;
  esac
}

# May a file on floor $1 (group $2) include one on floor $3 (group $4)?
allowed() {
  local from=$1 from_group=$2 to=$3 to_group=$4
  (( to <= from )) || return 1
  # The search helper is a program of its own on core and platform: nothing else includes it.
  if (( to == 15 )); then [[ "$from_group" == finder ]]; return; fi
  # The layout engines belong to the visualisations: only they and the shell reach them.
  if (( to == 25 && from != 25 )); then [[ "$from_group" == visualisations || $from -eq 50 ]]; return; fi
  # Side by side: no sideways includes between visualisations, search and screens.
  if (( from == 40 && to == 40 )); then [[ "$from_group" == "$to_group" ]]; return; fi
  return 0
}

bad=0
checked=0
# Every quoted include of every source file, as "src/<path>:<line>", read in one pass.
while IFS= read -r hit; do
  file=${hit%%:*}
  line=${hit#*:}
  rel=${file#src/}
  floor_of "$rel"
  from=$floor
  from_group=${rel%%/*}  # the side-by-side group ("screens/cleanup/X.h" → screens)
  [[ -z "$from" ]] && continue
  target=${line#*\"}
  target=${target%%\"*}
  floor_of "$target"
  to=$floor
  [[ -z "$to" ]] && continue
  checked=$((checked + 1))
  if allowed "$from" "$from_group" "$to" "${target%%/*}"; then
    continue
  fi
  echo "include against the layer order: $file includes \"$target\""
  bad=1
done < <(grep -rH --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' src || true)

if [[ $bad -ne 0 ]]; then
  exit 1
fi
echo "include order: $checked includes checked, all run downward"
