#!/bin/bash
# The installed tree: `cmake --install` into a temporary prefix, then the
# installed vantrel, man pages, stand-ins and site template are used as an
# operator would, and the uninstall target removes them all again; the
# Debian package, built as a packager would (cmake/build_deb.sh), passes
# lintian and carries its dependencies and the postinst that grants the ping
# capability.
# Usage: install_test.sh <vantrel> <build-dir>
set -u
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
# shellcheck source=lib/tool_path.sh
. "$here/lib/tool_path.sh"
build=$(cd "${2:?build dir}" && pwd)
prefix=$(mktemp -d /tmp/install-test-XXXXXX)
trap 'rm -rf "$prefix"' EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

if ! out=$(cmake --install "$build" --prefix "$prefix/usr" 2>&1); then
  echo "$out"
  echo "FAIL: cmake --install"
  exit 1
fi
root=$prefix/usr

# The programs: vantrel on PATH, the programs it starts in its helper folder.
helpers=libexec/vantrel
for f in bin/vantrel sbin/vantrel-site $helpers/vuvaravozid.exe $helpers/putty.exe $helpers/notepad.exe \
  $helpers/vantrel-report-site $helpers/vantrel-deliver-metrics; do
  [[ -x $root/$f ]] || fail "$f not installed as a program"
done
[[ $(ls "$root/bin") == vantrel ]] || fail "bin holds more than vantrel: $(ls "$root/bin")"
out=$("$root/bin/vantrel" --version </dev/null 2>&1)
[[ $? == 0 && $out == "vantrel 0.99t" ]] && pass "vantrel --version" || fail "--version: [$out]"
out=$("$root/bin/vantrel" --help </dev/null 2>&1)
[[ $? == 0 && $out == Usage:\ vantrel* ]] && pass "vantrel --help" || fail "--help: [$out]"

# The man pages, compressed, render without groff warnings.
declare -A man_expect=(
  [vantrel]="*NAME*\"vantrel - survey and manage\"*SYNOPSIS*FILES*vantrel.ini*PRIVILEGES*cap_net_raw*ENVIRONMENT*PATH*EXIT\ STATUS*129*130*131*143*EXAMPLES*"
  [vantrel-site]="*NAME*vantrel-site*SYNOPSIS*add*list*remove*FILES*report.conf*snmp.conf*REMOVAL*VANTREL_PURGE_SITES*"
  [putty.exe]="*NAME*\"putty.exe - \"*tmux*x-terminal-emulator*"
  [notepad.exe]="*NAME*\"notepad.exe - \"*less*"
  [vuvaravozid.exe]="*NAME*\"vuvaravozid.exe - \"*sysName.0*"
)
for name in "${!man_expect[@]}"; do
  page=$root/share/man/man1/$name.1.gz
  [[ $name == vantrel-site ]] && page=$root/share/man/man8/$name.8.gz
  if [[ -f $page ]] && gzip -t "$page"; then
    text=$(MANWIDTH=80 man -l "$page" 2>"$prefix/man.err")
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    # shellcheck disable=SC2053 # the pattern is meant
    if eval "[[ \$text == ${man_expect[$name]} ]]" && [[ ! -s $prefix/man.err && -z $warnings ]]; then
      pass "man -l $name.1.gz renders"
    else
      fail "man page $name: $(cat "$prefix/man.err") $warnings"
    fi
  else
    fail "no compressed man page at $page"
  fi
done
# EXIT STATUS names what the program really does with a bad option.
out=$("$root/bin/vantrel" --bogus </dev/null 2>&1 >/dev/null)
rc=$?
[[ $rc == 2 && $out == "vantrel: unknown option '--bogus'"$'\n'"Try 'vantrel --help'." ]] &&
  pass "vantrel --bogus: one line and the hint on stderr, status 2" || fail "--bogus: status $rc, stderr [$out]"
# The report service and timer, what they run, the sites command and its
# page, the service's SNMP settings; no tmpfiles entry (the service writes
# in no other package's folder).
for f in lib/systemd/system/vantrel-report@.service lib/systemd/system/vantrel-report@.timer \
  $helpers/vantrel-report-site $helpers/vantrel-deliver-metrics sbin/vantrel-site \
  share/man/man8/vantrel-site.8.gz share/vantrel/snmp/snmp.conf; do
  [[ -s $root/$f ]] || fail "$f missing"
done
[[ -e $root/lib/tmpfiles.d ]] && fail "a tmpfiles entry is installed: $(ls -R "$root/lib/tmpfiles.d")"
for f in copyright changelog.gz README.md readme.txt; do
  [[ -s $root/share/doc/vantrel/$f ]] || fail "share/doc/vantrel/$f missing"
done

# The site template: CR LF files, 1000 empty alien slots, the two folders.
site=$root/share/vantrel/site
[[ $(od -An -c "$site/vantrel.ini" | tr -s ' ') == " o v a l i n \r \n \r \n" ]] \
  || fail "vantrel.ini: $(od -c "$site/vantrel.ini")"
