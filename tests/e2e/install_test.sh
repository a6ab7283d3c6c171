#!/bin/bash
# The installed tree: `cmake --install` into a temporary prefix, then the
# installed vantrel, man page, stand-ins and site template are used as an
# operator would; and the Debian package carries its dependencies and the
# postinst that grants the ping capability.
# Usage: install_test.sh <vantrel> <build-dir>
set -u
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

# The programs.
for f in bin/vantrel bin/vuvaravozid.exe bin/putty.exe bin/notepad.exe; do
  [[ -x $root/$f ]] || fail "$f not installed as a program"
done
out=$("$root/bin/vantrel" --version </dev/null 2>&1)
[[ $? == 0 && $out == "vantrel 0.99t" ]] && pass "vantrel --version" || fail "--version: [$out]"
out=$("$root/bin/vantrel" --help </dev/null 2>&1)
[[ $? == 0 && $out == Usage:\ vantrel* ]] && pass "vantrel --help" || fail "--help: [$out]"

# The man page renders, without groff warnings.
page=$root/share/man/man1/vantrel.1
if [[ -f $page ]]; then
  text=$(MANWIDTH=80 man -l "$page" 2>"$prefix/man.err")
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  if [[ $text == *NAME*"vantrel - survey and manage"*SYNOPSIS*FILES*vantrel.ini*PRIVILEGES*cap_net_raw* &&
        ! -s $prefix/man.err && -z $warnings ]]; then
    pass "man -l vantrel.1 renders"
  else
    fail "man page: $(cat "$prefix/man.err") $warnings"
  fi
else
  fail "no man page at $page"
fi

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
# stand-ins from the installed bin find their targets, or exit quietly.
site_copy=$prefix/site
cp -r "$site" "$site_copy"
fakes=$prefix/fakes
mkdir -p "$fakes"
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s/calls"\n' "$prefix" >"$fakes/x-terminal-emulator"
chmod 755 "$fakes/x-terminal-emulator"
out=$(cd "$site_copy" && env -u TMUX DISPLAY=:99 PATH="$root/bin:$fakes:/usr/bin:/bin" \
  sh -c 'notepad.exe readme.txt; putty.exe -pw secret admin@192.0.2.7' 2>&1 </dev/null)
expected="-e less -- $site_copy/readme.txt
-e ssh admin@192.0.2.7"
if [[ -z $out && $(cat "$prefix/calls" 2>/dev/null) == "$expected" ]]; then
  pass "installed stand-ins find their targets"
else
  fail "installed stand-ins: output [$out], calls [$(cat "$prefix/calls" 2>/dev/null)]"
fi
out=$(cd "$site_copy" && env -u TMUX -u DISPLAY -u WAYLAND_DISPLAY PATH="$root/bin:/usr/bin:/bin" \
  sh -c 'notepad.exe readme.txt && putty.exe -pw secret admin@192.0.2.7 && echo done' 2>&1 </dev/null)
[[ $out == done ]] && pass "installed stand-ins exit quietly with nowhere to open" \
  || fail "stand-ins with nowhere to open: [$out]"

# The Debian package.
if command -v cpack >/dev/null && command -v dpkg-deb >/dev/null && [[ -f $build/CPackConfig.cmake ]]; then
  if out=$(cd "$prefix" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$prefix/pkg" 2>&1); then
    deb=$(ls "$prefix"/pkg/vantrel_*.deb 2>/dev/null | head -1)
    if [[ -n $deb ]]; then
      depends=$(dpkg-deb -f "$deb" Depends)
      [[ ,$depends, == *[,\ ]snmp[,\ ]* || $depends == snmp* ]] && pass "package depends on snmp" \
        || fail "Depends: $depends"
      [[ $(dpkg-deb -f "$deb" Version) == 0.99t ]] || fail "package version $(dpkg-deb -f "$deb" Version)"
      files=$(dpkg-deb -c "$deb")
      for f in ./usr/bin/vantrel ./usr/bin/putty.exe ./usr/bin/notepad.exe ./usr/bin/vuvaravozid.exe \
        ./usr/share/man/man1/vantrel.1 ./usr/share/vantrel/site/vantrel.ini \
        ./usr/share/vantrel/site/network/Aliens.dat ./usr/share/vantrel/site/readme.txt; do
        grep -q " $f\$" <<<"$files" || fail "package lacks $f"
      done
      mkdir -p "$prefix/control"
      dpkg-deb -e "$deb" "$prefix/control"
      postinst=$prefix/control/postinst
      if [[ -x $postinst ]] && grep -q 'setcap cap_net_raw+ep "$binary"' "$postinst" &&
         grep -q '^binary=/usr/bin/vantrel$' "$postinst"; then
        pass "postinst sets cap_net_raw+ep on /usr/bin/vantrel"
      else
        fail "postinst: $(cat "$postinst" 2>/dev/null)"
      fi
      # The postinst on a copy of the binary: it sets the capability and says so.
      if command -v setcap >/dev/null && command -v getcap >/dev/null && [[ $(id -u) == 0 ]]; then
        cp "$root/bin/vantrel" "$prefix/vantrel-copy"
        sed "s|^binary=.*|binary=$prefix/vantrel-copy|" "$postinst" >"$prefix/postinst-copy"
        said=$(sh "$prefix/postinst-copy" configure 2>&1)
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
      fail "cpack made no .deb: $out"
    fi
  else
    fail "cpack: $out"
  fi
else
  echo "note: cpack or dpkg-deb missing, the package is not checked"
fi

if ((failures)); then echo "$failures failure(s)"; exit 1; fi
echo "all install checks passed"
