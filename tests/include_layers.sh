#!/bin/bash
# Each folder of src/ includes only itself and the folders below it:
#   platform < run < discovery, interrogation, companion < table < batch < app
# (deliver, the service's root step, stands on platform alone)
# Prints every #include that reaches up and fails when there is one.
src=${1:-$(dirname "$0")/../src}
declare -A below=(
  [platform]="platform"
  [run]="platform run"
  [discovery]="platform run discovery"
  [interrogation]="platform run interrogation"
  [companion]="platform run companion"
  [deliver]="platform deliver"
  [table]="platform run interrogation table"
  [batch]="platform run interrogation table batch"
  [app]="platform run discovery interrogation table batch app"
)
bad=0
for file in "$src"/*/*.h "$src"/*/*.cpp; do
  folder=$(basename "$(dirname "$file")")
  allowed=${below[$folder]}
  if [ -z "$allowed" ]; then
    echo "$file: the folder $folder has no place in the layers"
    bad=1
    continue
  fi
  while IFS= read -r line; do
    target=${line#*\"}
    target=${target%%/*}
    case " $allowed " in
      *" $target "*) ;;
      *) echo "$file: $line (from $folder up to $target)"; bad=1 ;;
    esac
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]+/' "$file")
done
# No source file straight in src/: every file belongs to a layer.
for file in "$src"/*.h "$src"/*.cpp; do
  [ -e "$file" ] && { echo "$file: outside every layer"; bad=1; }
done
[ $bad = 0 ] && echo "includes follow the layers"
exit $bad
