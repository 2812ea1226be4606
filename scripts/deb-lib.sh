# The last steps shared by the Debian packages that scripts/make-deb.sh and
# scripts/make-program-deb.sh build, sourced by both.

# The project's version, from CMakeLists.txt.
deb_version() {  # root
  local v
  v=$(sed -n 's/^project(verdalo VERSION \([0-9.]*\).*/\1/p' "$1/CMakeLists.txt")
  [ -n "$v" ] || { echo "deb: no version in $1/CMakeLists.txt" >&2; return 1; }
  echo "$v"
}

# Writes DEBIAN/control from a template (@VERSION@, @SIZE@, @DEPENDS@ filled in; the shared
# libraries' packages as dpkg-shlibdeps finds them for BINARY, a path inside PKG; those of the
# optional RECOMMENDED files, paths inside PKG that the program loads only when it needs them,
# go into a Recommends line after Depends), the md5sums, and builds OUT/NAME_VERSION_amd64.deb;
# prints its path.
deb_pack() {  # work, pkg, name, binary, control template, version, out, recommended...
  local work=$1 pkg=$2 name=$3 binary=$4 template=$5 version=$6 out=$7 depends recommends="" size deb
  shift 7
  mkdir -p "$work/debian"
  printf 'Source: %s\n\nPackage: %s\nArchitecture: amd64\n' "$name" "$name" > "$work/debian/control"
  local args=(-e "${pkg#"$work"/}/$binary")
  [ "$#" -gt 0 ] && args+=(-dRecommends "${@/#/-e${pkg#"$work"/}/}")
  local found
  found=$(cd "$work" && dpkg-shlibdeps -O "${args[@]}" 2>/dev/null)
  depends=$(sed -n 's/^shlibs:Depends=//p' <<< "$found")
  recommends=$(sed -n 's/^shlibs:Recommends=//p' <<< "$found")
  [ -n "$depends" ] || { echo "deb: dpkg-shlibdeps found no dependencies of $binary" >&2; return 1; }
  # A package the program needs anyway is not recommended again.
  local kept=() r
  IFS=',' read -ra found <<< "$recommends"
  for r in "${found[@]}"; do
    r=${r# }
    grep -qE "(^|, )${r%% *}( |,|$)" <<< "$depends" || kept+=("$r")
  done
  recommends=$(IFS=','; echo "${kept[*]}" | sed 's/,/, /g')
  size=$(du -sk --exclude=DEBIAN "$pkg" | cut -f1)
  sed -e "s/@VERSION@/$version/" -e "s/@SIZE@/$size/" -e "s/@DEPENDS@/$depends/" "$template" > "$pkg/DEBIAN/control"
  [ -z "$recommends" ] || sed -i "/^Depends:/a Recommends: $recommends" "$pkg/DEBIAN/control"
  (cd "$pkg" && find . \( -path ./DEBIAN -o -path ./etc \) -prune -o -type f -printf '%P\0' | sort -z | xargs -0 md5sum) > "$pkg/DEBIAN/md5sums"
  chmod 0644 "$pkg/DEBIAN/control" "$pkg/DEBIAN/md5sums"
  mkdir -p "$out"
  deb=$out/${name}_${version}_amd64.deb
  dpkg-deb --root-owner-group -Zxz --build "$pkg" "$deb" >/dev/null
  echo "$deb"
}
