# shellcheck shell=bash
# fleet.sh: reads the fleet file (sourced by simnet.sh and the end-to-end tests).

# Removes the blanks around $1.
fleet_trim() {
  local s=$1
  s=${s#"${s%%[![:space:]]*}"}
  s=${s%"${s##*[![:space:]]}"}
  printf '%s' "$s"
}

# Prints the device lines of fleet file $1 as tab-separated fields:
# octet flags sysdescr mgmt ext starutil cbq shows.
fleet_rows() {
  local line i out
  local -a f
  while IFS= read -r line || [[ -n $line ]]; do
    [[ $line =~ ^[[:space:]]*(#|$) ]] && continue
    IFS='|' read -r -a f <<<"$line"
    if ((${#f[@]} != 8)); then
      printf 'fleet line needs 8 columns: %s\n' "$line" >&2
      return 1
    fi
    out=
    for ((i = 0; i < 8; i++)); do
      out+=$(fleet_trim "${f[i]}")
      ((i < 7)) && out+=$'\t'
    done
    printf '%s\n' "$out"
  done <"$1"
}

# True when the comma list $1 holds the flag $2.
fleet_has_flag() { [[ ,$1, == *,$2,* ]]; }

# fleet_write_full_block FILE: a fleet file of a whole /24 for the
# benchmarks: 254 devices, every sixth from the third on (40 in all, below
# .240) without an SNMP agent, answered by starutil instead.
fleet_write_full_block() {
  local n
  {
    echo "# 254 devices, 40 without an agent"
    for ((n = 1; n <= 254; n++)); do
      if ((n % 6 == 3 && n < 240)); then
        printf '%s | - | - | - | - | Connected to @ADDRESS@ ; StarOS 2.4.8 build 3120 legacy [X86-CPE] | - | -\n' "$n"
      else
        printf '%s | snmpd,shared | StarOS 3.6.2 build 4410 cpe [MIPS-CPE] | 000D8B1A0002 1 72 -70 -96 | 18 36 36 | = | - | -\n' "$n"
      fi
    done
  } >"$1"
}