[[ $(wc -c <"$site/network/Aliens.dat") == 2000 && -z $(tr -d '\r\n' <"$site/network/Aliens.dat") &&
   $(grep -c $'^\r$' "$site/network/Aliens.dat") == 1000 ]] || fail "Aliens.dat is not 1000 empty CR LF lines"
[[ -d $site/firmware && -d $site/scripts ]] || fail "firmware/ or scripts/ missing in the template"
for f in "$site/readme.txt" "$root/share/doc/vantrel/readme.txt"; do
  [[ -f $f && -z $(grep -v $'\r$' "$f") ]] || fail "$f missing or not CR LF"
done
((failures == 0)) && pass "site template"

# A working directory copied from the template, as the README says: the
# stand-ins from the installed helper folder find their targets, or exit
# quietly. Their PATH holds the helpers, the fakes and the few system tools
# they need, nothing else the machine may have (PuTTY, a terminal emulator).
site_copy=$prefix/site
cp -r "$site" "$site_copy"
fakes=$prefix/fakes
mkdir -p "$fakes"
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s/calls"\n' "$prefix" >"$fakes/x-terminal-emulator"
chmod 755 "$fakes/x-terminal-emulator"
printf '#!/bin/sh\nexit 1\n' >"$fakes/ssh"
chmod 755 "$fakes/ssh"
tool_dir "$prefix/tools" less || exit 1
only_path=$root/$helpers:$fakes:$prefix/tools
out=$(cd "$site_copy" && env -i HOME="$prefix" DISPLAY=:99 PATH="$only_path" \
  /bin/sh -c 'notepad.exe readme.txt; putty.exe -pw secret admin@203.0.113.7' 2>&1 </dev/null)
expected="-e $prefix/tools/less -- $site_copy/readme.txt
-e $fakes/ssh admin@203.0.113.7"
if [[ -z $out && $(cat "$prefix/calls" 2>/dev/null) == "$expected" ]]; then
  pass "installed stand-ins find their targets"
else
  fail "installed stand-ins: output [$out], calls [$(cat "$prefix/calls" 2>/dev/null)]"
fi
out=$(cd "$site_copy" && env -i HOME="$prefix" PATH="$only_path" \
  /bin/sh -c 'notepad.exe readme.txt && putty.exe -pw secret admin@203.0.113.7 && echo done' 2>&1 </dev/null)
[[ $out == done ]] && pass "installed stand-ins exit quietly with nowhere to open" \
  || fail "stand-ins with nowhere to open: [$out]"

# The uninstall target removes every installed file, and vantrel's own
# folders with them.
if out=$(cmake --build "$build" --target uninstall 2>&1); then
  left=$(cd "$prefix/usr" && find . -type f -o -type l -o -type d -name vantrel)
  [[ -z $left ]] && pass "uninstall removes what was installed" || fail "left after uninstall: $left"
else
  fail "uninstall: $out"
fi

