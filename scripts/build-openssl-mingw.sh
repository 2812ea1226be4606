#!/usr/bin/env bash
# Builds a static OpenSSL for 64-bit Windows (mingw-w64) from Debian's own openssl source package,
# once per machine, like an installed package: a versioned prefix outside the clone, reused when
# present. The machine's apt sources are left untouched: a private apt configuration adds deb-src
# for the same mirror and suites the machine already uses.
#
# Result: /opt/verdalo/openssl-mingw-<debian version>-<build key>, and the symlink
# /opt/verdalo/openssl-mingw pointing at it (the CMake Windows build looks there). The build key is
# taken from this script's own text, the cross compiler (its path, version and Debian package
# version) and the version of the machine's own libssl-dev, so a change of the configuration
# below, of the toolchain or an OpenSSL update from Debian builds anew (from the newest source
# version the mirror offers).
# Set VERDALO_OPENSSL_MINGW_ROOT to use another base folder.
#
# The library reads no configuration file on its own (no-autoload-config), and the folders it has
# compiled in (configuration, provider modules, engines) lie under Program Files, which only an
# administrator can create or change: the defaults would be Linux paths that Windows reads from the
# root of the current drive, where any user may create a folder and plant a file that loads code.
set -euo pipefail

base=${VERDALO_OPENSSL_MINGW_ROOT:-/opt/verdalo}
link="$base/openssl-mingw"
# Windows folders compiled into the library; reading them needs an explicit request by the program.
win_dir="C:/Program Files/Common Files/Verdalo/OpenSSL"
cross_gcc=x86_64-w64-mingw32-gcc
key=$({
  cat "${BASH_SOURCE[0]}"
  compiler=$(readlink -f "$(command -v "$cross_gcc")")
  echo "$compiler"
  "$cross_gcc" --version
  # --version says only "12-posix": the Debian package's version tells a rebuilt toolchain.
  dpkg-query -W -f='${Version}' "$(dpkg -S "$compiler" 2>/dev/null | cut -d: -f1)" 2>/dev/null || true
  dpkg-query -W -f='${source:Version}' libssl-dev 2>/dev/null || true
} | sha256sum | cut -c1-12)

# Already built: the symlink points at a prefix of this build key holding both static libraries.
if [ "$(cat "$link/verdalo-build-key" 2>/dev/null)" = "$key" ] && [ -f "$link/lib/libssl.a" ] &&
  [ -f "$link/lib/libcrypto.a" ] && [ -f "$link/include/openssl/ssl.h" ]; then
  exit 0
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# The machine's Debian mirrors and suites, read from its own sources (deb822 or one-line form).
sources_in=()
[ -f /etc/apt/sources.list ] && sources_in+=(/etc/apt/sources.list)
for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] && sources_in+=("$f")
done

work=$(mktemp -d "${TMPDIR:-/tmp}/openssl-mingw.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/src"

# Turn every Debian "deb" entry into a "deb-src" line for the same URI and suite (bookworm family only).
to_deb_src() {
  case "$1" in
    *.sources)
      /usr/bin/awk '
        function emit(   n, i, s) {
          if (types !~ /(^| )deb( |$)/ || uri !~ /debian/) return
          n = split(suites, s, /[ \t]+/)
          for (i = 1; i <= n; i++) if (s[i] != "")
            printf "deb-src %s%s %s %s\n", (signed != "" ? "[signed-by=" signed "] " : ""), uri, s[i], comps
        }
        /^[ \t]*$/ { emit(); types = uri = suites = comps = signed = ""; next }
        /^#/ { next }
        {
          key = $1; sub(/:$/, "", key); val = $0; sub(/^[^:]*:[ \t]*/, "", val)
          if (key == "Types") types = val; else if (key == "URIs") uri = val
          else if (key == "Suites") suites = val; else if (key == "Components") comps = val
          else if (key == "Signed-By") signed = val
        }
        END { emit() }' "$1" ;;
    *)
      /usr/bin/awk '$1 == "deb" {
          i = 2
          if ($2 ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; i++ }
          comps = ""
          for (j = i + 2; j <= NF; j++) comps = comps (comps == "" ? "" : " ") $j
          if ($i ~ /debian/) printf "deb-src %s %s %s\n", $i, $(i + 1), comps
        }' "$1" ;;
  esac
}
# One line per mirror and suite: apt refuses two entries for the same source that disagree on
# signed-by (debootstrap's sources.list beside a deb822 file naming the keyring, for example), so
# a line naming the keyring is kept over one that does not.
one_per_source() {
  /usr/bin/awk '{
      i = 2; opts = ""
      if ($2 ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; opts = $2; i++ }
      uri = $i; sub(/\/+$/, "", uri); key = uri " " $(i + 1)
      rank = (opts ~ /signed-by=/) ? 1 : 0
      if (!(key in best) || rank > best[key]) { best[key] = rank; line[key] = $0 }
    }
    END { for (k in line) print line[k] }'
}
for f in "${sources_in[@]}"; do to_deb_src "$f"; done \
  | grep -E ' bookworm(-updates|-security)? ' | one_per_source | sort > "$work/apt/sources.list" || true

