#!/usr/bin/env bash
# Fails when an include in src/ runs against the layering
#   platform → core → (finder, the search helper) → state → widgets → visualisations | search | screens → shell
# A folder may include its own floor and every floor below it; visualisations, search and screens
# stand side by side and never include each other. The pure layout engines under
# visualisations/layout sit below the views: they include nothing above state.
set -euo pipefail
cd "$(dirname "$0")/.."

# The floor of a path below src/ ("core/scan/FileNode.h" → 10); empty for anything else.
floor_of() {
  case "$1" in
    platform/*) echo 0 ;;
    core/*) echo 10 ;;
    finder/*) echo 15 ;;
    state/*) echo 20 ;;
    visualisations/layout/*) echo 25 ;;
    widgets/*) echo 30 ;;
    visualisations/* | search/* | screens/*) echo 40 ;;
    shell/*) echo 50 ;;
    *) echo "" ;;
  esac
}

# The side-by-side group of a path ("screens/cleanup/X.h" → screens).
group_of() { echo "${1%%/*}"; }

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
while IFS= read -r -d '' file; do
  rel=${file#src/}
  from=$(floor_of "$rel")
  from_group=$(group_of "$rel")
  [[ -z "$from" ]] && continue
  while IFS= read -r line; do
    target=${line#*\"}
    target=${target%%\"*}
    to=$(floor_of "$target")
    [[ -z "$to" ]] && continue
    checked=$((checked + 1))
    if allowed "$from" "$from_group" "$to" "$(group_of "$target")"; then
      continue
    fi
    echo "include against the layer order: $file includes \"$target\""
    bad=1
  done < <(grep -h '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(find src -type f \( -name '*.h' -o -name '*.cpp' \) -print0 2>/dev/null)

if [[ $bad -ne 0 ]]; then
  exit 1
fi
echo "include order: $checked includes checked, all run downward"
