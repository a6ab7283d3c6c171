#!/bin/bash
# Each folder of src/ includes only itself and the folders below it:
#   screen < platform < run < discovery, interrogation, companion < table < batch < app
# (screen is pure code: no OS header in it, nor anywhere above platform)
# (deliver, the service's root step, stands on platform alone)
# Prints every #include that reaches up and fails when there is one.
src=${1:-$(dirname "$0")/../src}
declare -A below=(
  [screen]="screen"
  [platform]="screen platform"
  [run]="screen platform run"
  [discovery]="screen platform run discovery"
  [interrogation]="screen platform run interrogation"
  [companion]="screen platform run companion"
  [deliver]="screen platform deliver"
  [table]="screen platform run interrogation table"
  [batch]="screen platform run interrogation table batch"
  [app]="screen platform run discovery interrogation table batch app"
)
# The headers of the OS (POSIX, Linux, the C library's system parts).
os_headers='^[[:space:]]*#[[:space:]]*include[[:space:]]*<(sys/|linux/|netinet/|arpa/|net/|unistd\.h|fcntl\.h|poll\.h|signal\.h|csignal|termios\.h|dirent\.h|pthread\.h|spawn\.h|pwd\.h|grp\.h|errno\.h|dlfcn\.h|netdb\.h|ifaddrs\.h)'
bad=0
while IFS= read -r file; do
  folder=${file#"$src"/}
  folder=${folder%%/*}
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
  # The OS is reached only from platform: no system header above it.
  if [ "$folder" != platform ]; then
    while IFS= read -r line; do
      echo "$file: $line (an OS header outside platform)"; bad=1
    done < <(grep -E "$os_headers" "$file")
  fi
done < <(find "$src" -mindepth 2 -name '*.h' -o -mindepth 2 -name '*.cpp' | sort)
# No source file straight in src/: every file belongs to a layer.
for file in "$src"/*.h "$src"/*.cpp; do
  [ -e "$file" ] && { echo "$file: outside every layer"; bad=1; }
done
[ $bad = 0 ] && echo "includes follow the layers"
exit $bad