if [ ! -s "$work/apt/sources.list" ]; then
  echo "build-openssl-mingw: no Debian bookworm mirror found in the machine's apt sources" >&2
  exit 1
fi

apt_opts=(
  -o "Dir::Etc::SourceList=$work/apt/sources.list"
  -o Dir::Etc::SourceParts=/dev/null
  -o "Dir::State::Lists=$work/apt/lists"
  -o "Dir::Cache=$work/apt/cache"
  -o DPkg::Lock::Timeout=600
)
apt-get "${apt_opts[@]}" update >"$work/apt-update.log" 2>&1 || { cat "$work/apt-update.log" >&2; exit 1; }
# apt downloads as the _apt user where it can.
chmod 755 "$work" "$work/src"

# Newest version first; a mirror that lists a version but lacks one of its files falls back to the
# next version listed (security mirrors sometimes lag behind their own index).
versions=$(apt-cache "${apt_opts[@]}" showsrc openssl | sed -n 's/^Version: //p' | sort -V -r -u)
got=""
for v in $versions; do
  rm -f "$work"/src/openssl_*
  if (cd "$work/src" && apt-get "${apt_opts[@]}" source --download-only "openssl=$v" >>"$work/apt-source.log" 2>&1); then
    got=$v
    break
  fi
done
if [ -z "$got" ]; then
  cat "$work/apt-source.log" >&2
  echo "build-openssl-mingw: no version of Debian's openssl source package could be downloaded" >&2
  exit 1
fi

dsc=$(ls "$work"/src/openssl_*.dsc | head -n 1)
version=$(sed -n 's/^Version: //p' "$dsc" | head -n 1)
prefix="$base/openssl-mingw-$version-$key"

if [ ! -f "$prefix/lib/libssl.a" ] || [ ! -f "$prefix/lib/libcrypto.a" ]; then
  (cd "$work/src" && dpkg-source --no-check -x "$(basename "$dsc")" openssl-src >"$work/dpkg-source.log" 2>&1) \
    || { cat "$work/dpkg-source.log" >&2; exit 1; }
  jobs=${OPENSSL_JOBS:-2}
  echo "build-openssl-mingw: building OpenSSL $version for mingw-w64 into $prefix (takes several minutes)" >&2
  $sudo mkdir -p "$base"
  (
    cd "$work/src/openssl-src"
    ./Configure mingw64 no-shared no-tests no-autoload-config \
      --cross-compile-prefix=x86_64-w64-mingw32- --prefix="$prefix" --libdir=lib \
      >"$work/configure.log" 2>&1
    # Given to make, not to Configure: Configure, running on Linux, would take "C:/..." for a
    # relative path and put the prefix in front of it.
    dirs=(OPENSSLDIR="$win_dir/ssl" ENGINESDIR="$win_dir/engines-3" MODULESDIR="$win_dir/ossl-modules")
    make -j"$jobs" "${dirs[@]}" build_libs >"$work/make.log" 2>&1
    make "${dirs[@]}" DESTDIR="$work/dest" install_dev >>"$work/make.log" 2>&1
  ) || { tail -n 60 "$work/configure.log" "$work/make.log" >&2 2>/dev/null; exit 1; }
  echo "$key" >"$work/dest$prefix/verdalo-build-key"
  # Move the finished tree into place in one step, so a cut-short build never looks installed.
  $sudo rm -rf "$prefix"
  $sudo mv "$work/dest$prefix" "$prefix"
fi

# Switch the symlink with a rename, so that builds running meanwhile never find it missing.
$sudo ln -sfn "$(basename "$prefix")" "$link.new.$$"
$sudo mv -Tf "$link.new.$$" "$link"
echo "build-openssl-mingw: OpenSSL $version for mingw-w64 ready in $prefix" >&2