# The Debian package, built as a packager builds it, with a maintainer of
# the packager's choosing.
if command -v cpack >/dev/null && command -v dpkg-deb >/dev/null && command -v dpkg-buildflags >/dev/null; then
  maintainer="Test Packager <packager@example.org>"
  if out=$(VANTREL_MAINTAINER=$maintainer "$source_dir/cmake/build_deb.sh" "$prefix/pkg" 2>&1); then
    deb=$(ls "$prefix"/pkg/vantrel_*.deb 2>/dev/null | head -1)
    if [[ -n $deb ]]; then
      if command -v lintian >/dev/null; then
        # lintian prints nothing at all for a clean package (its notice about
        # running as root aside).
        said=$(lintian "$deb" 2>&1 | grep -vx 'running with root privileges is not recommended!')
        [[ -z $said ]] && pass "lintian prints nothing" || fail "lintian: $said"
      else
        echo "note: lintian is not installed, the package is not linted"
      fi
      depends=$(dpkg-deb -f "$deb" Depends)
      [[ ,$depends, == *[,\ ]snmp[,\ ]* || $depends == snmp* ]] && [[ $depends == *libc6* ]] \
        && pass "package depends on snmp and its libraries" || fail "Depends: $depends"
      [[ $(dpkg-deb -f "$deb" Recommends) == "tmux, less, openssh-client" ]] \
        || fail "Recommends: $(dpkg-deb -f "$deb" Recommends)"
      [[ $(dpkg-deb -f "$deb" Maintainer) == "$maintainer" ]] || fail "Maintainer: $(dpkg-deb -f "$deb" Maintainer)"
      [[ $(dpkg-deb -f "$deb" Version) == 0.99t ]] || fail "package version $(dpkg-deb -f "$deb" Version)"
      files=$(dpkg-deb -c "$deb")
      for f in ./usr/bin/vantrel ./usr/libexec/vantrel/putty.exe ./usr/libexec/vantrel/notepad.exe \
        ./usr/libexec/vantrel/vuvaravozid.exe ./usr/share/man/man1/vantrel.1.gz \
        ./usr/share/doc/vantrel/copyright ./usr/share/doc/vantrel/changelog.gz \
        ./usr/share/vantrel/site/vantrel.ini ./usr/share/vantrel/site/network/Aliens.dat \
        ./usr/share/vantrel/site/readme.txt ./usr/sbin/vantrel-site ./usr/share/man/man8/vantrel-site.8.gz \
        ./usr/libexec/vantrel/vantrel-deliver-metrics ./usr/libexec/vantrel/vantrel-report-site \
        ./usr/share/vantrel/snmp/snmp.conf ./usr/lib/systemd/system/vantrel-report@.service \
        ./usr/share/vantrel/monitoring/vantrel-rules.yml \
        ./usr/share/vantrel/monitoring/prometheus-scrape.yml ./usr/share/vantrel/monitoring/vantrel-dashboard.json; do
        grep -q " $f\$" <<<"$files" || fail "package lacks $f"
      done
      mkdir -p "$prefix/control" "$prefix/tree"
      dpkg-deb -e "$deb" "$prefix/control"
      dpkg-deb -x "$deb" "$prefix/tree"
      # Stripped, and linked with the hardening flags (BIND_NOW, fortified calls).
      for f in usr/bin/vantrel usr/libexec/vantrel/vuvaravozid.exe usr/libexec/vantrel/vantrel-deliver-metrics; do
        what=$(file -b "$prefix/tree/$f")
        [[ $what == *", stripped"* ]] || fail "$f is not stripped: $what"
        command -v readelf >/dev/null || continue
        readelf -d "$prefix/tree/$f" | grep -q BIND_NOW || fail "$f is not linked with BIND_NOW"
        readelf --dyn-syms -W "$prefix/tree/$f" | grep -q '__[a-z_]*_chk' || fail "$f has no fortified calls"
      done
      postinst=$prefix/control/postinst
      if [[ -x $postinst ]] && grep -q 'setcap cap_net_raw+ep "$binary"' "$postinst" &&
         grep -q '^binary=/usr/bin/vantrel$' "$postinst"; then
        pass "postinst sets cap_net_raw+ep on /usr/bin/vantrel"
      else
        fail "postinst: $(cat "$postinst" 2>/dev/null)"
      fi
      # The postinst on a copy of the binary: it sets the capability and says so.
      if command -v setcap >/dev/null && command -v getcap >/dev/null && [[ $(id -u) == 0 ]]; then
        cp "$prefix/tree/usr/bin/vantrel" "$prefix/vantrel-copy"
        sed "s|^binary=.*|binary=$prefix/vantrel-copy|" "$postinst" >"$prefix/postinst-copy"
        # The user and the folder through stand-ins that log their calls:
        # this machine keeps its users as they are.
        mkdir "$prefix/stand-ins"
        for tool in getent adduser install setfacl systemctl; do
          printf '#!/bin/sh
echo "%s $*" >>"%s"
[ %s != getent ]
' "$tool" "$prefix/postinst.log" "$tool" \
            >"$prefix/stand-ins/$tool"
          chmod 755 "$prefix/stand-ins/$tool"
        done
        said=$(PATH=$prefix/stand-ins:$PATH sh "$prefix/postinst-copy" configure 2>&1)
        expect_calls="getent passwd vantrel
adduser --system --group --quiet --home /var/lib/vantrel --no-create-home --gecos vantrel report service vantrel
install -d -m 0750 -o vantrel -g vantrel /var/lib/vantrel
setfacl -x u:vantrel /var/lib/prometheus/node-exporter
systemctl daemon-reload"
        # Each as this machine calls for it: the folder made when missing,
        # an older version's ACL entry taken away, systemd told of the units.
        [[ -d /var/lib/vantrel ]] && expect_calls=$(grep -v '^install ' <<<"$expect_calls")
        [[ -d /var/lib/prometheus/node-exporter && ! -L /var/lib/prometheus/node-exporter ]] ||
          expect_calls=$(grep -v '^setfacl ' <<<"$expect_calls")
        [[ -d /run/systemd/system ]] || expect_calls=$(grep -v '^systemctl ' <<<"$expect_calls")
        [[ $(cat "$prefix/postinst.log") == "$expect_calls" ]] &&
          pass "postinst makes the report service's user and folder" ||
          fail "postinst's calls: [$(cat "$prefix/postinst.log")]"
        caps=$(getcap "$prefix/vantrel-copy")
        if [[ $caps == *cap_net_raw=ep* && $said == *cap_net_raw* ]]; then
          pass "postinst grants the capability: $said"
        elif [[ $said == *"could not set"* ]]; then
          echo "note: the file system here takes no file capabilities: $said"
        else
          fail "postinst said [$said], getcap [$caps]"
        fi
      fi
    else
      fail "the package build made no .deb: $out"
    fi
  else
    fail "cmake/build_deb.sh: $out"
  fi
else
  echo "note: cpack, dpkg-deb or dpkg-buildflags missing, the package is not checked"
fi

if ((failures)); then echo "$failures failure(s)"; exit 1; fi
echo "all install checks passed"
